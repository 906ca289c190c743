// The manifest fetched from real HTTPS servers on 127.0.0.1: a test CA made
// at test time, python3's HTTP server wrapped in TLS, and the system's curl
// tool for the fall-back. Nothing leaves loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/tools.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "updater/check.hpp"
#include "updater/update_state.hpp"

extern char** environ;

namespace pondrel::updater {
namespace {

namespace fs = std::filesystem;
using pondrel::testing::TempDir;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A CA and a server certificate for IP 127.0.0.1, made once per run.
struct TestCa {
  TempDir dir{"pondrel-update-ca"};
  fs::path ca = dir / "ca.pem";
  fs::path cert = dir / "server.pem";
  fs::path key = dir / "server.key";

  TestCa() {
    write(dir / "openssl.cnf",
          "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Pondrel test CA\n"
          "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
          "subjectKeyIdentifier = hash\n"
          "[server]\nbasicConstraints = CA:FALSE\nsubjectAltName = IP:127.0.0.1\n"
          "extendedKeyUsage = serverAuth\nkeyUsage = digitalSignature\n"
          "authorityKeyIdentifier = keyid\nsubjectKeyIdentifier = hash\n");
    const std::string cnf = (dir / "openssl.cnf").string(), d = dir.string();
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with_key = [&](std::vector<std::string> a) {
      a.insert(a.begin() + 2, ec.begin(), ec.end());
      return a;
    };
    run(with_key({"openssl", "req", "-x509", "-config", cnf, "-extensions", "ca", "-keyout", d + "/ca.key", "-out",
                  ca.string(), "-days", "2"}));
    run(with_key({"openssl", "req", "-new", "-config", cnf, "-keyout", key.string(), "-out", d + "/server.csr",
                  "-subj", "/CN=127.0.0.1"}));
    run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", ca.string(), "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile", cnf, "-extensions", "server"});
  }
  static void run(const std::vector<std::string>& argv) {
    auto out = platform::run_tool(argv);
    ASSERT_TRUE(out) << out.error().text;
    ASSERT_TRUE(out->success()) << out->stderr_text;
  }
};

// One server process with a root folder of its own; stopped by its pid.
class HttpsServer {
 public:
  explicit HttpsServer(const TestCa& ca) {
    const fs::path port_file = root_ / "port";
    std::vector<std::string> argv = {"/usr/bin/python3",  PONDREL_SOURCE_DIR "/tests/updater/https_server.py",
                                     ca.cert.string(),    ca.key.string(),
                                     (root_ / "www").string(), port_file.string()};
    fs::create_directories(root_ / "www");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    EXPECT_GT(pid_, 0);
    EXPECT_TRUE(pondrel::testing::wait_until([&] { return fs::exists(port_file); }, std::chrono::seconds(20)));
    std::ifstream(port_file) >> port_;
  }
  ~HttpsServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // A file of the site, and its behaviour files beside it.
  void put(const std::string& path, const std::string& body) { write(root_ / "www" / path, body); }
  void drop(const std::string& path) { fs::remove(root_ / "www" / path); }

