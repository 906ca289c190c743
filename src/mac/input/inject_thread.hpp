#pragma once
// The injection thread: takes the input that peers sent out of
// inject_channel, collapses bursts of one peer's pointer moves, and posts
// each message on this machine; focus changes and cursor releases go to the
// input route state. What a peer held down is let go when the focus moves,
// when its link ends, when this machine deletes it from the layout and when
// the thread ends. Input that waited through a time this machine did not
// run presses nothing here (see common/stall_watch.hpp).
// While the thread is idle, the dispatch may post a message itself through
// the thread's shortcut (inject_at_once), in the order the channel keeps.
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/idle_shortcut.hpp"
#include "input/inject_paste.hpp"
#include "input/route_state.hpp"
#include "mac/input/simulate.hpp"
#include "wire/incoming.hpp"

namespace pondrel::mac::input {

using wire::IncomingPeerMessage;
using InjectShortcut = channel::IdleShortcut<IncomingPeerMessage>;

// Items and the stop wake the thread; an idle one sleeps on.
inline constexpr std::chrono::seconds kInjectReceiveWait{10};

class InputInjector {
 public:
  // `shortcut`: the one the dispatch sends through, if any.
  InputInjector(channel::Receiver<IncomingPeerMessage> items, std::shared_ptr<InjectionState> state,
                std::shared_ptr<pondrel::input::RouteStateHandle> route_state, bool trace,
                std::shared_ptr<InjectShortcut> shortcut = nullptr)
      : items_(std::move(items)),
        state_(std::move(state)),
        route_state_(std::move(route_state)),
        trace_(trace),
        shortcut_(std::move(shortcut)) {}

  enum class Step { Injected, Idle, Closed };
  Step step(std::chrono::steady_clock::duration wait = kInjectReceiveWait);
  // Posts or applies one message (no merging).
  void inject(const IncomingPeerMessage& item);
  // The shortcut's handler, on the dispatching thread: posts a key, button,
  // wheel or pointer message now; false for what takes locks the tap
  // thread shares or posts several events (focus, cursor release, news
  // about a sender), which then takes the queue.
  bool inject_at_once(const IncomingPeerMessage& item);

  // The thread's last step: lets go of everything still held here.
  void let_go_all(std::string_view reason);

  std::size_t merged_moves() const { return merged_moves_; }
  InjectionState& state() { return *state_; }
  InjectShortcut* shortcut() const { return shortcut_.get(); }
  // Ends a wait in step() early (it then reports Idle).
  channel::Nudge<IncomingPeerMessage> wake_handle() const { return items_.nudge_handle(); }

 private:
  // Posts the release of each held button and key, and says so (unless
  // nothing was held and `quiet_when_empty`).
  void let_go(const pondrel::input::InjectedInputState::Held& held, std::string_view reason, bool quiet_when_empty);
  // Whether the item is input that waited through a stall and must not be
  // posted: a press or the wheel, or a release of what is not held.
  bool drop_after_stall(const IncomingPeerMessage& item);
  void apply_focus(const wire::InputFocus& focus);

  channel::Receiver<IncomingPeerMessage> items_;
  std::shared_ptr<InjectionState> state_;
  std::shared_ptr<pondrel::input::RouteStateHandle> route_state_;
  bool trace_;
  std::shared_ptr<InjectShortcut> shortcut_;
  std::deque<IncomingPeerMessage> pending_;
  pondrel::input::InjectedPasteTracker paste_;
  std::size_t merged_moves_ = 0;
};

// The thread body: until `stop` fires, which wakes it at once, or the
// channel closes; the injector's shortcut is open to the dispatch meanwhile.
// Then what this machine still holds for peers is let go: a core that stops
// leaves no key or button down.
void run_input_injector(InputInjector& injector, const CancelSignal& stop);

}  // namespace pondrel::mac::input
