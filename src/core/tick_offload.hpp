#pragma once
// The tick's two slow steps, run on a thread of their own so the runtime's
// workers never wait for them: the HID listing (it runs a tool and parses
// its output) and the status file write (a whole-file replace on the
// disk). The tick asks, and takes what came back on a later tick; the work
// thread sleeps until it is asked, so an idle core pays nothing for it.
//
// What a caller may rely on: listings come back in the order asked, at most
// one in flight; status records are written in the order given, and a
// record still waiting is replaced by a newer one (only the newest contents
// matter to the file); after stop() returns nothing more is written.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "config/input_devices.hpp"
#include "core_ipc/core_status.hpp"
#include "common/error.hpp"
#include "mac/input_devices/device_info.hpp"

namespace pondrel::core {

class TickOffload {
 public:
  using Devices = std::vector<mac::input_devices::InputDeviceInfo>;
  using ListDevices = std::function<Devices(const config::UnsharedInputDevices&)>;
  using WriteStatus = std::function<Result<void>(const core_ipc::CoreStatus&)>;

  TickOffload(ListDevices list, WriteStatus write);
  ~TickOffload();
  TickOffload(const TickOffload&) = delete;
  TickOffload& operator=(const TickOffload&) = delete;

  // Lists the devices with these sharing switches, unless a listing is
  // already on its way (its result then stands for this one too).
  void request_listing(const config::UnsharedInputDevices& unshared);
  // The listing finished since the last call. One made with other switches
  // than `unshared` is dropped: the switches changed meanwhile and the
  // caller has listed again itself.
  std::optional<Devices> take_listing(const config::UnsharedInputDevices& unshared);

  // Writes the record; a failure is logged on the work thread.
  void write_status(core_ipc::CoreStatus status);
  // Whether a write failed since the last call.
  bool take_write_failed();

  // Waits for the step in progress and ends the thread; a record still
  // waiting is dropped (the stop removes the file). Idempotent.
  void stop();

 private:
  void run();

  ListDevices list_;
  WriteStatus write_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<config::UnsharedInputDevices> listing_asked_;
  bool listing_busy_ = false;
  std::optional<std::pair<config::UnsharedInputDevices, Devices>> listed_;
  std::optional<core_ipc::CoreStatus> status_;
  bool write_failed_ = false;
  std::thread thread_;
};

}  // namespace pondrel::core
