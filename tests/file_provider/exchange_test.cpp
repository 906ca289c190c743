#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "clipboard/file_names.hpp"
#include "common/random.hpp"
#include "common/utf8.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider/exchange_folder.hpp"
#include "file_provider/offer_manifest.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::file_provider {
namespace {

namespace fs = std::filesystem;

std::string golden(const char* name) {
  std::ifstream in(fs::path(PONDREL_SOURCE_DIR) / "tests/file_provider/golden" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

OfferManifest two_offers() {
  return {1700000000123,
          {{"clip-7-3", "Q4 \"final\"\\draft\tv2\x01.PDF", 5000, "com.adobe.pdf", 7, 3, std::nullopt},
           {"clip-7-4", "notes", 0, "public.data", 7, 4, std::nullopt}}};
}

TEST(OfferManifestText, IsWrittenByteForByteAsTheGoldenFilesAndReadBackWhole) {
  EXPECT_EQ(manifest_text({1700000000000, {}}), golden("offers_empty.json"));
  EXPECT_EQ(manifest_text(two_offers()), golden("offers_two.json"));
  for (const char* file : {"offers_empty.json", "offers_two.json"}) {
    auto decoded = decode_manifest(golden(file));
    ASSERT_TRUE(decoded) << file << ": " << decoded.error().text;
    EXPECT_EQ(manifest_text(*decoded), golden(file)) << file;
  }
  EXPECT_EQ(decode_manifest(golden("offers_two.json")), two_offers());
}

TEST(OfferManifestText, EscapesQuotesBackslashesAndEveryControlCharacter) {
  EXPECT_EQ(json_escape("a\"b\\c\nd\re\tf\x1f\x7f" "g"), "a\\\"b\\\\c\\nd\\re\\tf\\u001f\x7f" "g");
  EXPECT_EQ(json_escape("naïve"), "naïve");
}

struct DecodeCase {
  const char* name;
  const char* json;
  bool ok;
};

TEST(OfferManifestDecode, FollowsTheRulesForEveryKeyAndFailsAsAWhole) {
  const DecodeCase cases[] = {
      {"empty folder", R"({"generation":5,"items":[]})", true},
      {"no items", R"({"generation":5})", false},
      {"no generation", R"({"items":[]})", false},
      {"root not an object", R"([])", false},
      {"generation negative", R"({"generation":-1,"items":[]})", false},
      {"generation at u64 max", R"({"generation":18446744073709551615,"items":[]})", true},
      {"ids absent or null", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"batchId":null}]})", true},
      {"contentType null", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"contentType":null}]})", true},
      {"size above i64",
       R"({"generation":1,"items":[{"id":"a","name":"n","size":9223372036854775808}]})", false},
      {"batchId above i64", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"batchId":9223372036854775808}]})",
       true},
      {"negative size", R"({"generation":1,"items":[{"id":"a","name":"n","size":-4}]})", true},
      {"peerId number", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"peerId":3}]})", false},
      {"peerId text", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"peerId":"p"}]})", true},
      {"extra keys", R"({"generation":1,"x":2,"items":[{"id":"a","name":"n","size":1,"y":[]}]})", true},
      {"one bad item of two", R"({"generation":1,"items":[{"id":"a","name":"n","size":1},{"id":"b","size":1}]})",
       false},
      {"fileId text", R"({"generation":1,"items":[{"id":"a","name":"n","size":1,"fileId":"3"}]})", false},
      {"truncated", R"({"generation":1,"items":[{"id":"a")", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_manifest(std::string_view(c.json)).has_value(), c.ok) << c.name;
  auto dup = decode_manifest(std::string_view(
      R"({"generation":1,"items":[{"id":"a","name":"1","size":1},{"id":"a","name":"2","size":2,"batchId":null}]})"));
  ASSERT_TRUE(dup);
  ASSERT_EQ(dup->items.size(), 2u);
  EXPECT_EQ(dup->items[1].name, "2");
  EXPECT_FALSE(dup->items[1].batch_id);
}

