#include "core/scheduler.h"

#include <algorithm>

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

Scheduler::EventId Scheduler::schedule_at(uint64_t cycle, std::string name, Callback cb) {
  EventId id = next_id_++;
  heap_.push_back(Event{cycle, seq_++, id, std::move(name), std::move(cb)});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  if (on_schedule) on_schedule(cycle);
  return id;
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

}  // namespace emu
