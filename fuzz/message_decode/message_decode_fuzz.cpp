// libFuzzer target: the peer message decoder must refuse bad input as a
// value, never crash, never reserve memory by what the input announces, and
// whatever it accepts must encode and decode back to the same message. The
// classifier and the log text run over every accepted message, nested
// envelopes included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/codec.hpp"
#include "wire/message_text.hpp"
#include "wire/traffic_class.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pondrel::wire;
  auto m = decode_message(std::span<const std::uint8_t>(data, size));
  if (!m) return 0;
  auto bytes = encode_message(*m);
  auto again = decode_message(bytes);
  if (!again || !(*again == *m)) std::abort();
  if (encode_message(*again) != bytes) std::abort();
  (void)classify_message(*m);
  (void)is_realtime_input(*m);
  (void)is_low_priority_data(*m);
  (void)message_log_text(*m);
  return 0;
}