TEST(RequestFiles, AreThreeLinesNamedByBatchFileAndAFreshUuid) {
  SeededRandom random(1);
  const auto stem = request_stem(7, 3, random);
  ASSERT_EQ(stem.size(), std::string("7-3-").size() + 36);
  EXPECT_TRUE(stem.starts_with("7-3-"));
  EXPECT_EQ(stem[4 + 14], '4');  // version 4
  EXPECT_EQ(stem.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(request_stem(7, 3, random), stem);
  EXPECT_EQ(request_text({7, 3, "/x/FileProvider/Materialized/7-3-a_b.txt"}), golden("request_7_3.txt"));
  auto parsed = parse_request(golden("request_7_3.txt"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->output_path, "/x/FileProvider/Materialized/7-3-a_b.txt");
}

TEST(RequestFiles, WrongLinesGiveTheirErrorsInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "missing batch id"},          {"x\n3\n/p\n", "invalid batch id"},
      {"7\n", "missing file id"},        {"7\n3x\n/p\n", "invalid file id"},
      {"7\n-3\n/p\n", "invalid file id"}, {"7\r\n3\r\n", "missing output path"},
  };
  for (const auto& [text, error] : cases) {
    auto r = parse_request(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, error) << text;
  }
  auto crlf = parse_request("7\r\n3\r\n/p\r\nignored\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->output_path, "/p");
}

TEST(ResponseFiles, OnlyATextBeginningWithOkSucceeds) {
  EXPECT_EQ(response_text({}), "OK\n");
  EXPECT_EQ(response_text(fail(ErrorKind::Other, "two\nlines")), "ERR\ttwo lines\n");
  EXPECT_TRUE(parse_response("OK\n"));
  EXPECT_TRUE(parse_response("OKAY"));
  const std::pair<const char*, const char*> failures[] = {
      {"ERR\tdisk full\n", "disk full"}, {"ERR\n", "Pondrel transfer failed"},
      {"NO", "Pondrel transfer failed"}, {"ok\n", "Pondrel transfer failed"},
      {"", "Pondrel transfer failed"},
  };
  for (const auto& [text, message] : failures) {
    auto r = parse_response(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, message) << text;
  }
}

TEST(OutputNames, AreOneSafeNamePerBatchAndFile) {
  EXPECT_EQ(materialized_name(7, 3, "a/b.txt"), "7-3-a_b.txt");
  EXPECT_EQ(materialized_name(7, 4, "a/b.txt"), "7-4-a_b.txt");
  EXPECT_EQ(materialized_name(8, 3, ".."), "8-3-clipboard-file");
  EXPECT_EQ(materialized_name(8, 3, "line\nfeed"), "8-3-line_feed");
}

// A Mac takes names of up to 255 bytes, so the ids in front can push an
// offered name past the limit; the output name, and the part file beside
// it, must still fit.
TEST(OutputNames, ALongNameIsCutOnACharacterBoundaryKeepingItsExtension) {
  constexpr std::uint64_t kBig = UINT64_MAX;
  const std::string e_acute = "\xc3\xa9";
  const struct {
    std::uint64_t batch;
    std::string name;
    std::string ends_with;
  } cases[] = {
      {7, std::string(250, 'a'), "aaa"},
      {kBig, std::string(246, 'r') + ".pdf", "rrr.pdf"},
      {kBig, [&] { std::string s; for (int i = 0; i < 125; ++i) s += e_acute; return s; }() + ".txt", e_acute + ".txt"},
      {kBig, "\xf0\x9f\x93\x84" + std::string(251, 'x'), "xxx"},
      {7, "n." + std::string(250, 'e'), "eee"},  // an "extension" that long is part of the name
      {7, std::string(255, '?'), "___"},
  };
  for (const auto& c : cases) {
    const std::string prefix = fmt::format("{}-{}-", c.batch, kBig);
    const std::string name = materialized_name(c.batch, kBig, c.name);
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), kMaxMaterializedNameBytes);
    EXPECT_GE(name.size(), kMaxMaterializedNameBytes - 3);
    EXPECT_TRUE(name.starts_with(prefix));
    EXPECT_TRUE(name.ends_with(c.ends_with));
    EXPECT_TRUE(is_valid_utf8(name));
    EXPECT_EQ(pondrel::clipboard::sanitize_file_name(name), name);
    // The ids keep the cut names of two files apart.
    EXPECT_NE(materialized_name(c.batch, kBig - 1, c.name), name);
  }
  // A name that fits is left whole.
  const std::string fits(kMaxMaterializedNameBytes - 4, 'f');
  EXPECT_EQ(materialized_name(7, 3, fits), "7-3-" + fits);
}

TEST(OutputPaths, OnlyASafeNameDirectlyInsideMaterializedIsAccepted) {
  pondrel::testing::TempDir dir;
  ExchangeFolder folder{dir.path() / "FileProvider"};
  fs::create_directories(folder.materialized());
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", folder.materialized() / "linked-dir");
  fs::create_symlink(dir.path() / "elsewhere" / "victim", folder.materialized() / "7-3-link");
  const std::string m = folder.materialized().string();
  const std::pair<std::string, bool> cases[] = {
      {m + "/7-3-a_b.txt", true},
      {m + "/../offers.json", false},
      {m + "/..", false},
      {m + "/.", false},
      {m + "/", false},
      {m + "/sub/x", false},
      {m + "/linked-dir/x", false},
      {m + "/7-3-link", false},
      {m + "/a\tb", false},
      {m + "/a:b", false},
      {(dir.path() / "elsewhere" / "x").string(), false},
      {"Materialized/x", false},
      {"", false},
      {(folder.root / "Materialized/./x").string(), false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(checked_output_path(path, folder).has_value(), ok) << path;

  // A Materialized that is itself a link to another folder takes nothing.
  ExchangeFolder linked{dir.path() / "Linked"};
  fs::create_directories(linked.root);
  fs::create_directory_symlink(dir.path() / "elsewhere", linked.materialized());
  EXPECT_FALSE(checked_output_path((linked.materialized() / "x").string(), linked));
}

TEST(ExchangeFolderRule, PrefersTheGroupContainerThenApplicationSupport) {
  EXPECT_EQ(exchange_folder_from(fs::path("/c"), fs::path("/h"))->root, fs::path("/c/FileProvider"));
  EXPECT_EQ(exchange_folder_from(std::nullopt, fs::path("/h"))->root,
            fs::path("/h/Library/Application Support/Pondrel/FileProvider"));
  auto none = exchange_folder_from(std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "application support directory");
  EXPECT_EQ(none.error().kind, ErrorKind::NotFound);
}

TEST(ExchangeFiles, AreReplacedWholeWithoutATemporaryLeftBehind) {
  pondrel::testing::TempDir dir;
  const auto target = dir.path() / "s.response";
  ASSERT_TRUE(write_exchange_file(target, "ERR\tfirst\n"));
  ASSERT_TRUE(write_exchange_file(target, "OK\n"));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "OK\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace pondrel::file_provider
