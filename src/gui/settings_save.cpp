#include "gui/settings_save.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "common/paths.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kSettingsSaveLog("pondrel::gui_app");

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<void> save_app_config(config::AppConfig& config) {
  auto stored = config::save_app_config(paths::config_file_path("app_config.bin"), config);
  if (!stored) return unexpected(stored.error());
  config.device_id = std::move(*stored);
  return {};
}

CoreKeeper default_core_keeper(CoreLine* core) {
  CoreKeeper k;
  k.core = core;
  k.healthy = [] { return core_socket_alive() && core_status_fresh(system_clock()); };
  k.ensure = [core](std::int64_t keep_from) {
    CoreStartContext ctx;
    ctx.keep_commands_from_ms = keep_from;
    ctx.core = core;
    return ensure_core_running(ctx);
  };
  k.in_background = [](std::function<void()> work) {
    try {
      std::thread([work = std::move(work)] {
        ::pthread_setname_np(::pthread_self(), "pondrel-core-ch");
        work();
      }).detach();
    } catch (const std::system_error& e) {
      kSettingsSaveLog.warn("[gui:app] failed to restart core after settings save: {}", e.what());
    }
  };
  return k;
}

void save_settings(SharedGuiState& state, const std::string& share_name, const std::string& password,
                   const CoreKeeper& keeper) {
  config::AppConfig saved;
  {
    auto s = state.lock();
    if (s->config.share_name == share_name && s->config.password == password) return;
    s->config.share_name = share_name;
    s->config.password = password;
    saved = s->config;
  }
  if (auto r = keeper.save(saved); !r) kSettingsSaveLog.warn("[gui:app] failed to save settings: {}", r.error().text);
  else state.lock()->config.device_id = saved.device_id;
  // Taken before the command is written, so a core restarted for it keeps it.
  const std::int64_t written_from = wall_ms();
  if (auto r = send_over(keeper.core, core_ipc::UpdateSettings{share_name, password}); !r)
    kSettingsSaveLog.warn("[gui:app] failed to send settings to core: {}", r.error().text);
  keeper.in_background([keeper, written_from] {
    if (keeper.healthy()) return;
    if (auto r = keeper.ensure(written_from); !r)
      kSettingsSaveLog.warn("[gui:app] failed to restart core after settings save: {}", r.error().text);
  });
}

}  // namespace pondrel::gui
