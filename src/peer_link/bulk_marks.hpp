#pragma once
// Which clipboard messages belong on a peer's bulk channel: transfers of
// more than 512 KiB, known by their size or by the marks their offer or
// start left in the peer's entry.
#include <cstdint>

#include "peer_link/peer_table.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

// A transfer of more than this many bytes takes the bulk channel.
inline constexpr std::uint64_t kBulkTransferThreshold = 0x80000;

// Whether the message belongs on the peer's bulk channel; no side effects.
// An envelope is judged by its payload.
bool wants_bulk_channel(const PeerEntry& entry, const wire::Message& m);

// Whether sending the message should first open a bulk channel: requests
// for marked transfers on a connection this core dialled (the answer will
// want the channel), and whatever wants_bulk_channel says.
bool asks_for_bulk_channel(const PeerEntry& entry, const wire::Message& m);

// The kinds a bulk channel carries: clipboard messages, never enveloped.
bool is_clipboard_message(const wire::Message& m);

// Forgets the transfer mark of the message's text, file or image id, so the
// rest of that transfer follows it on the primary connection.
void unmark_bulk_transfer(PeerEntry& entry, const wire::Message& m);

}  // namespace pondrel::peer_link
