// The server's pure steps: request heads, Range values and their
// resolution, targets below the secret prefix, listings.
#include <gtest/gtest.h>

#include "webdav/byte_range.hpp"
#include "webdav/propfind_xml.hpp"
#include "webdav/request_head.hpp"
#include "webdav/text_util.hpp"

namespace pondrel::webdav {
namespace {

struct RangeCase {
  std::string_view value;
  std::uint64_t size;
  std::optional<ResolvedRange> expected;  // nothing: 416
  bool parsed = true;
};

TEST(WebDavRanges, ValuesResolveOnATenByteFile) {
  const RangeCase cases[] = {
      {"bytes=0-", 10, ResolvedRange{0, 9, 10}},
      {"bytes=5-9", 10, ResolvedRange{5, 9, 5}},
      {"bytes=5-100", 10, ResolvedRange{5, 9, 5}},
      {"bytes=-4", 10, ResolvedRange{6, 9, 4}},
      {"bytes=-20", 10, ResolvedRange{0, 9, 10}},
      {" bytes= 3 - 4 ", 10, ResolvedRange{3, 4, 2}},
      {"bytes=10-", 10, std::nullopt},
      {"bytes=7-3", 10, std::nullopt},
      {"bytes=0-", 0, std::nullopt},
      // Not a single byte range: the whole file is sent.
      {"bytes=-0", 10, ResolvedRange{0, 9, 10}, false},
      {"bytes=5", 10, ResolvedRange{0, 9, 10}, false},
      {"items=0-1", 10, ResolvedRange{0, 9, 10}, false},
      {"bytes=0-1,4-5", 10, ResolvedRange{0, 9, 10}, false},
      {"bytes=x-1", 10, ResolvedRange{0, 9, 10}, false},
      {"bytes=99999999999999999999-", 10, ResolvedRange{0, 9, 10}, false},
  };
  for (const auto& c : cases) {
    const auto range = parse_range_value(c.value);
    EXPECT_EQ(range.has_value(), c.parsed) << c.value;
    EXPECT_EQ(resolve_byte_range(c.size, range), c.expected) << c.value;
  }
  EXPECT_EQ(resolve_byte_range(0, std::nullopt), (ResolvedRange{0, 0, 0}));
  EXPECT_EQ(range_debug_text(parse_range_value("bytes=5-9")), "Some(StartEnd { start: 5, end: Some(9) })");
  EXPECT_EQ(range_debug_text(parse_range_value("bytes=5-")), "Some(StartEnd { start: 5, end: None })");
  EXPECT_EQ(range_debug_text(parse_range_value("bytes=-4")), "Some(Suffix { length: 4 })");
}

TEST(WebDavRequestHead, ReadsMethodTargetDepthRangeAndBodyLength) {
  const std::string_view text =
      "propfind /s/a%20b/ HTTP/1.1\r\nHost: x\r\ndepth:  1 \r\nRANGE: bytes=2-3\r\nno colon here\r\n"
      "Content-Length: 12\r\n\r\n";
  ASSERT_EQ(find_head_end(text), text.size());
  auto head = parse_request_head(text, true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "PROPFIND");
  EXPECT_EQ(head->target, "/s/a%20b/");
  EXPECT_EQ(head->depth, "1");
  EXPECT_EQ(head->range, (std::optional<ByteRange>(StartEnd{2, 3})));
  EXPECT_EQ(head->content_length, 12u);

  auto bare = parse_request_head("GET\n\n", true);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->target, "/");
  EXPECT_EQ(bare->depth, "infinity");

  auto off = parse_request_head("GET /f HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n", false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->range);
  EXPECT_EQ(off->ignored_range, "bytes=0-1");

  EXPECT_EQ(parse_request_head("", true).error().kind, ErrorKind::NotFound);
  EXPECT_EQ(parse_request_head("   \r\n\r\n", true).error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n"), std::nullopt);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\n\nbody"), 16u);
}

