#pragma once
// One message on its way from the clipboard to the outbound router. An
// answer to one peer's request (a stream's start, data and end, a batch's
// end, a refusal) names that peer: two peers may ask under one transfer id,
// and each must get its own answer, which a route found by the id alone
// cannot tell apart. Offers and requests name nobody: the router finds
// their way by their ids.
#include <optional>
#include <utility>

#include "clipboard_engine/peer_id.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

struct Outgoing {
  wire::Message message;
  std::optional<PeerId> to;
};

}  // namespace pondrel::clipboard_engine
