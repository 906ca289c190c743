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

// The newest peer content as the poll weighs a copy against it.
struct Remote {
  std::uint64_t hash = 0;     // last_remote_hash
  std::uint64_t applied = 0;  // its number
};

Remote remote_content(ClipboardShared& shared) {
  std::lock_guard lock(shared.echo.mutex);
  return {shared.echo.last_remote_hash, shared.echo.applied};
}

// Whether the peer's content came after this machine's last publication;
// if not, the desks hold what this machine published, and a copy of the
// peer's older content is new to them.
bool newer_than_publication(const Remote& remote, const PublishState& state) {
  return remote.applied != state.remote_at_publish;
}

// The hash a copy is weighed against: the peer content's while it is the
// newest, else none.
std::uint64_t echo_hash(const Remote& remote, const PublishState& state) {
  return newer_than_publication(remote, state) ? remote.hash : 0;
}

void record_sequence(PublishState& state, std::optional<std::uint32_t> sequence) {
  if (sequence) state.last_sequence = sequence;
}

struct LocalImage {
  std::vector<clipboard::ImageFormat> formats;
  std::uint64_t signature = 0;
  bool on_pasteboard = false;  // else copied image files
};

// The image itself, by the bytes of its first format the pasteboard gives;
// by its formats alone when none can be read (as an offer of them would find
// nothing to send either).
std::uint64_t pasteboard_image_signature(const std::vector<clipboard::ImageFormat>& formats) {
  for (const auto format : formats)
    for (const auto type : clipboard::image_type_names(format)) {
      auto data = mac::clipboard::pasteboard_data_for_type(type);
      if (data && *data) return clipboard::content_hash_image_data(format, **data);
    }
  return clipboard::content_hash_image_offer(formats);
}

// Copied images first: an image on the pasteboard, then copied image files
// (a copied image file is offered as an image, not as a file). A pasteboard
// that cannot be asked for types is not searched for image files either.
std::optional<LocalImage> local_image() {
  auto on_pasteboard = pasteboard_image_formats();
  if (!on_pasteboard) return std::nullopt;
  if (!on_pasteboard->empty()) {
    const auto signature = pasteboard_image_signature(*on_pasteboard);
    return LocalImage{std::move(*on_pasteboard), signature, true};
  }
  auto copied = mac::clipboard::pasteboard_file_paths();
  if (!copied) return std::nullopt;
  auto from_files = copied_image_file_formats(copied->paths);
  if (from_files.empty()) return std::nullopt;
  const auto signature = clipboard::content_hash_image_files(from_files, copied->paths);
  return LocalImage{std::move(from_files), signature, false};
}

void offer_image(ClipboardShared& shared, OutboundSender& sender, PublishState& state, LocalImage image,
                 std::optional<std::uint32_t> sequence) {
  const Remote remote = remote_content(shared);
  std::uint64_t echo = echo_hash(remote, state);
  // The user copied the very image a peer sent, and that image is still
  // the newest peer content: it is the peer's.
  if (image.on_pasteboard && newer_than_publication(remote, state))
    if (const auto received = shared.installs->received_image.remembered_as(image.signature);
        received && *received == remote.applied)
      echo = image.signature;
  if (!should_publish_local_change(image.signature, sequence, state, echo)) return;
  ++shared.content_generation;
  state.remote_at_publish = remote.applied;
  publish_local_image_offer(sender, shared, std::move(image.formats), sequence);
}

void offer_files(ClipboardShared& shared, OutboundSender& sender, PublishState& state,
                 const mac::clipboard::LocalFilePaths& copied, std::optional<std::uint32_t> sequence) {
  const auto signature = clipboard::file_list_signature(copied.paths, copied.cut);
  const Remote remote = remote_content(shared);
  if (!should_publish_local_change(signature, sequence, state, echo_hash(remote, state))) return;
  ++shared.content_generation;
  kPollLog.info("[clip:offer] local file clipboard changed files={} hash={} sequence={}", copied.paths.size(), signature,
            debug_optional(sequence));
  if (publish_local_file_offer(sender, shared, copied.paths, copied.cut) == FileOfferResult::Published)
    state.remote_at_publish = remote.applied;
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
  // The pasteboard stands where this process's own write left it (a peer's
  // text, image or files, or a write of one cut short): it holds no copy of
  // the user's, whatever its content hashes to. A large text is not read
  // and hashed once more for that.
  const auto own_write = [&] {
    if (!sequence) return false;
    const auto text = shared.echo.written_text_sequence.load();
    const auto any = shared.installs->last_look.written();
    if ((text == 0 || *sequence != text) && (!any || *sequence != *any)) return false;
    const std::uint64_t remote = last_remote_hash(shared);
    (void)should_publish_local_change(remote, sequence, state, remote);
    return true;
  };
  if (own_write()) return done();

  if (auto image = local_image()) {
    offer_image(shared, sender, state, std::move(*image), sequence);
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
  if (own_write()) return done();
  auto text = mac::clipboard::read_pasteboard_text(backend->backend);
  if (!text) {
    record_sequence(state, sequence);
    return done();
  }
  const Remote remote = remote_content(shared);
  if (!should_publish_local_change(clipboard::content_hash_text(*text), sequence, state, echo_hash(remote, state))) {
    record_sequence(state, sequence);
    return done();
  }
  kPollLog.debug("Clipboard text changed, syncing");
  if (starts_with_screen_marker(*text)) return done();
  ++shared.content_generation;
  state.remote_at_publish = remote.applied;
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
