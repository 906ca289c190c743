#include "mac/input/capture_thread.hpp"

#include <functional>
#include <mutex>

#include "common/cancel_signal.hpp"
#include "common/log.hpp"
#include "mac/input/event_tap_capture.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

struct CaptureThread::Shared {
  std::mutex mutex;
  bool stopping = false;                     // guarded by mutex
  std::shared_ptr<platform::EventTap> tap;  // guarded by mutex: the tap whose run loop runs
  std::atomic<int> running{0};
};

namespace {

const log::Logger kCaptureThreadLog("pondrel::input");

// Counts a thread of capture out at its very end, so that once the thread
// is joined the count no longer holds it.
struct CountedOut {
  std::atomic<int>& running;
  ~CountedOut() { --running; }
};

// The tap thread: up to a running tap, then the run loop until the stop,
// with the watchdog beside it for as long as the loop runs.
void run_tap_thread(const std::shared_ptr<CaptureContext>& capture, std::atomic<int>& running,
                    const std::function<bool(std::shared_ptr<platform::EventTap>)>& publish) {
  const CountedOut counted{running};
  auto session = start_event_tap(capture);
  // Without a tap, or with the stop come meanwhile, no loop runs.
  if (!session || !publish(session->tap)) return;
  CancelSignal watchdog_stop;
  ++running;
  std::thread watchdog([tap = session->tap, watchdog_stop, &running] {
    const CountedOut counted{running};
    while (!watchdog_stop.wait_for(kWatchdogPeriod)) watchdog_pass(*tap);
  });
  platform::tap_run(*session->tap);
  watchdog_stop.fire();
  watchdog.join();
}

}  // namespace

CaptureThread::CaptureThread() : shared_(std::make_shared<Shared>()) {}

CaptureThread::~CaptureThread() { stop(); }

void CaptureThread::ensure(const std::shared_ptr<CaptureContext>& capture) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
  }
  const bool capturing = capture->capturing.load();
  const bool mouse = capture->share_mouse.load();
  const bool keyboard = capture->share_keyboard.load();
  if (capture->capture_thread_running.exchange(true)) {
    kCaptureThreadLog.info(
        "[input:capture] capture thread already running capturing={} share_mouse={} share_keyboard={}", capturing,
        mouse, keyboard);
    return;
  }
  kCaptureThreadLog.info("[input:capture] starting capture thread capturing={} share_mouse={} share_keyboard={}",
                         capturing, mouse, keyboard);
  // The thread before this one gave up: it cleared the flag on its way out.
  if (thread_.joinable()) thread_.join();
  ++shared_->running;
  thread_ = std::thread([capture, shared = shared_] {
    run_tap_thread(capture, shared->running, [&shared](std::shared_ptr<platform::EventTap> tap) {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return false;
      shared->tap = std::move(tap);
      return true;
    });
  });
}

void CaptureThread::stop() {
  std::shared_ptr<platform::EventTap> tap;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    tap = std::move(shared_->tap);
  }
  if (tap) platform::tap_stop(*tap);
  if (thread_.joinable()) thread_.join();
}

int CaptureThread::running() const { return shared_->running.load(); }

}  // namespace pondrel::mac::input
