#pragma once
// The progress of the clipboard's current (or last) file transfer, replaced
// by the transfer code (the file broker, a WebDAV read) and copied by the
// core's status step. One slot per core: the clipboard's record holds it
// and the core hands it to whoever shows or reads a transfer.
//
// What a caller may rely on: every member may be called from any thread.
// A delayed clear runs on one thread per slot, started with the first clear
// that is due and ended once none is pending; that thread keeps what it
// clears alive, so a slot may go while a clear is still waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pondrel::clipboard {

struct TransferProgress {
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool in_progress = false;
  bool operator==(const TransferProgress&) const = default;
};

class TransferProgressSlot {
 public:
  TransferProgressSlot();
  TransferProgressSlot(const TransferProgressSlot&) = delete;
  TransferProgressSlot& operator=(const TransferProgressSlot&) = delete;

  // None until a transfer first reports.
  std::optional<TransferProgress> current() const;
  void set(TransferProgress progress);
  // Clears it when there is one and `which` holds for it.
  void clear_if(const std::function<bool(const TransferProgress&)>& which);
  // After `delay`, clears the progress if it still shows this finished
  // transfer. A newer clear of a label replaces the one pending for it, so
  // a label is cleared the full delay after its last transfer ended.
  void clear_later(std::string label, std::chrono::steady_clock::duration delay);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pondrel::clipboard
