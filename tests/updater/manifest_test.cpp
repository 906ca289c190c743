// update.json as the server may send it, and version texts as they compare.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/manifest.hpp"
#include "updater/update_texts.hpp"
#include "updater/version.hpp"

namespace pondrel::updater {
namespace {

using Map = std::map<std::string, std::string>;

struct ManifestCase {
  const char* name;
  std::string body;
  std::optional<UpdateManifest> parsed;  // none: an error
  std::string error_has = {};
};

UpdateManifest full() {
  return UpdateManifest{"1.2.0", LocalizedText{Map{{"en", "Hi"}, {"zh_CN", "你好"}}}, "https://u.example/p", 240u,
                        true, true};
}

TEST(UpdateManifest, ReadsEveryFormTheServerMaySend) {
  const std::string all =
      R"({"ver":"1.2.0","text":{"en":"Hi","zh_CN":"你好"},"url":"https://u.example/p","height":240,"force":true,"use_browser":true})";
  const ManifestCase cases[] = {
      {"object form", all, full()},
      {"object keys in another order, unknown keys ignored",
       R"({"use_browser":true,"extra":[1,{"a":2}],"force":true,"height":240,"url":"https://u.example/p","text":{"en":"Hi","zh_CN":"你好"},"ver":"1.2.0"})",
       full()},
      {"array form", R"(["1.2.0",{"en":"Hi","zh_CN":"你好"},"https://u.example/p",240,true,true])", full()},
      {"array form without the two booleans", R"(["1.0.10","Plain",null,null])",
       UpdateManifest{"1.0.10", LocalizedText{"Plain"}, {}, {}, false, false}},
      {"array form with force only", R"([null,null,"https://x/",1,true])",
       UpdateManifest{{}, {}, "https://x/", 1u, true, false}},
      {"empty object: every key missing", "{}", UpdateManifest{}},
      {"ver missing", R"({"url":"https://x/"})", UpdateManifest{{}, {}, "https://x/", {}, false, false}},
      {"text missing", R"({"ver":"2"})", UpdateManifest{"2", {}, {}, {}, false, false}},
      {"url missing", R"({"ver":"2","text":"t"})", UpdateManifest{"2", LocalizedText{"t"}, {}, {}, false, false}},
      {"height missing", R"({"height":null})", UpdateManifest{}},
      {"force missing", R"({"use_browser":true})", UpdateManifest{{}, {}, {}, {}, false, true}},
      {"use_browser missing", R"({"force":true})", UpdateManifest{{}, {}, {}, {}, true, false}},
      {"null ver, text, url and height count as missing", R"({"ver":null,"text":null,"url":null,"height":null})",
       UpdateManifest{}},
      {"null force is an error", R"({"force":null})", std::nullopt, "force"},
      {"null use_browser is an error", R"({"use_browser":null})", std::nullopt, "use_browser"},
      {"null force in the array form", R"([null,null,null,null,null])", std::nullopt, "force"},
      {"duplicate top-level key", R"({"ver":"1.0.10","url":"https://a/","ver":"9.9.9"})", std::nullopt,
       "duplicate key \"ver\""},
      {"duplicate ignored key", R"({"x":1,"x":2})", std::nullopt, "duplicate key \"x\""},
      {"duplicate language key", R"({"text":{"en":"a","en":"b"}})", std::nullopt, "duplicate key \"en\""},
      {"ver of the wrong type", R"({"ver":1.2})", std::nullopt, "ver"},
      {"url of the wrong type", R"({"url":["https://a/"]})", std::nullopt, "url"},
      {"force of the wrong type", R"({"force":"true"})", std::nullopt, "force"},
      {"text neither string nor map", R"({"text":5})", std::nullopt,
       "data did not match any variant of untagged enum LocalizedText"},
      {"text map with a non-string value", R"({"text":{"en":"a","de":1}})", std::nullopt,
       "data did not match any variant of untagged enum LocalizedText"},
      {"height at the top of its range", R"({"height":4294967295})",
       UpdateManifest{{}, {}, {}, 4294967295u, false, false}},
      {"height one past its range", R"({"height":4294967296})", std::nullopt, "height"},
      {"negative height", R"({"height":-1})", std::nullopt, "height"},
      {"fractional height", R"({"height":2.5})", std::nullopt, "height"},
      {"blank url is read; the check refuses it", R"({"ver":"2","url":"  "})",
       UpdateManifest{"2", {}, "  ", {}, false, false}},
      {"array too short", R"(["1.0.10","t","https://a/"])", std::nullopt, "length 3"},
      {"array too long", R"(["1.0.10","t","https://a/",1,true,true,true])", std::nullopt, "length 7"},
      {"neither object nor array", R"("1.0.10")", std::nullopt, "object or an array"},
      {"not JSON", "<html>", std::nullopt, "parse error"},
      {"trailing data", R"({} {})", std::nullopt, "parse error"},
      {"cut short", R"({"ver":"1.0)", std::nullopt, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_update_manifest(c.body);
    if (c.parsed) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, *c.parsed);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().text.find(c.error_has), std::string::npos) << got.error().text;
    }
  }
}

TEST(UpdateVersion, ComparesNumbersNotText) {
  struct Case {
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.9", false},  {"1.0.10", true},       {"1.1", true},          {"1.0.9.0", false},
      {"1.0.9.1", true}, {"1.0.8", false},       {"0.9.99", false},      {"2", true},
      {"v1.0.10", true}, {" 1.0.10 ", true},     {"1.0.9-beta3", true},  {"", false},
      {"beta", false},   {"1.0.99999999999999999999999", false},  // the run too large is left out
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.offered), c.newer) << c.offered;
  EXPECT_EQ(parse_version_numbers("1.2.0-beta3"), (std::vector<std::uint64_t>{1, 2, 0, 3}));
  EXPECT_EQ(parse_version_numbers("18446744073709551615.18446744073709551616.7"),
            (std::vector<std::uint64_t>{18446744073709551615ull, 7}));
}

TEST(UpdateTexts, ChooseTheLanguagesKeyThenEnglishThenAny) {
  const Map zh_and_en = {{"zh_CN", "简体"}, {"en", "English"}};
  EXPECT_EQ(localized_text_for(zh_and_en, UiLanguage::SimplifiedChinese), "简体");
  EXPECT_EQ(localized_text_for(zh_and_en, UiLanguage::French), "English");
  EXPECT_EQ(localized_text_for({{"zh_TW ", "繁體"}, {"en-US", "US"}}, UiLanguage::TraditionalChinese), "繁體");
  EXPECT_EQ(localized_text_for({{"EN-us", "US"}}, UiLanguage::German), "US");
  EXPECT_EQ(localized_text_for({{"zh-Hant", "繁"}, {"zh-HK", "港"}}, UiLanguage::TraditionalChinese), "繁");
  EXPECT_EQ(localized_text_for({{"it", "Ciao"}}, UiLanguage::Japanese), "Ciao");
  EXPECT_EQ(localized_text_for({}, UiLanguage::English), "");
  EXPECT_EQ(default_update_title(UiLanguage::German), "Neue Version verfügbar");
  EXPECT_EQ(up_to_date_text(UiLanguage::TraditionalChinese), up_to_date_text(UiLanguage::SimplifiedChinese));
}

}  // namespace
}  // namespace pondrel::updater
