#pragma once
// The tap thread of capture and the watchdog it starts, owned by the core.
// The tap thread runs the tap's run loop until the owner stops it; the
// owner's stop ends the run loop and the watchdog and waits for both, so
// nothing of capture runs after the core that started it (a test's desk is
// still the one capture sees). A start after the thread gave up (no
// Accessibility, no tap) waits for that thread, which has ended or is about
// to, before it starts the next one.
//
// ensure and stop are called from one thread, the core's main task.
#include <atomic>
#include <memory>
#include <thread>

#include "input/capture_context.hpp"

namespace pondrel::mac::input {

using pondrel::input::CaptureContext;

class CaptureThread {
 public:
  CaptureThread();
  // Stops what still runs.
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // Starts the tap thread unless one runs (capture_thread_running says so),
  // with its two log lines. After stop it starts nothing.
  void ensure(const std::shared_ptr<CaptureContext>& capture);
  // Ends the tap's run loop and the watchdog and waits for both threads.
  void stop();
  // The threads of capture that have not ended: the tap thread and, while
  // its tap runs, the watchdog.
  int running() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace pondrel::mac::input
