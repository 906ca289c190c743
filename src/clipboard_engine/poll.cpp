#include "clipboard_engine/poll.hpp"

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_format.hpp"
#include "clipboard_engine/local_offers.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/text.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kPollLog("pondrel::clipboard");

std::uint64_t last_remote_hash(ClipboardShared& shared) {
  std::lock_guard lock(shared.echo.mutex);
  return shared.echo.last_remote_hash;
}

void record_sequence(PublishState& state, std::optional<std::uint32_t> sequence) {
  if (sequence) state.last_sequence = sequence;
}

// Copied images first: an image on the pasteboard, then copied image files
// (a copied image file is offered as an image, not as a file). A pasteboard
// that cannot be asked for types is not searched for image files either.
std::optional<std::vector<clipboard::ImageFormat>> local_image_formats() {
  auto on_pasteboard = pasteboard_image_formats();
  if (!on_pasteboard) return std::nullopt;
  if (!on_pasteboard->empty()) return std::move(*on_pasteboard);
  auto copied = mac::clipboard::pasteboard_file_paths();
  if (!copied) return std::nullopt;
  auto from_files = copied_image_file_formats(copied->paths);
  if (from_files.empty()) return std::nullopt;
  return from_files;
}

void offer_image(ClipboardShared& shared, OutboundSender& sender, PublishState& state,
                 std::vector<clipboard::ImageFormat> formats, std::optional<std::uint32_t> sequence) {
  if (!should_publish_local_change(clipboard::content_hash_image_offer(formats), sequence, state,
                                   last_remote_hash(shared)))
    return;
  ++shared.content_generation;
  publish_local_image_offer(sender, shared, std::move(formats), sequence);
}

void offer_files(ClipboardShared& shared, OutboundSender& sender, PublishState& state,
                 const mac::clipboard::LocalFilePaths& copied, std::optional<std::uint32_t> sequence) {
  const auto signature = clipboard::file_list_signature(copied.paths, copied.cut);
  if (!should_publish_local_change(signature, sequence, state, last_remote_hash(shared))) return;
  ++shared.content_generation;
  kPollLog.info("[clip:offer] local file clipboard changed files={} hash={} sequence={}", copied.paths.size(), signature,
            debug_optional(sequence));
  publish_local_file_offer(sender, shared, copied.paths, copied.cut);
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

namespace {

// The pass has taken in what the pasteboard held at `sequence`: from now on
// a peer's content may replace it. What the pass published counts as newer
// content already (content_generation), so a large text that ends while the
// pass publishes is held back by the one or the other.
PassResult look_done(ClipboardShared& shared, std::int64_t began, std::optional<std::uint32_t> sequence,
                     PassResult result = PassResult::Continue) {
  if (sequence) shared.installs->last_look.looked(began, *sequence);
  return result;
}

}  // namespace

PassResult poll_pass(ClipboardShared& shared, OutboundSender& sender, PublishState& state) {
  const std::int64_t began = shared.installs->last_look.now();
  const auto sequence = mac::clipboard::pasteboard_change_count();
  // The engine has just written: this pass does not look, and what the user
  // copied after that write stays unseen until the next.
  if (shared.echo.remote_applied.exchange(false)) return PassResult::Continue;
  const auto done = [&](PassResult result = PassResult::Continue) { return look_done(shared, began, sequence, result); };
  const auto installed = shared.installs->change_count.load();
  if (installed != 0 && sequence && *sequence == installed) return done();
  const auto installed_image = shared.installs->image_change_count.load();
  if (installed_image != 0 && sequence && *sequence == installed_image) return done();
  if (sequence && state.last_sequence && *sequence == *state.last_sequence) return done();
  // A text the engine wrote from a peer and nothing since: what reading it
  // would find is last_remote_hash, which publishes nothing. A large text
  // is not read and hashed once more for that.
  const auto written_text = [&] {
    const auto written = shared.echo.written_text_sequence.load();
    if (written == 0 || !sequence || *sequence != written) return false;
    const std::uint64_t remote = last_remote_hash(shared);
    (void)should_publish_local_change(remote, sequence, state, remote);
    return true;
  };
  if (written_text()) return done();

  if (auto formats = local_image_formats()) {
    offer_image(shared, sender, state, std::move(*formats), sequence);
    return done();
  }
  if (auto copied = mac::clipboard::pasteboard_file_paths()) {
    offer_files(shared, sender, state, *copied, sequence);
    return done();
  }

  // The backend stays locked to the end of the pass, so a remote text write
  // waits instead of slipping in between the read and the publication.
  auto backend = mac::clipboard::ensure_backend(*shared.backend, true);
  if (!backend) return PassResult::Continue;
  // The count moves as a write starts: this pass may have read it while the
  // engine was still writing a peer's text, which it records under the
  // backend lock. Read now, the text could be taken for the user's (another
  // peer's content may have been announced since, and last_remote_hash be
  // that content's).
  if (written_text()) return done();
  auto text = mac::clipboard::read_pasteboard_text(backend->backend);
  if (!text) {
    record_sequence(state, sequence);
    return done();
  }
  if (!should_publish_local_change(clipboard::content_hash_text(*text), sequence, state, last_remote_hash(shared))) {
    record_sequence(state, sequence);
    return done();
  }
  kPollLog.debug("Clipboard text changed, syncing");
  if (starts_with_screen_marker(*text)) return done();
  ++shared.content_generation;
  if (publish_local_text(sender, shared, std::move(*text)) == TextPublish::ChannelClosed) return PassResult::Stop;
  record_sequence(state, sequence);
  return done();
}

void run_clipboard_poll(std::shared_ptr<ClipboardShared> shared, OutboundSender sender, Sleep sleep) {
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  // From here on this machine watches the pasteboard: what the user copies
  // from now on is not replaced unseen by a peer's content.
  const std::int64_t began = shared->installs->last_look.now();
  const auto sequence = mac::clipboard::pasteboard_change_count();
  kPollLog.info("[clip:poll] clipboard poll starts with initial publish enabled sequence={}", debug_optional(sequence));
  look_done(*shared, began, sequence);
  PublishState state;
  for (;;) {
    sleep(kPollPeriod);
    if (poll_pass(*shared, sender, state) == PassResult::Stop) return;
  }
}

}  // namespace pondrel::clipboard_engine
