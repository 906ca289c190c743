// The main window's handlers against real cores: the handlers write their
// command files into the folders of core A's machine (this process takes
// A's HOME and TMPDIR while a case runs), and what A (and B, its peer) do
// with them is read back from their status and their logs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "e2e/cores.hpp"
#include "gui/layout_drag.hpp"
#include "gui/layout_publish.hpp"
#include "gui/main_actions.hpp"
#include "gui/preview.hpp"
#include "gui/recording_view.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/identity.hpp"
#include "support/scoped_env.hpp"

namespace pondrel::gui {
namespace {

using e2e::Core;
using e2e::wait_until;
using namespace std::chrono_literals;

using EnvFor = ::pondrel::testing::ScopedEnv;

std::string screens_text(const core_ipc::CoreStatus& s) {
  std::string out;
  for (const auto& n : s.layout.screens)
    out += fmt::format("{} {} at {},{} {}x{}\n", screen_layout::to_string(n.id), n.device_id.value_or("-"), n.x, n.y,
                       n.width, n.height);
  return out;
}

class HandlersOnRealCores : public ::testing::Test {
 protected:
  void SetUp() override {
    // The input-device switches show only while the stored sharing choice
    // is on; A's GUI has stored it so.
    auto config = config::load_app_config(a_.m.app_data() / "app_config.bin");
    ASSERT_TRUE(config);
    config->sharing_enabled = true;
    ASSERT_TRUE(config::save_app_config(a_.m.app_data() / "app_config.bin", *config));
    a_.own_ports();
    b_.own_ports();
    ASSERT_NO_FATAL_FAILURE(e2e::start_all({&a_, &b_}));
    home_.emplace("HOME", a_.m.home.string());
    tmp_.emplace("TMPDIR", a_.m.tmp.string());

    state_.emplace(new_gui_state(*config, false));
    view_.set_flag(MainFlag::stored_sharing_enabled, config->sharing_enabled);
    deps_.view = &view_;
    deps_.state = &*state_;
    deps_.core = &core_;
    deps_.save_settings = [this](SharedGuiState& state, const std::string& name, const std::string& password) {
      CoreKeeper keeper = default_core_keeper(&core_);
      keeper.in_background = [](std::function<void()> work) { work(); };
      keeper.ensure = [](std::int64_t) -> Result<CoreStartOutcome> {
        ADD_FAILURE() << "the running core was taken as not healthy";
        return fail(ErrorKind::Other, "not here");
      };
      save_settings(state, name, password, keeper);
    };
  }
  void TearDown() override {
    home_.reset();
    tmp_.reset();
    EXPECT_TRUE(e2e::stop_all({&a_, &b_}));
  }
  // The GUI's copy of A's status, as the status refresh keeps it.
  void take_status() {
    ASSERT_TRUE(wait_until([&] { return a_.status().has_value(); }));
    state_->lock()->status = a_.status();
  }
  bool a_shares(bool on) {
    return wait_until([&] {
      auto s = a_.status();
      return s && s->sharing_enabled == on;
    });
  }

