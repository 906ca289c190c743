// Real clients against a running server: curl for every method and the
// Range cases, curl and an XML parser for the listings, cadaver as a WebDAV
// client that lists and fetches.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#include "common/clock.hpp"
#include "platform/tools.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "webdav/fake_peer.hpp"
#include "webdav/raw_client.hpp"

namespace pondrel::webdav::testing {
namespace {

using pondrel::testing::TempDir;

constexpr std::string_view kBatchHex = "0000000000001234";

struct Reply {
  std::string head;
  std::string body;
  std::string status() const { return head.substr(0, head.find("\r\n")); }
  bool has(std::string_view header_line) const { return head.find(std::string(header_line) + "\r\n") != std::string::npos; }
};

Reply curl(std::vector<std::string> args) {
  TempDir dir("webdav-curl");
  const auto head = (dir.path() / "head").string();
  const auto body = (dir.path() / "body").string();
  // A limit for a hang: a 48 MiB GET takes seconds on a busy machine.
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "120", "-D", head, "-o", body};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = platform::run_tool(argv);
  EXPECT_TRUE(run && run->success()) << (run ? run->stderr_text : run.error().text);
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  return {read(head), read(body)};
}

// The canonical text of an XML document, so two documents compare by
// content and not by how their bytes were laid out.
std::string canonical_xml(const std::string& text) {
  pugi::xml_document doc;
  const auto parsed = doc.load_string(text.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << "\n" << text;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

std::string collection_xml(const std::string& href, const std::string& name) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:displayname>" + name +
         "</D:displayname><D:resourcetype><D:collection/></D:resourcetype>"
         "<D:creationdate>2026-01-01T00:00:00Z</D:creationdate>"
         "<D:getlastmodified>Thu, 01 Jan 2026 00:00:00 GMT</D:getlastmodified>"
         "<D:quota-available-bytes>1099511627776</D:quota-available-bytes><D:quota-used-bytes>0</D:quota-used-bytes>"
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string file_xml(const std::string& href, const std::string& name, std::uint64_t size, std::uint64_t id) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:displayname>" + name +
         "</D:displayname><D:resourcetype/><D:getcontentlength>" + std::to_string(size) +
         "</D:getcontentlength><D:getcontenttype>application/octet-stream</D:getcontenttype><D:getetag>&quot;pondrel-" +
         std::string(kBatchHex) + "-" + fmt::format("{:016x}", id) + "-" + std::to_string(size) +
         "&quot;</D:getetag><D:creationdate>2026-01-01T00:00:00Z</D:creationdate>"
         "<D:getlastmodified>Thu, 01 Jan 2026 00:00:00 GMT</D:getlastmodified></D:prop>"
         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + inner + "</D:multistatus>";
}

// A batch: folder docs (id 1) with "a b.txt" (id 2, ten bytes), big.bin
// (id 3, 300 KiB) and empty (id 4) at its top.
struct Volume : FakePeerServer {
  std::string big;
  Volume() {
    for (int i = 0; i < 300 * 1024; ++i) big.push_back(static_cast<char>((i * 7 + i / 977) & 0xFF));
    const std::string b(kBatchHex);
    add_dir(b + "/docs");
    add_file(b + "/docs/a b.txt", "0123456789");
    add_file(b + "/big.bin", big);
    add_file(b + "/empty", "");
  }
  std::string href(std::string_view rest) const { return "/" + std::string(kTestSecret) + "/" + std::string(rest); }
};

int whole_requests(const std::vector<wire::Message>& seen) {
  int n = 0;
  for (const auto& m : seen) n += std::holds_alternative<wire::ClipFilesRequest>(m);
  return n;
}
int range_requests(const std::vector<wire::Message>& seen) {
  int n = 0;
  for (const auto& m : seen) n += std::holds_alternative<wire::ClipFilesRequestRange>(m);
  return n;
}

TEST(WebDavClients, CurlOptionsHeadAndGet) {
  Volume v;
  ASSERT_TRUE(v.server);
  v.allow_paste();
  auto options = curl({"-X", "OPTIONS", v.url()});
  EXPECT_EQ(options.status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(options.has("DAV: 1,2"));
  EXPECT_TRUE(options.has("Allow: OPTIONS, PROPFIND, GET, HEAD"));

  auto head = curl({"-I", v.url(std::string(kBatchHex) + "/docs/a%20b.txt")});
  EXPECT_EQ(head.status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(head.has("Content-Length: 10"));
  EXPECT_TRUE(head.has("ETag: \"pondrel-0000000000001234-0000000000000002-10\""));
  EXPECT_TRUE(v.requests().empty()) << "HEAD asked the peer";

  auto get = curl({v.url(std::string(kBatchHex) + "/big.bin")});
  EXPECT_EQ(get.status(), "HTTP/1.1 200 OK");
  EXPECT_EQ(get.body, v.big);
  auto empty = curl({v.url(std::string(kBatchHex) + "/empty")});
  EXPECT_EQ(empty.status(), "HTTP/1.1 200 OK");
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(whole_requests(v.requests()), 1) << "only big.bin was asked of the peer";
}

TEST(WebDavClients, CurlRangesOnATenByteFile) {
  Volume v;
  ASSERT_TRUE(v.server);
  v.allow_paste();
  const auto url = v.url(std::string(kBatchHex) + "/docs/a%20b.txt");
  const struct {
    std::string range;
    std::string status;
    std::string content_range;  // empty: none
    std::string body;
  } cases[] = {
      {"bytes=0-", "HTTP/1.1 206 Partial Content", "bytes 0-9/10", "0123456789"},
      {"bytes=5-9", "HTTP/1.1 206 Partial Content", "bytes 5-9/10", "56789"},
      {"bytes=-4", "HTTP/1.1 206 Partial Content", "bytes 6-9/10", "6789"},
      {"bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */10", ""},
      {"items=0-1", "HTTP/1.1 200 OK", "", "0123456789"},
      {"bytes=0-1,4-5", "HTTP/1.1 200 OK", "", "0123456789"},
  };
  for (const auto& c : cases) {
    auto r = curl({"-H", "Range: " + c.range, url});
    EXPECT_EQ(r.status(), c.status) << c.range;
    if (!c.content_range.empty()) {
      EXPECT_TRUE(r.has("Content-Range: " + c.content_range)) << c.range << r.head;
    } else {
      EXPECT_EQ(r.head.find("Content-Range"), std::string::npos) << c.range;
    }
    EXPECT_EQ(r.body, c.body) << c.range;
  }
  // bytes=0- asked for the whole file, bytes=5-9 and bytes=-4 for their
  // bytes only; the refused range and the ignored ones asked nothing more.
  const auto seen = v.requests();
  EXPECT_EQ(range_requests(seen), 2);
  EXPECT_EQ(whole_requests(seen), 3);
  for (const auto& m : seen) {
    if (const auto* q = std::get_if<wire::ClipFilesRequestRange>(&m)) {
      EXPECT_TRUE((q->offset == 5 && q->length == 5) || (q->offset == 6 && q->length == 4));
    }
  }
}

TEST(WebDavClients, CurlPropfindListingsMatchTheGoldenXml) {
  Volume v;
  ASSERT_TRUE(v.server);
  const std::string b(kBatchHex);
  const std::string root_only = collection_xml(v.href(""), "Pondrel");
  const std::string root_listing = root_only + collection_xml(v.href(b + "/"), b);
  const std::string batch_listing = collection_xml(v.href(b + "/"), b) + file_xml(v.href(b + "/big.bin"), "big.bin", v.big.size(), 3) +
                                    collection_xml(v.href(b + "/docs/"), "docs") + file_xml(v.href(b + "/empty"), "empty", 0, 4);
  const std::string docs_listing =
      collection_xml(v.href(b + "/docs/"), "docs") + file_xml(v.href(b + "/docs/a%20b.txt"), "a b.txt", 10, 2);
  const struct {
    std::string path;
    std::optional<std::string> depth;  // nothing: no Depth header
    std::string golden;
  } cases[] = {
      {"", "0", root_only},
      {"", "1", root_listing},
      {"", std::nullopt, root_listing},
      {b + "/", "1", batch_listing},
      {b + "/docs/", std::nullopt, docs_listing},
      {b + "/docs/", "0", collection_xml(v.href(b + "/docs/"), "docs")},
      {b + "/docs/a%20b.txt", "1", file_xml(v.href(b + "/docs/a%20b.txt"), "a b.txt", 10, 2)},
      {b + "/nothing", "1", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-X", "PROPFIND", "-d", "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><allprop/></propfind>"};
    if (c.depth) args.insert(args.end(), {"-H", "Depth: " + *c.depth});
    args.push_back(v.url(c.path));
    auto r = curl(args);
    EXPECT_EQ(r.status(), "HTTP/1.1 207 Multi-Status") << c.path;
    EXPECT_TRUE(r.has("Content-Type: application/xml; charset=\"utf-8\"")) << r.head;
    EXPECT_EQ(canonical_xml(r.body), canonical_xml(multistatus(c.golden))) << c.path << " depth " << c.depth.value_or("none");
  }
}

TEST(WebDavClients, CadaverListsAndFetches) {
  Volume v;
  ASSERT_TRUE(v.server);
  v.allow_paste();
  TempDir dir("webdav-cadaver");
  const auto fetched = dir.path() / "fetched.txt";
  const auto script = dir.path() / "script";
  std::ofstream(script) << "cd " << kBatchHex << "\nls\ncd docs\nget \"a b.txt\" " << fetched.string() << "\nquit\n";
  auto run = platform::run_tool({"cadaver", "-r", script.string(), v.url()}, std::chrono::seconds(30));
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_NE(run->stdout_text.find("big.bin"), std::string::npos) << run->stdout_text << run->stderr_text;
  EXPECT_NE(run->stdout_text.find("docs"), std::string::npos) << run->stdout_text;
  std::ifstream in(fetched, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "0123456789") << run->stdout_text << run->stderr_text;
}

TEST(WebDavClients, AGetWithoutPasteIntentIsLockedAndAskedNothing) {
  Volume v;
  ASSERT_TRUE(v.server);
  auto locked = curl({v.url(std::string(kBatchHex) + "/docs/a%20b.txt")});
  EXPECT_EQ(locked.status(), "HTTP/1.1 423 Locked");
  EXPECT_EQ(locked.body, "Pondrel file data waits for paste intent");
  EXPECT_EQ(locked.body.size(), 40u);
  EXPECT_TRUE(v.requests().empty());
  // One paste authorises the file: later reads pass without a new intent.
  v.allow_paste();
  EXPECT_EQ(curl({v.url(std::string(kBatchHex) + "/docs/a%20b.txt")}).body, "0123456789");
  v.intent_until = 0;
  EXPECT_EQ(curl({v.url(std::string(kBatchHex) + "/docs/a%20b.txt")}).body, "0123456789");
}

template <class M>
std::vector<M> messages_of(const std::vector<wire::Message>& seen) {
  std::vector<M> out;
  for (const auto& m : seen)
    if (const auto* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

// More than a stream's queue and what the sockets between take in;
// patterned, so bytes out of place show.
std::string larger_than_the_pipes() {
  std::string large(48 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return large;
}

// A folder paste reads its files one by one, long after the paste intent
// has lapsed: the first file let through opens its whole batch for ten
// minutes, and nothing else.
TEST(WebDavClients, OnePasteOpensItsWholeBatchForTenMinutes) {
  ManualClock clock;
  FakePeerServer v(ServerLimits{}, std::chrono::seconds(5), &clock);
  ASSERT_TRUE(v.server);
  v.add_file("0000000000001234/set/one.bin", "first");
  v.add_file("0000000000001234/set/two.bin", "second");
  v.add_file("0000000000001234/set/three.bin", "third");
  v.add_file("0000000000005678/other.bin", "elsewhere");
  pondrel::testing::LogCapture log;
  struct Step {
    const char* what;
    std::int64_t advance_ms;  // before the read
    bool intent;
    std::string path;
    std::string status;
    std::string auth;  // empty for a refusal
  };
  const std::vector<Step> steps = {
      {"the paste opens its file", 0, true, "0000000000001234/set/one.bin", "HTTP/1.1 200 OK", "paste_intent"},
      {"the same file again", 1'000, false, "0000000000001234/set/one.bin", "HTTP/1.1 200 OK", "file_auth"},
      {"a sibling 20 s later", 20'000, false, "0000000000001234/set/two.bin", "HTTP/1.1 200 OK", "batch_auth"},
      {"another batch stays shut", 0, false, "0000000000005678/other.bin", "HTTP/1.1 423 Locked", ""},
      {"a sibling just before the end", 578'999, false, "0000000000001234/set/three.bin", "HTTP/1.1 200 OK",
       "batch_auth"},
      {"the batch after ten minutes", 2, false, "0000000000001234/set/three.bin", "HTTP/1.1 423 Locked", ""},
      {"the opened file after ten minutes", 0, false, "0000000000001234/set/one.bin", "HTTP/1.1 423 Locked", ""},
  };
  std::size_t asked = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    clock.advance(std::chrono::milliseconds(step.advance_ms));
    v.intent_until = 0;
    if (step.intent) v.allow_paste();
    log.clear();
    const auto reply = curl({v.url(step.path)});
    EXPECT_EQ(reply.status(), step.status);
    const auto now_asked = messages_of<wire::ClipFilesRequest>(v.requests()).size();
    if (step.auth.empty()) {
      EXPECT_EQ(reply.body, "Pondrel file data waits for paste intent");
      EXPECT_EQ(now_asked, asked) << "the peer was asked for a file behind a shut gate";
    } else {
      EXPECT_TRUE(log.contains("auth=" + step.auth + " ")) << log.text();
      EXPECT_EQ(now_asked, asked + 1);
    }
    asked = now_asked;
  }
}

TEST(WebDavClients, ASourceThatGoesQuietIsAskedAgainForTheRestOnly) {
  FakePeerServer v(ServerLimits{}, std::chrono::milliseconds(200));
  ASSERT_TRUE(v.server);
  std::string bytes;
  for (int i = 0; i < 200'000; ++i) bytes.push_back(static_cast<char>(i % 251));
  // Two answers break off after 50,000 bytes; the third is whole.
  v.add_file("0000000000001234/quiet.bin", bytes, 50'000, 2);
  v.allow_paste();
  auto r = curl({v.url("0000000000001234/quiet.bin")});
  EXPECT_EQ(r.status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(r.body == bytes) << r.body.size();
  const auto seen = v.requests();
  ASSERT_EQ(messages_of<wire::ClipFilesRequest>(seen).size(), 1u);
  const auto again = messages_of<wire::ClipFilesRequestRange>(seen);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].offset, 50'000u);
  EXPECT_EQ(again[0].length, 150'000u);
  EXPECT_EQ(again[1].offset, 100'000u);
  EXPECT_EQ(again[1].length, 100'000u);
  EXPECT_EQ(messages_of<wire::ClipFilesCancel>(seen).size(), 2u) << "each broken answer was cancelled";
}

TEST(WebDavClients, AReaderThatGoesAwayCancelsThePeersSend) {
  FakePeerServer v;
  ASSERT_TRUE(v.server);
  v.add_file("0000000000001234/long.bin", std::string(32 * 1024 * 1024, 'x'));
  v.allow_paste();
  RawClient reader(v.server->port());
  ASSERT_TRUE(reader.send("GET /" + std::string(kTestSecret) + "/0000000000001234/long.bin HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return !messages_of<wire::ClipFilesRequest>(v.requests()).empty(); }));
  reader.abort();
  EXPECT_TRUE(pondrel::testing::wait_until(
      [&] { return !messages_of<wire::ClipFilesCancel>(v.requests()).empty(); }))
      << "the peer was never told to stop";
}

// A reader that reads nothing keeps a GET of a large file open, a whole
// one or a range. Meanwhile a GET of the same file and one of another file
// of its batch are answered whole: the peer, which takes its requests one
// after the other as the clipboard worker takes its messages, never waits
// for the slow reader. That reader's transfer was paused where its stream
// filled; once it reads, it gets every byte, the rest asked for from there.
// A peer held by the slow reader answered the same file after 60 s; a
// quiet machine answers in a second or two, a busy one several times that,
// so the GET is judged against one of the same file without a slow reader
// in the same run.
TEST(WebDavClients, AReaderThatReadsNothingHoldsNoOtherGet) {
  struct Case {
    const char* name;
    std::string range;  // the slow reader's Range header, or none
    std::uint64_t first;
    std::string status;
  };
  const Case cases[] = {
      {"whole file", "", 0, "HTTP/1.1 200 OK"},
      {"range", "Range: bytes=1000-\r\n", 1000, "HTTP/1.1 206 Partial Content"},
  };
  // The slow reader reads nothing while the other GETs run, tens of
  // seconds on a busy machine: more than the 30 s the server gives a
  // client that takes no bytes, and the peer's chunks may come seconds
  // apart. Neither limit is what this test is about.
  ServerLimits limits;
  limits.send_timeout = std::chrono::seconds(120);
  FakePeerServer v(limits, std::chrono::seconds(30));
  ASSERT_TRUE(v.server);
  const std::string large = larger_than_the_pipes();
  v.add_file("0000000000001234/large.bin", large);
  v.add_file("0000000000001234/notes.txt", "the other file");
  v.allow_paste();
  using steady = std::chrono::steady_clock;
  const auto control_began = steady::now();
  ASSERT_TRUE(curl({v.url("0000000000001234/large.bin")}).body == large);
  const auto control = steady::now() - control_began;
  pondrel::testing::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const auto asked = v.requests().size();
    RawClient slow(v.server->port());
    ASSERT_TRUE(slow.send("GET /" + std::string(kTestSecret) + "/0000000000001234/large.bin HTTP/1.1\r\n" + c.range +
                          "\r\n"));
    ASSERT_TRUE(pondrel::testing::wait_until([&] { return v.requests().size() > asked; }));

    const auto began = steady::now();
    const auto same = curl({v.url("0000000000001234/large.bin")});
    const auto took = steady::now() - began;
    EXPECT_EQ(same.status(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(same.body == large) << same.body.size();
    EXPECT_LT(took, std::max<steady::duration>(std::chrono::seconds(30), 3 * control))
        << "without the slow reader: " << std::chrono::duration_cast<std::chrono::milliseconds>(control).count()
        << " ms";
    const auto other = curl({v.url("0000000000001234/notes.txt")});
    EXPECT_EQ(other.body, "the other file");

    // A limit for a hang; the rest comes in seconds.
    const auto answer = slow.read_all(std::chrono::seconds(120));
    ASSERT_TRUE(answer);
    EXPECT_EQ(status_line(*answer), c.status);
    const auto body = answer->substr(answer->find("\r\n\r\n") + 4);
    EXPECT_TRUE(body == large.substr(c.first)) << body.size();
    // The slow reader's rest was asked for where its transfer stopped, and
    // not as a retry of a source that failed.
    const auto ranges = messages_of<wire::ClipFilesRequestRange>(v.requests());
    ASSERT_FALSE(ranges.empty());
    EXPECT_GT(ranges.back().offset, c.first);
    EXPECT_EQ(ranges.back().offset + ranges.back().length, large.size());
    EXPECT_TRUE(log.contains("[clip:file:webdav] source_resume")) << log.text();
    EXPECT_FALSE(log.contains("source_retry")) << log.text();
  }
}

// The peer is lost while a reader that reads nothing holds a paused GET of
// a large file, the server blocked in writing to it: the GET gives up at
// once, long before its send time-out, asks nobody again, and what the
// reader gets is a prefix of the file.
TEST(WebDavClients, AGetWhoseSourceIsLostEndsAtOnceWithAPrefix) {
  // A send time-out far beyond what the test waits: a write held until it
  // ran out would fail the test.
  ServerLimits limits;
  limits.send_timeout = std::chrono::seconds(120);
  FakePeerServer v(limits, std::chrono::seconds(60));
  ASSERT_TRUE(v.server);
  const std::string large = larger_than_the_pipes();
  v.add_file("0000000000001234/large.bin", large);
  v.allow_paste();
  pondrel::testing::LogCapture log;
  RawClient slow(v.server->port(), 4096);
  ASSERT_TRUE(slow.send("GET /" + std::string(kTestSecret) + "/0000000000001234/large.bin HTTP/1.1\r\n\r\n"));
  // The stream fills its queue first: a second quiet, far longer busy.
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return log.contains("[clip:stream] reader_behind_paused"); },
                                           std::chrono::seconds(60)))
      << log.text();
  v.lose_source();
  EXPECT_TRUE(pondrel::testing::wait_until([&] { return log.contains("[clip:file:webdav] GET failed or cancelled"); },
                                           std::chrono::seconds(20)))
      << "the GET waited on its reader: " << log.text();
  EXPECT_TRUE(log.contains("[clip:file:webdav] source_lost")) << log.text();
  const auto answer = slow.read_all(std::chrono::seconds(30));
  ASSERT_TRUE(answer) << "the server never closed";
  EXPECT_EQ(status_line(*answer), "HTTP/1.1 200 OK");
  const auto body = answer->substr(answer->find("\r\n\r\n") + 4);
  EXPECT_LT(body.size(), large.size());
  EXPECT_TRUE(body == large.substr(0, body.size())) << body.size();
  EXPECT_FALSE(log.contains("source_retry")) << log.text();
  // Nobody was asked for anything after the loss, by the server's own lines
  // (a resume of the paused stream may be asked for as the loss comes).
  const std::string lines = log.text();
  const auto lost_at = lines.find("[clip:file:webdav] source_lost");
  ASSERT_NE(lost_at, std::string::npos) << lines;
  EXPECT_EQ(lines.find("[clip:file:webdav] source_request queued", lost_at), std::string::npos) << lines;
}

}  // namespace
}  // namespace pondrel::webdav::testing
