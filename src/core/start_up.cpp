#include "core/start_up.hpp"

#include <tuple>

#include "clipboard_engine/screenshot_offer.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "config/input_devices.hpp"
#include "config/layout_file.hpp"
#include "config/state_file.hpp"
#include "config/ui_language.hpp"
#include "core/input_side.hpp"
#include "core/layout_steps.hpp"
#include "screen_layout/screen_cap.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/start_layout.hpp"

namespace pondrel::core {

namespace {

// Tells whether anything asked for randomness, which here means a new
// device id was made.
class NotingRandom final : public RandomSource {
 public:
  explicit NotingRandom(RandomSource& inner) : inner_(inner) {}
  void fill(std::span<std::uint8_t> out) override {
    used = true;
    inner_.fill(out);
  }
  bool used = false;

 private:
  RandomSource& inner_;
};

// A state file's content for this run: nothing (defaults) when there is
// none or it can't be used; an unusable one is set aside, and kept tells
// that it had to stay where it is.
template <class T>
std::optional<T> usable_or_set_aside(Result<std::optional<T>> read, const fs::path& path, const Clock& clock,
                                     bool* kept = nullptr) {
  if (read) return std::move(*read);
  bool moved = config::set_aside_unusable_state_file(path, read.error(), clock.unix_millis());
  if (kept) *kept = !moved;
  return std::nullopt;
}

const log::Logger kStartUpLog("pondrel::core");

}  // namespace

void remove_left_over_temp_files(const StartInputs& in) {
  if (std::size_t removed = remove_stale_temp_files(in.paths.temp_file_folders(), in.process_lookup); removed > 0)
    kStartUpLog.info("[core] removed temporary files of interrupted writes count={}", removed);
}

StartInputs start_inputs_from_machine() {
  StartInputs in;
  in.paths = CorePaths::from_home();
  in.machine_name = mac::machine::local_machine_name();
  in.screen_size = mac::machine::local_screen_size();
  in.system_language = [] { return config::ui_language_from_preferred(mac::machine::preferred_languages()); };
  return in;
}

config::AppConfig load_start_settings(const StartInputs& in, const Clock& clock) {
  NotingRandom random(*in.random);
  bool kept = false;
  auto loaded =
      usable_or_set_aside(config::read_app_config(in.paths.app_config, random), in.paths.app_config, clock, &kept);
  config::AppConfig settings =
      loaded ? std::move(*loaded)
             : config::default_app_config(in.system_language ? in.system_language() : config::UiLanguage::English,
                                          random);
  config::repair_app_config(settings, random);
  // A failed save leaves the id to this run; the next start tries again. A
  // file that had to stay is the user's, not to be replaced by defaults. An
  // id the GUI stored since the read above is the one this run takes.
  if (random.used && !kept) {
    if (auto stored = config::save_app_config(in.paths.app_config, settings)) settings.device_id = std::move(*stored);
  }
  return settings;
}

screen_layout::ScreenLayout load_start_layout(const StartInputs& in, const std::string& device_id,
                                              const Clock& clock) {
  const ScreenSize size = in.screen_size;
  std::optional<screen_layout::ScreenLayout> stored;
  if (in.paths.screen_layout)
    stored = usable_or_set_aside(config::read_screen_layout(in.paths.screen_layout), *in.paths.screen_layout, clock);
  screen_layout::ScreenLayout layout =
      stored ? std::move(*stored) : screen_layout::default_screen_layout(size.width, size.height, clock);
  screen_layout::cap_layout(layout, "stored");
  screen_layout::prepare_start_layout(layout, size.width, size.height, in.machine_name, device_id, clock);
  (void)config::save_screen_layout(in.paths.screen_layout, layout);
  return layout;
}

Result<void> take_parked_receivers(CoreState& state) {
  auto events = state.net->parked_events.take();
  if (!events) return fail(ErrorKind::Other, "internal error: core event channel missing");
  state.events = std::move(*events);
  return {};
}

Result<CoreState> build_core_state(const StartInputs& in, const Clock& clock) {
  CoreState s(clock);
  // The routes' count of dropped lines runs on the core's clock, as the tick
  // that writes its summaries does.
  s.clipboard_side.routes = std::make_shared<clipboard_traffic::SharedReplyRoutes>(clock);
  s.paths = in.paths;
  remove_left_over_temp_files(in);
  s.config = load_start_settings(in, clock);
  s.machine_name = in.machine_name;
  s.screen_size = in.screen_size;

  s.layout = load_start_layout(in, s.config.device_id, clock);
  s.agreed_arrangement = screen_layout::arrangement_of(s.layout);
  s.sharing_enabled = false;
  publish_layout(s);

  if (in.paths.input_devices)
    s.unshared_devices = usable_or_set_aside(config::read_unshared_input_devices(in.paths.input_devices),
                                             *in.paths.input_devices, clock)
                             .value_or(config::UnsharedInputDevices{});
  s.local_devices = list_local_input_devices(s);
  // The GUI owns this file; the core only says that it can't use it.
  if (auto credentials = config::read_peer_credentials(in.paths.peer_credentials); !credentials)
    config::report_unusable_read_only_file(in.paths.peer_credentials, credentials.error());
  refresh_known_peers(s);

  std::optional<std::string> password;
  if (!s.config.password.empty()) password = s.config.password;
  auto credentials = std::make_shared<crypto::ShareCredentialsStore>(
      crypto::ShareCredentials::make(std::string(trim_white_space(s.config.share_name)), password));
  peer_link::CoreChannels channels;
  channels.incoming = make_incoming_dispatch(s);
  std::tie(channels.event_sender, channels.event_receiver) =
      channel::make_channel<peer_link::CoreEvent>(peer_link::kCoreEventCapacity);
  s.net = std::make_shared<peer_link::NetState>(s.config.device_id, s.machine_name, std::move(channels),
                                          std::move(credentials), s.clipboard_stop,
                                          peer_link::first_origin_seq(screen_layout::now_ms(clock)));
  s.net->stall = std::make_shared<StallWatch>(clock);
  s.core_running->store(true);
  s.start_local_screenshot = [clipboard = s.clipboard_side.shared,
                              places = std::make_shared<clipboard_engine::ScreenshotCaptures>()](
                                 std::uint64_t request_id, clipboard_engine::ScreenshotRequester who) {
    clipboard_engine::spawn_screenshot_capture(clipboard, places, request_id, who);
  };

  s.permission_notices = input_permission_notices(s.config.language);

  if (auto r = take_parked_receivers(s); !r) return unexpected(r.error());
  return s;
}

}  // namespace pondrel::core
