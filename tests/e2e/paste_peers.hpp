#pragma once
// Two real cores for copying on desk A and pasting on desk B: B is set up
// by its GUI and shares input, so its event tap sees the user's paste keys;
// A dials B. And the checks a paste is judged by: a tree or a file arrived
// with the same bytes, compared a megabyte at a time since the files may be
// far larger than is sensible to hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/cores.hpp"

namespace pondrel::e2e {

inline constexpr std::string_view kWebDavInstalled = "[clip:file] macOS WebDAV file promise installed batch=";

struct PastePeers {
  Core a;
  Core b;
  PastePeers(const std::string& b_id, const std::string& share_name, const Env& b_env = {})
      : b(b_id, share_name, "secret") {
    for (Core* c : {&a, &b}) c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    for (const auto& [k, v] : b_env) b.m.env[k] = v;
    start_all({&a, &b});
    EXPECT_TRUE(share({&a, &b}, share_name, "secret"));
    EXPECT_TRUE(pair(a, {&b})) << a.log();
    b.send(core_ipc::SetSharing{true});
    EXPECT_TRUE(wait_until([&] {
      auto st = b.status();
      return st && st->sharing_enabled;
    })) << b.log();
  }
  ~PastePeers() { stop_all({&a, &b}); }

  // Copies the paths on A; true once B logged `installed` that many times.
  bool copy_on_a(const std::vector<fs::path>& paths, std::string_view installed = kWebDavInstalled,
                 std::size_t installs = 1) {
    std::vector<std::string> args = {"copy-files"};
    for (const auto& p : paths) args.push_back(p.string());
    if (a.m.sim(args).status.code != 0) return false;
    return wait_until([&] { return b.count(installed) >= installs; });
  }
  // A paste on B into a new folder of that name.
  fs::path paste_on_b(const std::string& name) {
    const fs::path dest = b.m.root / name;
    fs::create_directories(dest);
    const auto pasted = b.m.sim({"paste-files", dest.string()});
    EXPECT_EQ(pasted.status.code, 0) << pasted.stderr_text << b.log();
    return dest;
  }
  std::string mount_table() const { return read_text(b.m.desk / "webdav_mounts.tsv"); }
};

inline bool same_file_bytes(const fs::path& x, const fs::path& y) {
  std::error_code ec;
  if (fs::file_size(x, ec) != fs::file_size(y, ec) || ec) return false;
  std::ifstream a(x, std::ios::binary), b(y, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (a && b) {
    a.read(p.data(), static_cast<std::streamsize>(p.size()));
    b.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (a.gcount() != b.gcount() || !std::equal(p.begin(), p.begin() + a.gcount(), q.begin())) return false;
  }
  return true;
}

// Every file and folder below `from` is below `to`, files with the same
// bytes, and nothing more.
inline void expect_tree_copied(const fs::path& from, const fs::path& to) {
  std::vector<std::string> left, right;
  for (const auto& e : fs::recursive_directory_iterator(from)) left.push_back(fs::relative(e.path(), from).string());
  for (const auto& e : fs::recursive_directory_iterator(to)) right.push_back(fs::relative(e.path(), to).string());
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  EXPECT_EQ(left, right);
  for (const auto& rel : left) {
    if (fs::is_regular_file(from / rel)) {
      EXPECT_TRUE(same_file_bytes(from / rel, to / rel)) << rel;
    }
  }
}

}  // namespace pondrel::e2e