 private:
  TempDir root_{"pondrel-update-www"};
  pid_t pid_ = -1;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 that refuses connections (bound, not listening),
// accepts them and never answers (listening, never accepting), or counts.
class Port {
 public:
  explicit Port(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Port() { ::close(fd_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether anybody connected (to a listening port).
  bool was_connected() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    ::close(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const std::string kManifestFile = "update/update.json";
const std::string kOffer = R"({"ver":"1.0.10","url":"https://example.invalid/get","text":"New"})";

class UpdateFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  UpdateFetch() {
    ctx_.state_file = state_dir_ / "update_state.bin";
    ctx_.settings.connect_timeout = std::chrono::seconds(5);
    ctx_.settings.total_timeout = std::chrono::seconds(10);
    ctx_.settings.ca_file = ca_->ca;
  }
  UpdateCheckOutcome check(std::vector<std::string> hosts) {
    ctx_.settings.hosts = std::move(hosts);
    return check_for_update(true, UiLanguage::English, ctx_);
  }
  // Only the curl tool is left: the built-in client fails every request.
  void builtin_fails() {
    ctx_.fetchers.builtin = [](const std::string&, const UpdateSettings&) -> Result<std::string> {
      return fail(ErrorKind::Other, "update request failed: built-in client unavailable");
    };
  }
  static std::string failure(const UpdateCheckOutcome& o) {
    const auto* f = std::get_if<CheckFailed>(&o);
    return f != nullptr ? f->text : std::string();
  }

  static TestCa* ca_;
  TempDir state_dir_{"pondrel-update-state"};
  CheckContext ctx_;
};
TestCa* UpdateFetch::ca_ = nullptr;

TEST_F(UpdateFetch, ANewerVersionIsOffered) {
  HttpsServer server(*ca_);
  server.put(kManifestFile, kOffer);
  auto got = check({server.host()});
  ASSERT_TRUE(std::holds_alternative<Available>(got)) << failure(got);
  EXPECT_EQ(std::get<Available>(got).info.version, "1.0.10");
  EXPECT_EQ(std::get<Available>(got).info.message, "New");
  EXPECT_NE(load_update_state(ctx_.state_file).last_check_ms, 0u);
}

TEST_F(UpdateFetch, APrimaryThatFailsFallsBackToTheSecondServer) {
  HttpsServer primary(*ca_), fallback(*ca_);
  primary.put(kManifestFile + ".status", "404");
  fallback.put(kManifestFile, kOffer);
  auto got = check({primary.host(), fallback.host()});
  EXPECT_TRUE(std::holds_alternative<Available>(got)) << failure(got);

  Port refusing(false);
  got = check({refusing.host(), fallback.host()});
  EXPECT_TRUE(std::holds_alternative<Available>(got)) << failure(got);
}

TEST_F(UpdateFetch, TheCurlToolTakesOverWhenTheBuiltInClientFails) {
  HttpsServer fallback(*ca_);
  fallback.put(kManifestFile, kOffer);
  Port refusing(false);
  builtin_fails();
  // Primary: built-in and tool both fail; fall-back: built-in fails, the tool reads it.
  auto got = check({refusing.host(), fallback.host()});
  EXPECT_TRUE(std::holds_alternative<Available>(got)) << failure(got);
}

TEST_F(UpdateFetch, ARedirectToPlainHttpIsRefusedByBothClients) {
  HttpsServer server(*ca_);
  Port plain(true);
  server.put(kManifestFile + ".redirect", "http://" + plain.host() + "/update/update.json");
  auto got = check({server.host()});
  EXPECT_NE(failure(got).find("update request failed: "), std::string::npos) << failure(got);
  EXPECT_NE(failure(got).find("curl fallback failed: "), std::string::npos) << failure(got);
  EXPECT_FALSE(plain.was_connected());

  // A redirect that stays on https is followed.
  server.put(kManifestFile + ".redirect", "https://" + server.host() + "/moved.json");
  server.put("moved.json", kOffer);
  got = check({server.host()});
  EXPECT_TRUE(std::holds_alternative<Available>(got)) << failure(got);
}

TEST_F(UpdateFetch, AServerThatNeverAnswersEndsWithinTheTimeout) {
  Port silent(true);
  ctx_.settings.total_timeout = std::chrono::milliseconds(600);
  for (bool tool_only : {false, true}) {
    SCOPED_TRACE(tool_only ? "curl tool" : "built-in client");
    if (tool_only) builtin_fails();
    auto start = std::chrono::steady_clock::now();
    auto got = check({silent.host()});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(std::holds_alternative<CheckFailed>(got));
    EXPECT_LT(took, std::chrono::seconds(4));
  }
  EXPECT_TRUE(silent.was_connected());
}

TEST_F(UpdateFetch, AManifestOfTenMebibytesIsReadAndOneByteMoreIsRefused) {
  // A valid manifest padded with blanks to the exact size.
  auto manifest_of = [](std::size_t size) {
    std::string m = kOffer;
    m.resize(size, ' ');
    return m;
  };
  HttpsServer server(*ca_);
  struct Case {
    const char* name;
    bool tool_only;
    bool declared_length;
    const char* refusal;  // in the failure text of the larger one
  };
  const Case cases[] = {
      {"built-in client, declared length", false, true, "update response read failed: response larger than 10485760"},
      {"built-in client, chunked", false, false, "update response read failed: response larger than 10485760"},
      {"curl tool, declared length", true, true, "curl fallback failed: curl: (63) Maximum file size exceeded"},
      {"curl tool, chunked", true, false, "curl fallback failed: curl returned a response larger than 10485760"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx_.fetchers = Fetchers{};
    if (c.tool_only) builtin_fails();
    if (c.declared_length) server.drop(kManifestFile + ".chunked");
    else server.put(kManifestFile + ".chunked", "");
    for (std::size_t size : {kMaxManifestBytes, kMaxManifestBytes + 1}) {
      server.put(kManifestFile, manifest_of(size));
      auto got = check({server.host()});
      if (size == kMaxManifestBytes) {
        EXPECT_TRUE(std::holds_alternative<Available>(got)) << failure(got).substr(0, 300);
      } else {
        EXPECT_NE(failure(got).find(c.refusal), std::string::npos) << failure(got).substr(0, 600);
      }
    }
  }
}

}  // namespace
}  // namespace pondrel::updater
