// Clipboard text between real cores on loopback: copied on one simulated
// desk, on the others' pasteboards, and never echoed back.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_ipc/core_command.hpp"
#include "e2e/core_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

std::int64_t change_count(Machine& m) {
  auto out = m.sim({"pasteboard"}).stdout_text;
  auto j = nlohmann::json::parse(out, nullptr, false);
  return j.is_discarded() ? -1 : j.value("change_count", std::int64_t{-1});
}

std::string paste(Machine& m) { return m.sim({"paste"}).stdout_text; }

std::size_t count_of(const std::string& log, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

// Cores on ephemeral loopback ports with one share; the first connects to
// the others by hand.
struct Share {
  explicit Share(std::size_t count) : machines(count) {
    for (auto& m : machines) {
      m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
      cores.push_back(m.start_core());
    }
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(cores[i].wait_for_stderr("[core] runtime started")) << cores[i].stderr_text();
      send(machines[i], UpdateSettings{"Clip Share", "secret"});
    }
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint16_t port = listen_port(machines[i]);
      EXPECT_NE(port, 0);
      send(machines[0], ManualConnect{SocketAddr::v4(127, 0, 0, 1, port), std::nullopt});
    }
    EXPECT_TRUE(wait_until([&] {
      std::size_t n = 0;
      for (std::size_t i = 1; i < count; ++i) n += cores[i].stderr_text().find("authenticated via") != std::string::npos;
      return n == count - 1;
    })) << cores[0].stderr_text();
  }
  ~Share() {
    for (auto& c : cores) c.send_signal(SIGINT);
    for (auto& c : cores) c.wait_exit();
  }
  std::vector<Machine> machines;
  std::vector<Process> cores;
};

TEST(ClipboardText, ACopiedTextReachesEveryCoreAndIsNotEchoedBack) {
  Share share(3);
  auto& a = share.machines[0];
  a.sim({"copy-text", "shared words"});
  const auto count = change_count(a);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return paste(share.machines[1]) == "shared words" && paste(share.machines[2]) == "shared words"; }))
      << share.cores[1].stderr_text();
  // One poll period (350 ms) plus a margin for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  std::this_thread::sleep_for(1200ms);  // several poll periods on every core
  EXPECT_EQ(change_count(a), count);
  EXPECT_EQ(paste(a), "shared words");
}

TEST(ClipboardText, LargeTextsAreOfferedStreamedAndArriveWhole) {
  Share share(2);
  auto& a = share.machines[0];
  auto& b = share.machines[1];
  struct Case {
    std::size_t size;
    bool offered;
  };
  std::size_t offers_seen = 0;
  for (const Case c : {Case{524288, false}, Case{524289, true}, Case{5 * 1024 * 1024 + 1, true}}) {
    // Three-byte characters: chunk boundaries fall inside them.
    std::string text;
    while (text.size() + 3 <= c.size) text += "€";
    text.append(c.size - text.size(), 'x');
    const fs::path file = a.root / "copy.txt";
    write_text(file, text);
    a.write_tool("copy-file", "#!/bin/sh\nexec \"$1\" copy-text - < \"$2\"\n");
    ASSERT_EQ(a.run(a.bin / "copy-file", {sim_program().string(), file.string()}).status.code, 0);
    ASSERT_TRUE(wait_until([&] { return paste(b) == text; }, 30s)) << c.size;
    const std::size_t offers = count_of(share.cores[1].stderr_text(), "[clip:text] offer_received");
    EXPECT_EQ(offers, offers_seen + (c.offered ? 1 : 0)) << c.size;
    offers_seen = offers;
  }
  EXPECT_NE(share.cores[1].stderr_text().find("[clip:text] recv_end transfer="), std::string::npos);
  // Each offer was requested once and sent once, whole.
  EXPECT_TRUE(wait_until([&] {
    return count_of(share.cores[0].stderr_text(), "[clip:text] send_end transfer=") == offers_seen;
  })) << share.cores[0].stderr_text();
  const std::string sent = share.cores[0].stderr_text();
  EXPECT_EQ(count_of(sent, "[clip:text] send_start transfer="), offers_seen) << sent;
  EXPECT_EQ(count_of(sent, "[clip:text] send waits"), 0u) << sent;
}

}  // namespace
}  // namespace pondrel::e2e
