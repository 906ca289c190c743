#include <gtest/gtest.h>

#include "install/plist.hpp"

namespace pondrel::install {
namespace {

TEST(XmlEscape, EscapesEachSpecialCharacterOnce) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"/Applications/Pondrel.app/Contents/MacOS/pondrel-core", "/Applications/Pondrel.app/Contents/MacOS/pondrel-core"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      // An entity already in the text is text, not markup.
      {"&lt;", "&amp;lt;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pondrel::install
