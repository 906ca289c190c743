#pragma once
// The frame link over an asio TCP socket: the hello exchange, and one frame
// read or written at a time. Callers bound each operation by their own
// time-outs; one task may read while another writes on the same socket.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "wire/frame.hpp"

namespace pondrel::peer_link {

// A connection error as our error value; the end of the stream is "early eof".
Error connection_error(const std::error_code& ec);

// Writes the local hello, then reads until the peer's 12 bytes are in;
// anything that arrived behind them stays for the first frame. Neither side
// waits for the other before writing, so two dialling cores cannot deadlock.
asio::awaitable<Result<wire::FrameLink>> exchange_frame_hello(asio::ip::tcp::socket& socket,
                                                        RandomSource& random);

// Writes one frame completely.
asio::awaitable<Result<void>> write_encrypted_frame(asio::ip::tcp::socket& socket, wire::FrameWriter& writer,
                                                    const crypto::Key& key, const wire::Message& m);

// What one gathered write put on the socket: the figures of each frame
// that went out whole, in order, and the error that stopped the rest (a
// frame that could not be sealed, or the socket's).
struct FramesWritten {
  std::vector<wire::FrameInfo> frames;
  std::optional<Error> error;
};

// Seals the messages back to back into `bytes` (reused between calls) and
// writes them with one write: a run of chunks costs one system call
// instead of one per frame. Frames cut off by an error are reported as not
// written, so the caller can send them again elsewhere.
asio::awaitable<FramesWritten> write_encrypted_frames(asio::ip::tcp::socket& socket, wire::FrameWriter& writer,
                                                      const crypto::Key& key, std::span<const wire::Message> messages,
                                                      std::vector<std::uint8_t>& bytes);

// Roughly what a message adds to a gathered write: its data, if it carries
// any. Bounds how much one write holds.
std::size_t gathered_size(const wire::Message& m);

// The end of a link whose reader refused its stream, with what it threw
// away: the one line a connection closed for bad frames leaves in the log.
Error bad_frames_error(const wire::FrameDiscards& discards);

inline constexpr std::size_t kFrameReadStep = 64 * 1024;
// What a connection's reader takes per socket read when a run of 16 KiB
// chunks may arrive: a quarter of the reads (each a system call) it would
// take at the small step.
inline constexpr std::size_t kBulkFrameReadStep = 256 * 1024;

// Reads, `step` bytes at most at a time, until a frame opens and decodes; a
// stream the reader refuses ends the read with bad_frames_error.
asio::awaitable<Result<wire::Message>> read_encrypted_frame(asio::ip::tcp::socket& socket, wire::FrameReader& reader,
                                                            const crypto::Key& key,
                                                            std::size_t step = kFrameReadStep);

}  // namespace pondrel::peer_link
