#pragma once
// Where a wrapped Japanese text may break. The toolkit's line breaker
// follows the general Unicode rules, which allow a break between almost
// any two kana or kanji: a line may end inside a word ("デバイス" / "間")
// or leave the last two characters of a sentence ("か？") on a line of
// their own. Japanese is broken between phrases instead: after the
// particles and endings written in hiragana, after punctuation, at spaces
// and before an opening bracket.
//
// A caller may rely on: the result reads exactly as the text (only U+2060
// WORD JOINER, which is never drawn, is added, between two characters
// that must stay on one line); a text without kana (every non-Japanese
// one, Chinese included) comes back unchanged; text that is not UTF-8 is
// left as it is around the bytes that are not.
#include <string>
#include <string_view>

namespace pondrel::gui {

inline constexpr std::string_view kWordJoiner = "\u2060";

std::string keep_japanese_phrases(std::string_view text);

}  // namespace pondrel::gui
