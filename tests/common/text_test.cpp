// The shared text rules: how bytes become text, what counts as white space,
// and how absent values read in log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/optional_text.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace pondrel {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

TEST(Utf8Lossy, OneReplacementPerIllFormedPiece) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r(1) + "b"},
      {"\x80\x80\x80", r(3)},                       // stray continuation bytes, one each
      {"\xC0\x80", r(2)},                           // overlong lead starts nothing
      {"\xE2\x82" "x", r(1) + "x"},                 // a cut-off sequence is one piece
      {"\xF0\x9F\x98", r(1)},                       // cut off by the end of the input
      {"\xED\xA0\x80", r(3)},                       // a surrogate: the second byte breaks it
      {"\xF4\x90\x80\x80", r(4)},                   // above U+10FFFF
      {"\xE2\x82\xE2\x82\xAC", r(1) + "\xE2\x82\xAC"},  // the break starts the next character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes)));
  }
}

TEST(Utf8Units, WalkCharactersAndIllFormedPieces) {
  const std::string_view text = "a\xC3\xA9\xE2\x82" "b";
  auto u = next_utf8_unit(text, 0);
  EXPECT_EQ(u.length, 1u);
  EXPECT_EQ(u.code_point, U'a');
  u = next_utf8_unit(text, 1);
  EXPECT_EQ(u.length, 2u);
  EXPECT_EQ(u.code_point, U'\u00e9');
  u = next_utf8_unit(text, 3);
  EXPECT_EQ(u.length, 2u);
  EXPECT_EQ(u.code_point, std::nullopt);
  EXPECT_EQ(valid_utf8_prefix(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 3u);
}

// The check steps over ASCII a word at a time: a bad byte is found at every
// place a run of ASCII may hide it, and characters there are still accepted.
TEST(Utf8Check, FindsTheFirstIllFormedByteWhereverAnAsciiRunEnds) {
  for (std::size_t at = 0; at < 24; ++at) {
    std::string text(24, 'a');
    text[at] = '\xFF';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(valid_utf8_prefix(bytes, text.size()), at) << at;
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    text.replace(at, 1, "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8(text)) << at;
    text.replace(at, 2, "\xC3");  // a character cut off by what follows it
    EXPECT_EQ(valid_utf8_prefix(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at) << at;
  }
}

TEST(WhiteSpace, TrimsAsciiAndUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  a b \t", "a b"},
      {"\r\n\v\fx\x0B", "x"},
      {"\u00a0\u3000x\u2003", "x"},                // no-break, ideographic, em space
      {"\u0085\u2028y\u2029\u202f\u205f\u1680", "y"},
      {"\u200bz\u200b", "\u200bz\u200b"},          // a zero-width space is not white space
      {" \xff ", "\xff"},                          // bytes that are not UTF-8 stay
      {"\xC2 ", "\xC2"},                           // a cut-off sequence is not white space
      {"\xC0\xA0x", "\xC0\xA0x"},                  // nor is an overlong form of a space
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(std::string(c.text));
  EXPECT_EQ(trim_white_space_start("\u3000 a "), "a ");
  EXPECT_TRUE(is_blank(" \n\r\u2028"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank("\xe3\x80"));
}

TEST(WhiteSpace, AsciiTrimLeavesEveryOtherSpaceAlone) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {" \t\r\n\v\fa b\f\v\n\r\t ", "a b"},
      {"\u00a0x\u3000", "\u00a0x\u3000"},
      {" \u2028 ", "\u2028"},
      {" \xff ", "\xff"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_ascii_space(c.text), c.trimmed) << ::testing::PrintToString(std::string(c.text));
  EXPECT_TRUE(is_ascii_blank(" \n\t"));
  EXPECT_FALSE(is_ascii_blank(" \u00a0 "));
}

TEST(ToolText, LossyThenTrimmed) {
  EXPECT_EQ(lossy_trimmed_text("  bad \xFF byte\n"), "bad " + r(1) + " byte");
  EXPECT_EQ(lossy_trimmed_text("\u00a0\n"), "");
  EXPECT_EQ(lossy_ascii_trimmed_text("\t\xFF\u00a0\n"), r(1) + "\u00a0");
  EXPECT_EQ(ascii_lowercase("MiXeD \xC3\x89 1"), "mixed \xC3\x89 1");  // only ASCII letters change
}

TEST(OptionalText, EachFormReadsAsBefore) {
  EXPECT_EQ(debug_optional(std::optional<std::uint64_t>(7)), "Some(7)");
  EXPECT_EQ(debug_optional(std::optional<std::uint32_t>()), "None");
  EXPECT_EQ(value_or_dash(std::optional<std::uint32_t>(12)), "12");
  EXPECT_EQ(value_or_dash(std::optional<std::string>()), "-");
  EXPECT_EQ(optional_text(std::optional<std::string>("dev"), "Some(\"{}\")", "None"), "Some(\"dev\")");
  EXPECT_EQ(optional_text(std::optional<std::string>(), "Some(\"{}\")", "None"), "None");
}

}  // namespace
}  // namespace pondrel
