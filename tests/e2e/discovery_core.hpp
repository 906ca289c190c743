#pragma once
// A core with LAN discovery on, for the discovery tests: set up by the GUI
// before it starts (the GUI stays open while it runs, so its screen is
// online for its peers), with the discovery and network lines in its log.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cores.hpp"

namespace pondrel::e2e::discovery {

// Discovery tests of one host share its loopback LAN; a share name of their
// own keeps them from reading each other's announcements.
inline std::string unique_share_name() {
  return "lan-" + std::to_string(::getpid()) + "-" + std::to_string(random_number());
}

inline constexpr const char* kConfigured = "[core] LAN discovery configured";

struct DiscoveringCore : Core {
  DiscoveringCore(std::string id, const std::string& share, const std::string& password)
      : Core(std::move(id), share, password) {
    m.env["PONDREL_TEST_LAN_DISCOVERY"] = "on";
    m.env["PONDREL_LOG"] = "info,pondrel::discovery=debug,pondrel::net=debug";
  }
};

// A core of another password among the members: its announcements can't
// be read and it can't read theirs, so for several announcement intervals
// after it announced nobody dials anybody over it.
inline void expect_kept_apart(const Core& stranger, const std::vector<const Core*>& members, const std::string& share) {
  ASSERT_TRUE(stranger.p.wait_for_stderr("Announced on LAN: group=" + share)) << stranger.log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(stranger.connected(), 0u);
  EXPECT_EQ(stranger.count("Discovered peer"), 0u) << stranger.log();
  for (const Core* core : members) {
    EXPECT_EQ(core->count("Discovered peer " + stranger.device_id), 0u) << core->log();
    EXPECT_FALSE(core->sees(stranger));
  }
}

}  // namespace pondrel::e2e::discovery
