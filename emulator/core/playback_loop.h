// The firmware's polled sound playback, one frame per iteration: a loop that
// loads a frame's two samples from memory, calls a sample writer that waits
// for room in the transmit FIFO by polling its status register and then
// stores both samples into the FIFO, and ends when its source pointer meets
// the end of the buffer.
//
// Once recognised, a run of frames can be summarised: nothing but the poll's
// length depends on time, no condition, address or jump depends on a sample
// (the samples only pass from memory to the FIFO, shifted on the way), so
// every iteration takes the same path; the poll of each frame ends at the
// first status read that finds room, which the FIFO's device can say ahead
// (its level changes only at its frame events and at the stores). Running
// such a batch exactly needs, per frame: the poll's iterations up to that read
// (cycles and instructions as the core would count them), the rest of the
// iteration at its fixed cost, both stores delivered to the device at their
// own cycles, each status read seeing the level it would see, the device's
// frame events run at their own cycles inside the batch, and no other event
// (an interrupt, a timer, the end of the slice) due before the batch ends. The
// recogniser below finds the shape; it says nothing about time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/bus.h"

namespace emu {

struct PlaybackLoop {
  // The loop: `head` .. the backward branch at `branch`.
  uint32_t head = 0, branch = 0;
  // The source pointer (advanced by `step` per frame) and the end it meets.
  unsigned src = 0, end = 0;
  uint32_t step = 0;
  // The samples: first from [src], second from [src + second_offset], into
  // `ch0` and `ch1`; signed halfword loads when `signed_samples`.
  unsigned ch0 = 0, ch1 = 0;
  uint32_t second_offset = 0;
  bool signed_samples = false;
  // The sample writer and its poll: `base` loaded into `base_reg` from a
  // literal, then at `poll` the status word at base + `status_offset` read into
  // `scratch` until ((status >> shift) & mask) <= limit.
  uint32_t writer = 0, poll = 0;
  // Where the poll's branch back goes when it finds no room: the poll itself,
  // or a branch back to it.
  uint32_t again = 0;
  unsigned base_reg = 0, scratch = 0;
  uint32_t base = 0, status_offset = 0, shift = 0, mask = 0, limit = 0;
  // Both samples are stored as halfwords at base + `fifo_offset`, ch0 first,
  // after `ch0_shifts` / `ch1_shifts` (each a left or right shift of the
  // register by itself: amount, negative for right).
  uint32_t fifo_offset = 0;
  int ch0_shifts[4] = {}, ch1_shifts[4] = {};
  unsigned nch0_shifts = 0, nch1_shifts = 0;
};

// The timing of one frame of a recognised loop, measured from an executed one
// (cycles; the poll's read starts at the poll's first instruction).
struct FrameTiming {
  uint32_t to_poll = 0;  // from the loop head to the start of the first poll read
  uint32_t poll = 0;     // one poll iteration that finds no room
  // The instruction boundaries inside a poll iteration, from its start,
  // ascending; the last is `poll`.
  uint32_t poll_ends[8] = {};
  unsigned npoll_ends = 0;
  uint32_t read_at = 0;        // from a read's start to its device access
  uint32_t stores_at[2] = {};  // from the exiting read's start to each store's device access
  uint32_t to_head = 0;        // from the exiting read's start to the next loop head
};

// The wait states of what a frame touches: the loop's and the writer's code
// (one region), the device base's literal, the samples and the device.
struct PlaybackWaits {
  WaitStates code, literal, samples, device;
};

// A frame's timing as the core counts it (S/N/I cycles with the regions' wait
// states: every instruction its successor's sequential fetch, a load 1N + 1I
// more, a store a nonsequential prefetch and 1N, a taken branch the refill).
FrameTiming frame_timing(const PlaybackLoop& p, const PlaybackWaits& w);
// The instructions of one frame, from its arrival at the loop head to the
// next, whose poll found no room `polls` times.
uint64_t frame_instructions(const PlaybackLoop& p, uint64_t polls);

// One frame as the core would run it when the frame event that makes room is
// due at `event_due`: the event runs at the first instruction boundary at or
// after its time, and the first read that starts at or after that boundary
// finds room.
struct PlannedFrame {
  uint64_t event_runs = 0;  // the boundary at which the frame event runs
  uint64_t polls = 0;       // poll iterations that found no room
  uint64_t exit_read = 0;   // the device access of the read that finds room
  uint64_t stores[2] = {};  // the stores' device accesses
  uint64_t next_head = 0;   // the cycle the loop head is reached again
};

// False when the event is due at or before the first poll read starts (the
// frame's first read already finds room: not a frame this plan covers).
bool plan_frame(const FrameTiming& t, uint64_t head, uint64_t event_due, PlannedFrame* out);

// Frames one after another from the loop head at `head`, the frame events due
// at `due`, `due` + `period`, ..., the FIFO holding `level` entries at the
// head and each read finding room once the level is at most `limit`: each
// frame's event takes two entries and its stores put two back, so the plan
// holds while one event per frame is what makes room and falls inside that
// frame's poll. Planned frames are handed to `frame` in order; it stops before
// the frame whose next arrival at the head would not come before `horizon`,
// after `max_frames`, or where the plan does not hold. Returns the frames.
uint64_t plan_frames(const FrameTiming& t, uint64_t head, uint64_t due, uint64_t period, unsigned level,
                     unsigned limit, uint64_t horizon, uint64_t max_frames,
                     const std::function<void(const PlannedFrame&)>& frame);

// Reads the word at an address (false when nothing is there).
using ReadWord = std::function<bool(uint32_t addr, uint32_t* word)>;

// The playback loop whose backward branch at `branch` goes to `head`, or
// nothing when the code there is anything else.
std::optional<PlaybackLoop> find_playback_loop(uint32_t branch, uint32_t head, const ReadWord& read);

}  // namespace emu
