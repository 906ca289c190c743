#include "clipboard_engine/poll.hpp"

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_format.hpp"
#include "clipboard_engine/installed_counts.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kLog("pondrel::clipboard");

std::string sequence_text(std::optional<std::uint32_t> q) {
  return q ? fmt::format("Some({})", *q) : std::string("None");
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at the front and its length in bytes; nothing at a byte
// that does not start a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_front(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return std::pair<char32_t, std::size_t>{b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return std::nullopt;
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  return std::pair<char32_t, std::size_t>{c, len};
}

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
  while (auto front = decode_front(text)) {
    if (!is_unicode_white_space(front->first)) break;
    text.remove_prefix(front->second);
  }
  return text.starts_with(kScreenMarker);
}

PassResult poll_pass(ClipboardShared& shared, OutboundSender& sender, PublishState& state) {
  const auto sequence = mac::clipboard::pasteboard_change_count();
  if (shared.echo.remote_applied.exchange(false)) return PassResult::Continue;
  const auto installed = installed_change_count.load();
  if (installed != 0 && sequence && *sequence == installed) return PassResult::Continue;
  const auto installed_image = installed_image_change_count.load();
  if (installed_image != 0 && sequence && *sequence == installed_image) return PassResult::Continue;
  if (sequence && state.last_sequence && *sequence == *state.last_sequence) return PassResult::Continue;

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
            sequence_text(mac::clipboard::pasteboard_change_count()));
  PublishState state;
  for (;;) {
    sleep(kPollPeriod);
    if (poll_pass(*shared, sender, state) == PassResult::Stop) return;
  }
}

}  // namespace pondrel::clipboard_engine
