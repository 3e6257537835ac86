#include "core/scheduler.h"

#include <algorithm>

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

Scheduler::EventId Scheduler::add(uint64_t cycle, std::string name, Callback cb, bool host) {
  EventId id = next_id_++;
  heap_.push_back(Event{cycle, seq_++, id, std::move(name), std::move(cb), host});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  if (on_schedule) on_schedule(cycle);
  return id;
}

Scheduler::EventId Scheduler::schedule_at(uint64_t cycle, std::string name, Callback cb) {
  return add(cycle, std::move(name), std::move(cb), false);
}

Scheduler::EventId Scheduler::schedule_host_at(uint64_t cycle, std::string name, Callback cb) {
  return add(cycle, std::move(name), std::move(cb), true);
}

void Scheduler::cancel(EventId id) {
  auto it = std::find_if(heap_.begin(), heap_.end(), [id](const Event& e) { return e.id == id; });
  if (it == heap_.end()) return;
  heap_.erase(it);
  std::make_heap(heap_.begin(), heap_.end(), Later{});
}

bool Scheduler::pending(EventId id) const {
  return std::any_of(heap_.begin(), heap_.end(), [id](const Event& e) { return e.id == id; });
}

uint64_t Scheduler::next_time() const { return heap_.empty() ? kNever : heap_.front().when; }

void Scheduler::run_due(uint64_t cycle) {
  while (!heap_.empty() && heap_.front().when <= cycle) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    Event e = std::move(heap_.back());
    heap_.pop_back();
    e.cb(e.when);
  }
}

std::vector<std::string> Scheduler::pending_names() const {
  std::vector<Event> copy = heap_;
  std::sort(copy.begin(), copy.end(), [](const Event& a, const Event& b) { return Later{}(b, a); });
  std::vector<std::string> names;
  for (auto& e : copy) names.push_back(e.name);
  return names;
}

void Scheduler::save(StateWriter& w) const {
  w.u64(seq_);
  w.u64(next_id_);
  uint64_t n = 0;
  for (const Event& e : heap_) n += !e.host;
  w.u64(n);
  for (const Event& e : heap_) {
    if (e.host) continue;
    w.u64(e.when);
    w.u64(e.seq);
    w.u64(e.id);
    w.str(e.name);
  }
}

void Scheduler::load(StateReader& r) {
  std::erase_if(heap_, [](const Event& e) { return !e.host; });
  uint64_t seq = r.u64(), next_id = r.u64(), n = r.u64();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    Event e;
    e.when = r.u64();
    e.seq = r.u64();
    e.id = r.u64();
    e.name = r.str();
    heap_.push_back(std::move(e));
  }
  // The host's own events keep their places after the restored ones.
  seq_ = std::max(seq_, seq);
  next_id_ = std::max(next_id_, next_id);
  std::make_heap(heap_.begin(), heap_.end(), Later{});
}

bool Scheduler::rebind(EventId id, Callback cb) {
  for (Event& e : heap_)
    if (e.id == id && !e.host) {
      e.cb = std::move(cb);
      return true;
    }
  return false;
}

std::vector<std::string> Scheduler::unbound() const {
  std::vector<std::string> names;
  for (const Event& e : heap_)
    if (!e.cb) names.push_back(e.name);
  return names;
}

}  // namespace emu
