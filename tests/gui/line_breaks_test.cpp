// Where a wrapped Japanese text may end a line: between phrases only, with
// every other text left as it is.
#include <gtest/gtest.h>

#include <string>

#include "gui/line_breaks.hpp"

namespace pondrel::gui {
namespace {

// The result with each place a line may end between two non-Latin
// characters shown as "|" and the joiners taken out: pairs of ASCII
// characters and spaces are the general rules' business.
std::string phrases(std::string_view text) {
  const std::string joined = keep_japanese_phrases(text);
  std::string out;
  bool joiner = false;
  unsigned char before = 0;
  for (std::size_t i = 0; i < joined.size();) {
    if (std::string_view(joined).substr(i, kWordJoiner.size()) == kWordJoiner) {
      joiner = true;
      i += kWordJoiner.size();
      continue;
    }
    const auto c = static_cast<unsigned char>(joined[i]);
    const bool starts_char = (c & 0xC0) != 0x80;
    const bool latin = c < 0x80;
    if (starts_char && before != 0 && !joiner && !(latin || before < 0x80 || before == ' ')) out += '|';
    if (starts_char) {
      joiner = false;
      before = c;
    }
    out += joined[i++];
  }
  return out;
}

TEST(JapaneseLineBreaks, ALineEndsOnlyBetweenPhrases) {
  const std::pair<const char*, const char*> cases[] = {
      // a question's last word keeps its mark ("か？" never stands alone)
      {"トレイに最小化しますか、それとも Pondrel を終了しますか？",
       "トレイに|最小化しますか、|それとも Pondrel を|終了しますか？"},
      // a compound stays whole ("デバイス間"); breaks after particles and commas
      {"キーボード、マウス、クリップボード、ファイルをデバイス間で共有します。",
       "キーボード、|マウス、|クリップボード、|ファイルを|デバイス間で|共有します。"},
      // a particle after a space stays with the word before it
      {"pondrel-core が実行されていません", "pondrel-core が|実行されていません"},
      // an opening bracket starts a phrase; a closing one ends it
      {"設定を「保存」します", "設定を|「保存」|します"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(phrases(text), expected) << text;
}

TEST(JapaneseLineBreaks, TheTextReadsAsItWasAndNonJapaneseTextIsUntouched) {
  const char* japanese[] = {"トレイに最小化しますか、それとも Pondrel を終了しますか？", "Qtで構築されています。",
                            "\xff\xfeか？"};
  for (const char* text : japanese) {
    std::string shown = keep_japanese_phrases(text);
    EXPECT_NE(shown, text) << "nothing joined in " << text;
    for (std::size_t at; (at = shown.find(kWordJoiner)) != std::string::npos;) shown.erase(at, kWordJoiner.size());
    EXPECT_EQ(shown, text);
  }
  // Chinese breaks between any two characters by its own rules, and has
  // no kana to recognise Japanese by.
  const char* others[] = {"最小化到系统托盘，还是退出 Pondrel？", "Minimize Pondrel to the tray, or quit it completely?",
                          "", "\xff\xfe"};
  for (const char* text : others) EXPECT_EQ(keep_japanese_phrases(text), text);
}

}  // namespace
}  // namespace pondrel::gui
