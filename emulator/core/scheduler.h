// Virtual time: one clock (the core's cycle count at MCLK) and one scheduler of
// named events. Counters are computed from elapsed time when read; only the
// next underflow, match or drain of a device is scheduled.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace emu {

class StateReader;
class StateWriter;

class Scheduler {
 public:
  using EventId = uint64_t;
  // `when` is the cycle the event was due at (the current cycle may be a few
  // cycles later: events run between instructions). Re-arm periodic events from
  // `when`, not from now(), so they never drift.
  using Callback = std::function<void(uint64_t when)>;
  static constexpr uint64_t kNever = UINT64_MAX;

  explicit Scheduler(const uint64_t* clock) : clock_(clock) {}

  uint64_t now() const { return *clock_; }
  EventId schedule_at(uint64_t cycle, std::string name, Callback cb);
  EventId schedule_in(uint64_t delay, std::string name, Callback cb) {
    return schedule_at(now() + delay, std::move(name), std::move(cb));
  }
  // An event of the host's (a front end polling for GDB or feeding console
  // input), not of the board: a save state leaves it out, and a restore keeps it.
  EventId schedule_host_at(uint64_t cycle, std::string name, Callback cb);
  EventId schedule_host_in(uint64_t delay, std::string name, Callback cb) {
    return schedule_host_at(now() + delay, std::move(name), std::move(cb));
  }
  // From inside an event's callback only: the same event (name and callback)
  // again at `cycle`, under a new id, without building either anew (a
  // periodic event of a device re-arms itself so).
  EventId again(uint64_t cycle);
  // The pending event `id` as `times` runs of its callback, each re-arming it
  // with again(), would leave it (the callback is not run: its owner does
  // that work itself): due at `cycle`, with the id and the place in the order
  // the last of those re-arms gives it. Returns the new id (0: no such event).
  EventId repeat(EventId id, uint64_t times, uint64_t cycle);
  void cancel(EventId id);  // no-op for an unknown or finished id
  bool pending(EventId id) const;
  uint64_t next_time() const;  // kNever when nothing is scheduled
  // The same with the event `id` left out (the soonest of all the others).
  uint64_t next_time_excluding(EventId id) const;

  // Runs, in time order, every event due at or before `cycle`. Events due at
  // the same cycle run in the order they were scheduled. An event scheduled by
  // a callback for a time already due runs in the same call.
  void run_due(uint64_t cycle);

  // Names of the pending events, soonest first (for diagnostics).
  std::vector<std::string> pending_names() const;

  // Told the time of every newly scheduled event: the machine stops the core
  // early when an event falls due before the end of the slice it is running.
  std::function<void(uint64_t when)> on_schedule;

  // ---- Save states ---------------------------------------------------------------------
  // The board's pending events: time, order, id and name (callbacks are code:
  // their owners give them back).
  void save(StateWriter& w) const;
  // Replaces the board's pending events by the saved ones, each without its
  // callback until its owner's load() calls rebind() with the id it saved.
  void load(StateReader& r);
  // False when no restored event has that id.
  bool rebind(EventId id, Callback cb);
  // The names of restored events no owner has claimed (none when every model
  // restores what it scheduled).
  std::vector<std::string> unbound() const;

 private:
  // An event lives in a slot of `slots_`, which are reused and never move
  // (a deque): scheduling and running one moves no name or callback around,
  // and a callback runs in its slot. The heap orders small keys; a key whose
  // slot was cancelled (or reused since) is stale and dropped when it comes to
  // the top, so the top is always a live event.
  struct Event {
    uint64_t when = 0;
    uint64_t seq = 0;
    EventId id = 0;  // 0: the slot is free
    std::string name;
    Callback cb;
    bool host = false;
  };
  struct Key {
    uint64_t when, seq;
    uint32_t slot;
  };
  EventId add(uint64_t cycle, std::string name, Callback cb, bool host);
  EventId add_restored(uint64_t when, uint64_t seq, EventId id, std::string name);
  uint32_t take_slot();
  void free_slot(uint32_t slot);
  bool live(const Key& k) const { return slots_[k.slot].id != 0 && slots_[k.slot].seq == k.seq; }
  // Pops stale keys off the top; rebuilds when they outnumber the live ones.
  void drop_stale() {
    if ((!heap_.empty() && !live(heap_.front())) || heap_.size() > 2 * live_ + 64) drop_stale_keys();
  }
  void drop_stale_keys();
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  std::deque<Event> slots_;
  uint32_t running_ = kNoSlot;  // the slot whose callback runs
  bool running_again_ = false;  // it called again()
  std::vector<uint32_t> free_;
  std::vector<Key> heap_;
  size_t live_ = 0;
  const uint64_t* clock_;
  uint64_t seq_ = 0;
  EventId next_id_ = 1;
};

}  // namespace emu
