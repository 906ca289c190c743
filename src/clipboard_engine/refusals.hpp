#pragma once
// A request for a text or an image that its source will not serve (an
// offer it no longer holds, an image no longer on its pasteboard, a format
// it cannot give, no room for another send) is refused in so many words,
// so the paste or the fetch that waits for it ends at once instead of after
// its time-outs and retries.
//
// The refusal is the one cancel the protocol has: ClipFilesCancel, with the
// refused request's offer id where a batch id goes and its transfer id. A
// core that knows refusals takes it for one when it names a text or image
// request of its own and comes from the peer that request was asked of
// (another peer that learnt the ids refuses nothing); an earlier core takes
// it for the cancel of a batch it does not hold, which changes nothing there
// (offer and batch ids of one source come from one counter), and its paste
// times out as before. File requests are not refused this way: there the
// same message already means "stop sending this batch", and an earlier core
// would drop the batch's other transfers with it.
#include <cstdint>

#include "clipboard_engine/peer_id.hpp"
#include "clipboard_engine/shared.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

// Tells the requester; `answer` answers it. Never waits for room: a
// refusal that finds the channel full is left to the requester's time-out.
void refuse_request(OutboundSender& answer, std::uint64_t offer_id, std::uint64_t transfer_id);

// On the requesting side, for a ClipFilesCancel from `from`: true when it
// refuses a text or image request of this machine's, which then fails at
// once (a paste waiting for the image is told so).
bool take_refusal(ClipboardShared& shared, const wire::ClipFilesCancel& cancel, const PeerId& from);

}  // namespace pondrel::clipboard_engine