TEST(WebDavRequestHead, TheBodyLengthIsOneDecimalNumber) {
  const struct {
    std::string_view headers;
    std::optional<std::uint64_t> length;  // nothing: refused
  } cases[] = {
      {"", 0},
      {"Content-Length: 7\r\n", 7},
      {"Content-Length: 7\r\ncontent-length:  7 \r\n", 7},
      {"Content-Length: 0\r\nContent-Length: 100\r\n", std::nullopt},
      {"Content-Length: 7x\r\n", std::nullopt},
      {"Content-Length: +7\r\n", std::nullopt},
      {"Content-Length: 7, 7\r\n", std::nullopt},
      {"Content-Length:\r\n", std::nullopt},
      {"Content-Length: 99999999999999999999\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto head = parse_request_head("PUT /f HTTP/1.1\r\n" + std::string(c.headers) + "\r\n", true);
    if (c.length) {
      ASSERT_TRUE(head) << c.headers;
      EXPECT_EQ(head->content_length, *c.length) << c.headers;
    } else {
      ASSERT_FALSE(head) << c.headers;
      EXPECT_EQ(head.error().kind, ErrorKind::InvalidData) << c.headers;
    }
  }
}

TEST(WebDavRequestHead, OnlyTargetsBelowTheSecretPrefixHaveAKey) {
  const struct {
    std::string_view target;
    std::optional<std::string> key;
  } cases[] = {
      {"/sec/abc%2Fdef/x%20y.txt?x=1", "abc/def/x y.txt"},
      {"/sec", ""},
      {"/sec/", ""},
      {"/sec//a//b/", "a/b"},
      {"/sec/bad%zz%4", "bad%zz%4"},
      {"/sec/%FF", "\xEF\xBF\xBD"},
      {"/", std::nullopt},
      {"/secret/a", std::nullopt},
      {"/se", std::nullopt},
      {"/%73ec/a", std::nullopt},
      {"sec/a", std::nullopt},
      {"/other/sec/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_below_prefix(c.target, "sec"), c.key) << c.target;
}

TEST(WebDavText, EscapesForPathsAndXml) {
  EXPECT_EQ(percent_encode_path("a b/ü~_.-x"), "a%20b/%C3%BC~_.-x");
  EXPECT_EQ(xml_escape("a&<>\"b"), "a&amp;&lt;&gt;&quot;b");
  EXPECT_EQ(percent_decode_path("%41%4a%4A"), "AJJ");
}

TEST(WebDavListing, DepthZeroAndMissingKeys) {
  TableMap table;
  auto file = std::make_shared<WebDavFileEntry>();
  file->kind = EntryKind::File;
  file->batch_folder = "00000000000000aa";
  file->display_name = "f.txt";
  table["00000000000000aa/dir/f.txt"] = file;
  const std::string open = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
  EXPECT_EQ(open.size(), 68u);
  // Depth 0 on the root: the root alone.
  const auto root = propfind_body(table, "", "0", "p");
  EXPECT_EQ(root.find("<D:href>/p/</D:href>"), open.size() + 12);
  EXPECT_EQ(root.find("00000000000000aa"), std::string::npos);
  EXPECT_NE(root.find("<D:displayname>Pondrel</D:displayname>"), std::string::npos);
  // A key without an entry and without children: an empty multistatus.
  EXPECT_EQ(propfind_body(table, "nothing", "1", "p"), open + "</D:multistatus>");
  // A key without an entry but with children is a collection; its child
  // file is listed, a child folder without an entry is not.
  const auto dir = propfind_body(table, "00000000000000aa", "1", "p");
  EXPECT_NE(dir.find("<D:href>/p/00000000000000aa/</D:href>"), std::string::npos);
  EXPECT_EQ(dir.find("<D:href>/p/00000000000000aa/dir/</D:href>"), std::string::npos);
}

}  // namespace
}  // namespace pondrel::webdav
