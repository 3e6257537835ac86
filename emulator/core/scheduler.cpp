/*
 * Keeps timed callbacks in reusable slots and orders them through a heap of small keys, each
 * naming a slot and the sequence number it was pushed with. Cancelling or re-timing an event
 * leaves its old key behind; a key counts only while its slot holds a nonzero id and the same
 * sequence number. run_due() pops due keys and calls the callbacks in place, where again() can
 * re-arm the running slot. After load(), restored events have no callback, so owners must call
 * rebind() before time advances to them.
 */
#include "core/scheduler.h"

#include <algorithm>
#include <cstdlib>

#include "core/state.h"

namespace emu {

namespace {
// Min-heap on (when, seq): std::*_heap build max-heaps, so compare reversed.
struct Later {
  template <typename E>
  bool operator()(const E& a, const E& b) const {
    return a.when != b.when ? a.when > b.when : a.seq > b.seq;
  }
};
}  // namespace

// Takes the most recently freed slot first, so the deque grows only when none is free. The caller
// must fill in a fresh sequence number and id, which is what keeps old keys to this slot stale.
uint32_t Scheduler::take_slot() {
  if (!free_.empty()) {
    uint32_t s = free_.back();
    free_.pop_back();
    return s;
  }
  slots_.emplace_back();
  return uint32_t(slots_.size() - 1);
}

// Clearing the id makes the slot's keys stale at once; they stay in the heap, so callers follow up
// with drop_stale() or their own purge.
void Scheduler::free_slot(uint32_t slot) {
  Event& e = slots_[slot];
  e.id = 0;
  --live_;
  // A running callback re-armed and then cancelled: run_due frees it after.
  if (slot == running_) {
    // The callback object is still executing, so it can't be destroyed or its slot handed out
    // here.
    running_again_ = false;
    return;
  }
  e.cb = nullptr;
  free_.push_back(slot);
}

void Scheduler::drop_stale_keys() {
  while (!heap_.empty() && !live(heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    heap_.pop_back();
  }
  // Cancelled far-off events would otherwise pile up until their time came.
  if (heap_.size() > 2 * live_ + 64) {
    // With 10 live events the purge starts at 85 keys (2 * 10 + 64 = 84). Erasing from the middle
    // breaks the heap order, hence the rebuild.
    std::erase_if(heap_, [this](const Key& k) { return !live(k); });
    std::make_heap(heap_.begin(), heap_.end(), Later{});
  }
}

Scheduler::EventId Scheduler::add(uint64_t cycle, std::string name, Callback cb, bool host) {
  EventId id = next_id_++;
  const uint32_t slot = take_slot();
  Event& e = slots_[slot];
  e.when = cycle;
  e.seq = seq_++;
  e.id = id;
  e.name = std::move(name);
  e.cb = std::move(cb);
  e.host = host;
  ++live_;
  heap_.push_back(Key{cycle, e.seq, slot});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  // Called last, so a listener that asks for next_time() already sees the new event.
  if (on_schedule) on_schedule(cycle);
  return id;
}

Scheduler::EventId Scheduler::add_restored(uint64_t when, uint64_t seq, EventId id, std::string name) {
  const uint32_t slot = take_slot();
  Event& e = slots_[slot];
  e.when = when;
  e.seq = seq;
  e.id = id;
  e.name = std::move(name);
  e.cb = nullptr;
  e.host = false;
  ++live_;
  // Appended without restoring the heap order; load() rebuilds the heap once after the last event.
  heap_.push_back(Key{when, seq, slot});
  return id;
}

Scheduler::EventId Scheduler::again(uint64_t cycle) {
  if (running_ == kNoSlot) std::abort();  // a fault of the caller: no event is running
  Event& e = slots_[running_];
  e.when = cycle;
  e.seq = seq_++;  // a key pushed by an earlier again() of this callback is stale now
  e.id = next_id_++;
  // Several again() calls in one callback re-time a single event, so it is counted as live once.
  if (!running_again_) ++live_;
  running_again_ = true;
  heap_.push_back(Key{cycle, e.seq, running_});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  if (on_schedule) on_schedule(cycle);
  return e.id;
}

Scheduler::EventId Scheduler::repeat(EventId id, uint64_t times, uint64_t cycle) {
  if (id == 0 || times == 0) return 0;
  for (uint32_t k = 0; k < slots_.size(); ++k) {
    Event& e = slots_[k];
    // The running slot is skipped even if already re-armed; its callback has again() for that.
    if (e.id != id || k == running_) continue;
    e.when = cycle;
    // With seq_ at 10 and times = 3, the re-arms would have taken 10, 11 and 12: the event gets 12
    // and seq_ becomes 13. Ids advance the same way, so later events get the numbers a real run
    // would give them.
    seq_ += times;
    e.seq = seq_ - 1;  // the key already in the heap is stale now
    next_id_ += times;
    e.id = next_id_ - 1;
    heap_.push_back(Key{cycle, e.seq, k});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
    drop_stale();
    if (on_schedule) on_schedule(cycle);
    return e.id;
  }
  return 0;
}

Scheduler::EventId Scheduler::schedule_at(uint64_t cycle, std::string name, Callback cb) {
  return add(cycle, std::move(name), std::move(cb), false);
}

Scheduler::EventId Scheduler::schedule_host_at(uint64_t cycle, std::string name, Callback cb) {
  return add(cycle, std::move(name), std::move(cb), true);
}

void Scheduler::cancel(EventId id) {
  if (id == 0) return;
  for (uint32_t k = 0; k < slots_.size(); ++k)
    if (slots_[k].id == id) {
      free_slot(k);
      drop_stale();
      return;
    }
}

bool Scheduler::pending(EventId id) const {
  // Free slots hold id 0, so without the first test a zero id would match them.
  return id != 0 && std::any_of(slots_.begin(), slots_.end(), [id](const Event& e) { return e.id == id; });
}

uint64_t Scheduler::next_time() const { return heap_.empty() ? kNever : heap_.front().when; }

uint64_t Scheduler::next_time_excluding(EventId id) const {
  uint64_t t = kNever;
  // The heap orders only its top, so the whole array is scanned, and stale keys below the top must
  // be passed over.
  for (const Key& k : heap_)
    if (live(k) && slots_[k.slot].id != id) t = std::min(t, k.when);
  return t;
}

void Scheduler::run_due(uint64_t cycle) {
  while (!heap_.empty() && heap_.front().when <= cycle) {
    const Key k = heap_.front();
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    heap_.pop_back();
    // The event is over before its callback runs: cancelling it does nothing,
    // and it is pending again only if the callback calls again().
    Event& e = slots_[k.slot];
    e.id = 0;
    --live_;
    drop_stale();
    // Saved and restored around the call so that a callback which itself enters run_due() gets its
    // own running slot back.
    const uint32_t outer = running_;
    const bool outer_again = running_again_;
    running_ = k.slot;
    running_again_ = false;
    // The slot isn't on the free list yet, so events added by the callback can't overwrite it, and
    // growing the deque leaves the reference valid.
    e.cb(k.when);
    const bool kept = running_again_;
    running_ = outer;
    running_again_ = outer_again;
    if (!kept) {
      e.cb = nullptr;
      free_.push_back(k.slot);
    }
  }
}

std::vector<std::string> Scheduler::pending_names() const {
  std::vector<Key> order = heap_;
  std::erase_if(order, [this](const Key& k) { return !live(k); });
  // Swapping the arguments of Later turns the reversed heap order into soonest first.
  std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) { return Later{}(b, a); });
  std::vector<std::string> names;
  for (const Key& k : order) names.push_back(slots_[k.slot].name);
  return names;
}

