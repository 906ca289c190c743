#include "peer_link/frame_io.hpp"

#include <asio/error.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>

#include <fmt/format.h>

namespace pondrel::peer_link {

namespace {

constexpr std::size_t kReadStep = 4096;

ErrorKind kind_of(const std::error_code& ec) {
  if (ec == asio::error::eof) return ErrorKind::UnexpectedEof;
  if (ec == asio::error::connection_reset) return ErrorKind::ConnectionReset;
  if (ec == asio::error::connection_refused) return ErrorKind::ConnectionRefused;
  if (ec == asio::error::timed_out) return ErrorKind::TimedOut;
  if (ec == asio::error::operation_aborted) return ErrorKind::Interrupted;
  return ErrorKind::Other;
}

// Reads once, straight into the reader's buffer; "early eof" when the peer
// has closed.
asio::awaitable<Result<void>> fill_frame_buffer(asio::ip::tcp::socket& socket, wire::FrameReader& reader,
                                                std::size_t step) {
  auto room = reader.prepare(step);
  std::error_code ec;
  std::size_t n = co_await socket.async_read_some(asio::buffer(room.data(), room.size()),
                                                  asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return unexpected(connection_error(ec));
  reader.commit(n);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> send_hello_and_receive(asio::ip::tcp::socket& socket, const wire::NoncePrefix& local,
                                                     std::vector<std::uint8_t>& received) {
  const auto hello = wire::encode_frame_hello(local);
  std::error_code ec;
  co_await asio::async_write(socket, asio::buffer(hello), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return unexpected(connection_error(ec));
  std::array<std::uint8_t, kReadStep> buf;
  while (received.size() < wire::kHelloSize) {
    std::size_t n = co_await socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return unexpected(connection_error(ec));
    received.insert(received.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
  co_return Result<void>{};
}

}  // namespace

// A completion condition asking for everything that is left at each step:
// the default asks for at most 64 KiB, which cut a run into a system call
// and a hand-off through the runtime per 64 KiB. (Sending the run at once
// without the runtime was tried: the writer then never yielded its thread
// to the producer feeding it, and twice the wake-ups between the two
// threads cost more than the hand-off saved.) Outside the unnamed
// namespace: it lives in the frame of a coroutine that has linkage.
struct WholeRest {
  std::size_t size;
  std::size_t operator()(const std::error_code& ec, std::size_t done) const { return ec ? 0 : size - done; }
};

std::size_t gathered_size(const wire::Message& m) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        if constexpr (requires { v.data.size(); })
          return 64 + v.data.size();
        else
          return 64;
      },
      m);
}

Error bad_frames_error(const wire::FrameDiscards& d) {
  return Error{ErrorKind::InvalidData,
               fmt::format("closing after {} frames in a row did not open frames_skipped={} bytes_discarded={}",
                           wire::kMaxFailedFramesInARow, d.frames_skipped, d.bytes_discarded)};
}

Error connection_error(const std::error_code& ec) {
  if (ec == asio::error::eof) return Error{ErrorKind::UnexpectedEof, "early eof"};
  return Error{kind_of(ec), ec.message()};
}

asio::awaitable<Result<wire::FrameLink>> exchange_frame_hello(asio::ip::tcp::socket& socket,
                                                        RandomSource& random) {
  const wire::NoncePrefix local = wire::draw_nonce_prefix(random);
  // Whatever arrives behind the peer's hello stays for the first frame.
  std::vector<std::uint8_t> received;
  auto r = co_await send_hello_and_receive(socket, local, received);
  if (!r) co_return unexpected(r.error());
  co_return wire::make_frame_link(local, received);
}

asio::awaitable<Result<void>> write_encrypted_frame(asio::ip::tcp::socket& socket, wire::FrameWriter& writer,
                                                    const crypto::Key& key, const wire::Message& m) {
  std::vector<std::uint8_t> bytes;
  if (auto r = write_encrypted_frame(writer, key, m, bytes); !r) co_return r;
  std::error_code ec;
  co_await asio::async_write(socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return unexpected(connection_error(ec));
  co_return Result<void>{};
}

asio::awaitable<FramesWritten> write_encrypted_frames(asio::ip::tcp::socket& socket, wire::FrameWriter& writer,
                                                      const crypto::Key& key, std::span<const wire::Message> messages,
                                                      std::vector<std::uint8_t>& bytes) {
  FramesWritten out;
  bytes.clear();
  std::vector<std::size_t> ends;
  for (const auto& m : messages) {
    if (auto r = write_encrypted_frame(writer, key, m, bytes); !r) {
      out.error = r.error();
      break;
    }
    ends.push_back(bytes.size());
    out.frames.push_back(writer.last_frame());
  }
  if (bytes.empty()) co_return out;
  std::error_code ec;
  const std::size_t n = co_await asio::async_write(socket, asio::buffer(bytes), WholeRest{bytes.size()},
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= n) ++whole;
    out.frames.resize(whole);
    out.error = connection_error(ec);
  }
  co_return out;
}

asio::awaitable<Result<wire::Message>> read_encrypted_frame(asio::ip::tcp::socket& socket, wire::FrameReader& reader,
                                                            const crypto::Key& key, std::size_t step) {
  for (;;) {
    if (auto m = read_encrypted_frame(reader, key)) co_return std::move(*m);
    if (reader.refusing()) co_return unexpected(bad_frames_error(reader.discards()));
    if (auto r = co_await fill_frame_buffer(socket, reader, step); !r) co_return unexpected(r.error());
  }
}

}  // namespace pondrel::peer_link
