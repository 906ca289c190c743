#include "clipboard_engine/refusals.hpp"

#include <mutex>

#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kRefusalsLog("pondrel::clipboard");

bool refuses_text(ClipboardShared& shared, const wire::ClipFilesCancel& m, const PeerId& from) {
  TextRequest refused;
  {
    std::lock_guard lock(shared.text_requests.mutex);
    auto it = shared.text_requests.map.find(m.transfer_id);
    if (it == shared.text_requests.map.end() || it->second.offer_id != m.batch_id || !same_link(it->second.peer, from))
      return false;
    refused = it->second;
    shared.text_requests.map.erase(it);
  }
  note_ended_text_request(shared, m.transfer_id, refused, TextRequestEnd::GivenUp);
  {
    // A stream already begun is the offerer's answer after all: it goes too.
    std::lock_guard lock(shared.text_streams.mutex);
    shared.text_streams.map.erase(m.transfer_id);
  }
  kRefusalsLog.warn("[clip:text] failed offer={} transfer={} reason=refused by its offerer", m.batch_id,
                    m.transfer_id);
  return true;
}

bool refuses_image(ClipboardShared& shared, const wire::ClipFilesCancel& m, const PeerId& from) {
  {
    std::lock_guard lock(shared.image_requests->mutex);
    auto it = shared.image_requests->map.find(m.transfer_id);
    if (it == shared.image_requests->map.end() || it->second.offer_id != m.batch_id ||
        !same_link(it->second.peer, from))
      return false;
    shared.image_requests->map.erase(it);
  }
  SharedStream stream;
  {
    std::lock_guard lock(shared.image_streams->mutex);
    auto node = shared.image_streams->map.extract(m.transfer_id);
    if (!node.empty()) stream = std::move(node.mapped());
  }
  if (stream) fail_file_stream(*stream, StreamFailure::Refused);
  kRefusalsLog.warn("[clip:image] failed offer={} transfer={} reason=refused by its offerer", m.batch_id,
                    m.transfer_id);
  return true;
}

}  // namespace

void refuse_request(OutboundSender& answer, std::uint64_t offer_id, std::uint64_t transfer_id) {
  (void)answer.try_send(wire::ClipFilesCancel{offer_id, transfer_id});
}

bool take_refusal(ClipboardShared& shared, const wire::ClipFilesCancel& m, const PeerId& from) {
  return refuses_text(shared, m, from) || refuses_image(shared, m, from);
}

}  // namespace pondrel::clipboard_engine
