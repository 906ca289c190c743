#include "common/printable.hpp"

#include <gtest/gtest.h>

namespace pondrel {
namespace {

TEST(Printable, EscapesControlsAndStrayBytesAndKeepsPrintableUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    std::string out_keeping_newlines;
  };
  const Case cases[] = {
      {"plain", "mac-mini (Büro) 東京 \\ ok", "mac-mini (Büro) 東京 \\ ok", "mac-mini (Büro) 東京 \\ ok"},
      {"terminal escape", "evil\x1b]0;owned\x07\x1b[2J", "evil\\x1b]0;owned\\x07\\x1b[2J",
       "evil\\x1b]0;owned\\x07\\x1b[2J"},
      {"forged log line", "dev\n[2026-01-01T00:00:00Z ERROR pondrel::core] x", "dev\\n[2026-01-01T00:00:00Z ERROR pondrel::core] x",
       "dev\n[2026-01-01T00:00:00Z ERROR pondrel::core] x"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc", "a\\rb\\tc"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
      {"C1 control CSI as UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J", "a\\xc2\\x9b2J"},
      {"no-break space is printable", "a\xc2\xa0z", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"stray continuation byte", "a\x80z", "a\\x80z", "a\\x80z"},
      {"cut-off sequence", "a\xe6\x9d", "a\\xe6\\x9d", "a\\xe6\\x9d"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"right-to-left override", "peer\xe2\x80\xaetxt.exe", "peer\\xe2\\x80\\xaetxt.exe", "peer\\xe2\\x80\\xaetxt.exe"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
      {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c",
       "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f\\xd8\\x9c", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"neighbours stay: dashes, zero-width joiner, Arabic", "a\xe2\x80\x94\xe2\x80\x8d\xd8\xb9\xe2\x81\xa0",
       "a\xe2\x80\x94\xe2\x80\x8d\xd8\xb9\xe2\x81\xa0", "a\xe2\x80\x94\xe2\x80\x8d\xd8\xb9\xe2\x81\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.in), c.out) << c.name;
    EXPECT_EQ(printable_keeping_newlines(c.in), c.out_keeping_newlines) << c.name;
  }
}

}  // namespace
}  // namespace pondrel
