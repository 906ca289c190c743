#pragma once
// Which clipboard messages belong on a peer's bulk channel: transfers of
// more than 512 KiB, known by their size or by the marks their offer or
// start left in the peer's entry.
#include <cstdint>

#include "net/message.hpp"
#include "net/peer_table.hpp"

namespace pondrel::net {

// A transfer of more than this many bytes takes the bulk channel.
inline constexpr std::uint64_t kBulkTransferThreshold = 0x80000;

// Whether the message belongs on the peer's bulk channel; no side effects.
// An envelope is judged by its payload.
bool wants_bulk_channel(const PeerEntry& entry, const Message& m);

// Whether sending the message should first open a bulk channel: requests
// for marked transfers on a connection this core dialled (the answer will
// want the channel), and whatever wants_bulk_channel says.
bool asks_for_bulk_channel(const PeerEntry& entry, const Message& m);

// The kinds a bulk channel carries: clipboard messages, never enveloped.
bool is_clipboard_message(const Message& m);

// Forgets the transfer mark of the message's text, file or image id, so the
// rest of that transfer follows it on the primary connection.
void unmark_bulk_transfer(PeerEntry& entry, const Message& m);

}  // namespace pondrel::net