// The board's events, soonest first.
void Scheduler::save(StateWriter& w) const {
  w.u64(seq_);
  w.u64(next_id_);
  std::vector<Key> order;
  for (const Key& k : heap_)
    if (live(k) && !slots_[k.slot].host) order.push_back(k);
  std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) { return Later{}(b, a); });
  w.u64(order.size());
  for (const Key& k : order) {
    const Event& e = slots_[k.slot];
    w.u64(e.when);
    w.u64(e.seq);
    w.u64(e.id);
    w.str(e.name);
  }
}

void Scheduler::load(StateReader& r) {
  for (uint32_t k = 0; k < slots_.size(); ++k)
    if (slots_[k].id != 0 && !slots_[k].host) free_slot(k);
  // Old keys must go before slots are reused: a restored event could carry the same sequence
  // number as an old key and bring it back to life.
  std::erase_if(heap_, [this](const Key& k) { return !live(k); });
  uint64_t seq = r.u64(), next_id = r.u64(), n = r.u64();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    const uint64_t when = r.u64(), eseq = r.u64(), id = r.u64();
    std::string name = r.str();
    // Checked again after the name, so an entry cut short is not added.
    if (r.ok()) add_restored(when, eseq, id, std::move(name));
  }
  // The host's own events keep their places after the restored ones.
  seq_ = std::max(seq_, seq);
  // Taking the larger value keeps new ids above both the saved ones and those of surviving host
  // events.
  next_id_ = std::max(next_id_, next_id);
  std::make_heap(heap_.begin(), heap_.end(), Later{});
}

bool Scheduler::rebind(EventId id, Callback cb) {
  if (id == 0) return false;
  for (Event& e : slots_)
    if (e.id == id && !e.host) {
      e.cb = std::move(cb);
      return true;
    }
  return false;
}

std::vector<std::string> Scheduler::unbound() const {
  std::vector<std::string> names;
  for (const Event& e : slots_)
    if (e.id != 0 && !e.cb) names.push_back(e.name);
  return names;
}

}  // namespace emu
