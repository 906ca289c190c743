#include "clipboard_engine/poll.hpp"

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_format.hpp"
#include "clipboard_engine/installed_counts.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/text.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kLog("pondrel::clipboard");

// --- the kinds, in the order they are tried ---------------------------------
// Copied images, image files and other files are not offered by this
// machine yet; each kind keeps its place so the order stays the one peers
// expect once they are.

std::optional<std::vector<clipboard::ImageFormat>> local_image_type_formats() { return std::nullopt; }
std::optional<std::vector<clipboard::ImageFormat>> local_image_file_formats() { return std::nullopt; }
bool local_files_present() { return false; }

std::uint64_t last_remote_hash(ClipboardShared& shared) {
  std::lock_guard lock(shared.echo.mutex);
  return shared.echo.last_remote_hash;
}

void record_sequence(PublishState& state, std::optional<std::uint32_t> sequence) {
  if (sequence) state.last_sequence = sequence;
}

}  // namespace

bool should_publish_local_change(std::uint64_t s, std::optional<std::uint32_t> q, PublishState& state,
                                 std::uint64_t r) {
  if (!q) {
    const bool publish = s != 0 && s != r && s != state.last_signature;
    if (publish) {
      state.last_signature = s;
      state.last_sequence.reset();
    }
    return publish;
  }
  if (!state.last_sequence) {
    // The first pass publishes whatever the pasteboard already holds.
    state.last_signature = s;
    state.last_sequence = q;
    return s != 0 && s != r;
  }
  if (s == 0 || s == r) {
    if (*q != *state.last_sequence) {
      state.last_signature = s;
      state.last_sequence = q;
    }
    return false;
  }
  if (*q != *state.last_sequence || s != state.last_signature) {
    state.last_signature = s;
    state.last_sequence = q;
    return true;
  }
  return false;
}

bool starts_with_screen_marker(std::string_view text) {
  return trim_white_space_start(text).starts_with(kScreenMarker);
}

PassResult poll_pass(ClipboardShared& shared, OutboundSender& sender, PublishState& state) {
  const auto sequence = mac::clipboard::pasteboard_change_count();
  if (shared.echo.remote_applied.exchange(false)) return PassResult::Continue;
  const auto installed = installed_change_count.load();
  if (installed != 0 && sequence && *sequence == installed) return PassResult::Continue;
  const auto installed_image = installed_image_change_count.load();
  if (installed_image != 0 && sequence && *sequence == installed_image) return PassResult::Continue;
  if (sequence && state.last_sequence && *sequence == *state.last_sequence) return PassResult::Continue;
  if (const auto written = shared.echo.written_text_sequence.load(); written != 0 && sequence && *sequence == written) {
    // A text the engine wrote from a peer and nothing since: what reading it
    // would find is last_remote_hash, which publishes nothing. A large text
    // is not read and hashed once more for that.
    const std::uint64_t remote = last_remote_hash(shared);
    (void)should_publish_local_change(remote, sequence, state, remote);
    return PassResult::Continue;
  }

  if (local_image_type_formats() || local_image_file_formats() || local_files_present()) return PassResult::Continue;

  // The backend stays locked to the end of the pass, so a remote text write
  // waits instead of slipping in between the read and the publication.
  auto backend = mac::clipboard::ensure_backend(*shared.backend, true);
  if (!backend) return PassResult::Continue;
  auto text = mac::clipboard::read_pasteboard_text(backend->backend);
  if (!text) {
    record_sequence(state, sequence);
    return PassResult::Continue;
  }
  if (!should_publish_local_change(clipboard::content_hash_text(*text), sequence, state, last_remote_hash(shared))) {
    record_sequence(state, sequence);
    return PassResult::Continue;
  }
  kLog.debug("Clipboard text changed, syncing");
  if (starts_with_screen_marker(*text)) return PassResult::Continue;
  if (publish_local_text(sender, shared, std::move(*text)) == TextPublish::ChannelClosed) return PassResult::Stop;
  record_sequence(state, sequence);
  return PassResult::Continue;
}

void run_clipboard_poll(std::shared_ptr<ClipboardShared> shared, OutboundSender sender, Sleep sleep) {
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  kLog.info("[clip:poll] clipboard poll starts with initial publish enabled sequence={}",
            debug_optional(mac::clipboard::pasteboard_change_count()));
  PublishState state;
  for (;;) {
    sleep(kPollPeriod);
    if (poll_pass(*shared, sender, state) == PassResult::Stop) return;
  }
}

}  // namespace pondrel::clipboard_engine
