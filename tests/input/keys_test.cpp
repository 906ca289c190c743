#include "input/keys.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pondrel::input {
namespace {

struct KeyRowCase {
  std::optional<std::uint16_t> mac;
  Key key;
  std::optional<std::uint32_t> usage;
};

// Keys where the vocabularies are easy to get wrong: the modifiers, the
// keypad's odd keys, code 0 and the keys missing from one side.
TEST(Keys, MappingsOfTheTrickyRows) {
  const KeyRowCase cases[] = {
      {0, KeyName::KeyA, 4},
      {58, KeyName::Alt, 226},
      {61, KeyName::AltGr, 230},
      {55, KeyName::MetaLeft, 227},
      {54, KeyName::MetaRight, 231},
      {59, KeyName::ControlLeft, 224},
      {65, KeyName::KpDelete, 99},
      {71, KeyName::NumLock, 83},
      {76, KeyName::KpReturn, 88},
      {63, KeyName::Function, std::nullopt},
      {std::nullopt, KeyName::PrintScreen, 70},
      {std::nullopt, KeyName::IntlBackslash, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(key_text(c.key));
    if (c.mac) {
      EXPECT_EQ(key_from_mac_keycode(*c.mac), c.key);
    }
    EXPECT_EQ(mac_keycode_from_key(c.key), c.mac);
    EXPECT_EQ(hid_usage_from_key(c.key), c.usage);
    if (c.usage) {
      EXPECT_EQ(key_from_hid_usage(*c.usage), c.key);
    }
  }
}

TEST(Keys, UnnamedMacCodesAreUnknownAndNeverSent) {
  for (std::uint16_t code : {10, 52, 64, 66, 68, 70, 72, 73, 74, 77, 79, 80, 81, 90, 93, 94, 95, 102,
                             104, 105, 106, 107, 108, 110, 112, 113, 127, 200, 65535}) {
    Key k = key_from_mac_keycode(code);
    EXPECT_EQ(k, Key::unknown(code)) << code;
    EXPECT_EQ(hid_usage_from_key(k), std::nullopt) << code;
    EXPECT_EQ(mac_keycode_from_key(k), code) << code;
  }
  EXPECT_EQ(mac_keycode_from_key(Key::unknown(65536)), std::nullopt);
  EXPECT_EQ(key_text(Key::unknown(57)), "Unknown(57)");
  EXPECT_EQ(key_text(KeyName::SemiColon), "SemiColon");
  EXPECT_EQ(fmt::format("{}", Key(KeyName::KpDelete)), "KpDelete");
}

TEST(Keys, UsagesWithoutKey) {
  for (std::uint32_t usage : {0u, 3u, 50u, 101u, 150u, 223u, 232u, 0xFFFFFFFFu})
    EXPECT_EQ(key_from_hid_usage(usage), std::nullopt) << usage;
  EXPECT_EQ(key_from_hid_usage(224), Key(KeyName::ControlLeft));
  EXPECT_EQ(key_from_hid_usage(231), Key(KeyName::MetaRight));
}

// Every key that can make the trip between two Macs arrives as the code it
// was captured with; every usage a key has maps back to that key.
TEST(Keys, RoundTripsOverTheWholeTable) {
  int trips = 0;
  std::set<std::uint32_t> usages;
  std::set<std::uint16_t> codes;
  for (std::size_t i = 0; i < kNamedKeyCount; ++i) {
    Key key(static_cast<KeyName>(i));
    auto usage = hid_usage_from_key(key);
    auto code = mac_keycode_from_key(key);
    if (usage) {
      EXPECT_TRUE(usages.insert(*usage).second) << "usage used twice: " << *usage;
      EXPECT_EQ(key_from_hid_usage(*usage), key);
    }
    if (code) {
      EXPECT_TRUE(codes.insert(*code).second) << "code used twice: " << *code;
      EXPECT_EQ(key_from_mac_keycode(*code), key);
    }
    if (usage && code) {
      ++trips;
      EXPECT_EQ(mac_keycode_from_key(*key_from_hid_usage(*hid_usage_from_key(key_from_mac_keycode(*code)))),
                code);
    }
  }
  // 105 named keys: Function has no usage, four keys have no macOS code.
  EXPECT_EQ(trips, 100);
  EXPECT_EQ(usages.size(), 104u);
  EXPECT_EQ(codes.size(), 101u);
}

}  // namespace
}  // namespace pondrel::input