  Core a_{"dev-a", "desk", "pw"};
  Core b_{"dev-b", "desk", "pw"};
  std::optional<EnvFor> home_, tmp_;
  testing::RecordingView view_;
  std::optional<SharedGuiState> state_;
  CoreLine core_;
  MainActionDeps deps_;
};

TEST_F(HandlersOnRealCores, SharingOffOnAndQuitLeavesTheCoreRunningWithSharingOff) {
  set_sharing(deps_, true);
  EXPECT_TRUE(a_shares(true)) << a_.log();
  toggle_sharing(deps_);
  EXPECT_TRUE(a_shares(false)) << a_.log();
  toggle_sharing(deps_);
  EXPECT_TRUE(a_shares(true)) << a_.log();
  EXPECT_EQ(view_.text(MainText::status_text_text), "Running");

  int quits = 0;
  deps_.quit_event_loop = [&] { ++quits; };
  deps_.view = nullptr;  // the window may already be gone
  quit_app(deps_);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(a_shares(false)) << a_.log();
  EXPECT_TRUE(a_.p.running());
}

TEST_F(HandlersOnRealCores, ManualConnectReachesThePeerAndFollowsTheAddressRules) {
  on_manual_connect(deps_, fmt::format(" 127.0.0.1:{} ", b_.port));
  EXPECT_EQ(view_.text(MainText::status_text_text), fmt::format("Connecting to 127.0.0.1:{}", b_.port));
  EXPECT_TRUE(wait_until([&] { return b_.authenticated() && a_.sees(b_); })) << a_.log() << b_.log();

  // Without a port the default one is taken; IPv6 gets its brackets. A
  // core listens on IPv4 only, so these are checked as the core took them.
  struct Case {
    std::string text;
    std::string requested;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:19877"},
      {"::1", "[::1]:19877"},
      {"[::1]", "[::1]:19877"},
      {fmt::format("[::1]:{}", b_.port), fmt::format("[::1]:{}", b_.port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string line = "[core:ipc] manual connect requested: " + c.requested;
    const std::size_t before = a_.count(line);
    on_manual_connect(deps_, c.text);
    EXPECT_EQ(view_.text(MainText::status_text_text), "Connecting to " + c.requested);
    EXPECT_TRUE(wait_until([&] { return a_.count(line) > before; })) << a_.log();
  }
}

TEST_F(HandlersOnRealCores, SettingsScreenshotAndInputDeviceReachTheCore) {
  settings_save_requested(deps_, "desk2", "pw2");
  EXPECT_TRUE(wait_until([&] { return a_.count("[core:ipc] settings updated share_name_configured=true") > 0; }))
      << a_.log();
  EXPECT_TRUE(wait_until([&] {
    auto stored = config::load_app_config(a_.m.app_data() / "app_config.bin");
    return stored && stored->share_name == "desk2" && stored->password == "pw2";
  }));

  ASSERT_NO_FATAL_FAILURE(take_status());
  std::string local_key;
  for (const auto& node : state_->lock()->status->layout.screens)
    if (node.id.is_local()) local_key = screen_layout::identity_key(node);
  ASSERT_FALSE(local_key.empty());
  request_screenshot(deps_, local_key);
  EXPECT_TRUE(wait_until([&] { return a_.count("[core:ipc] local screenshot requested request=") > 0; })) << a_.log();

  toggle_input_device_sharing(deps_, "dev-a", "kb-1", false);
  EXPECT_TRUE(wait_until([&] {
    return a_.count("[core:ipc] input sharing change owner=dev-a input=kb-1 shared=false") > 0;
  })) << a_.log();
  view_.set_flag(MainFlag::stored_sharing_enabled, false);
  toggle_input_device_sharing(deps_, "dev-a", "kb-1", true);
  // A later command as a barrier: the core takes command files in order.
  const std::size_t switches = a_.count("[core:ipc] sharing state requested: enabled=true");
  set_sharing(deps_, true);
  ASSERT_TRUE(wait_until([&] { return a_.count("[core:ipc] sharing state requested: enabled=true") > switches; }));
  EXPECT_EQ(a_.count("input=kb-1 shared=true"), 0u) << "hidden switches send nothing";
}

TEST_F(HandlersOnRealCores, ADraggedLayoutReachesTheCoreAndItsPeer) {
  on_manual_connect(deps_, fmt::format("127.0.0.1:{}", b_.port));
  ASSERT_TRUE(wait_until([&] { return a_.sees(b_) && b_.sees(a_); })) << a_.log() << b_.log();

  LayoutEditorDeps editor;
  editor.view = &view_;
  editor.state = &*state_;
  editor.core = &core_;
  // B goes under A, whichever side it stood on.
  auto drag_b_under_a = [&] {
    take_status();
    const auto layout = state_->lock()->status->layout;
    auto b_screen = a_.screen_of(b_.device_id);
    if (!b_screen) return;
    const auto local = *std::find_if(layout.screens.begin(), layout.screens.end(),
                                     [](const auto& n) { return n.id.is_local(); });
    const PreviewTransform t = layout_preview_geometry(layout.screens, localized_texts(UiLanguage::English));
    const std::string key = screen_layout::identity_key(*b_screen);
    tile_drag_started(editor, key);
    tile_drag_finished(editor, key, static_cast<float>(local.x - b_screen->x) * t.zoom,
                       static_cast<float>(local.y + 1080 - b_screen->y) * t.zoom);
  };
  // A shows B under it, and B shows A above it in its own terms.
  auto agreed = [&] {
    auto a_local = a_.screen_of(a_.device_id), b_on_a = a_.screen_of(b_.device_id);
    auto a_on_b = b_.screen_of(a_.device_id), b_local = b_.screen_of(b_.device_id);
    return a_local && b_on_a && a_on_b && b_local && b_on_a->y - a_local->y == 1080 && b_on_a->x == a_local->x &&
           b_local->y - a_on_b->y == 1080 && b_local->x == a_on_b->x;
  };
  // The greeting layouts of a fresh link may still land over an early
  // edit (as they would over a user's), so the drag is repeated until the
  // arrangement holds for a second.
  bool held = false;
  for (int attempt = 0; attempt < 5 && !held; ++attempt) {
    drag_b_under_a();
    EXPECT_TRUE(std::filesystem::exists(a_.m.app_data() / "screen_layout.bin"));
    held = wait_until(agreed, 3s) && !wait_until([&] { return !agreed(); }, 1s);
  }
  EXPECT_TRUE(held) << "A:\n" << screens_text(*a_.status()) << "B:\n" << screens_text(*b_.status()) << a_.log();
  EXPECT_GE(a_.count("[core:ipc] applying GUI screen layout"), 1u);
}

}  // namespace
}  // namespace pondrel::gui
