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
  unsigned base_reg = 0, scratch = 0;
  uint32_t base = 0, status_offset = 0, shift = 0, mask = 0, limit = 0;
  // Both samples are stored as halfwords at base + `fifo_offset`, ch0 first,
  // after `ch0_shifts` / `ch1_shifts` (each a left or right shift of the
  // register by itself: amount, negative for right).
  uint32_t fifo_offset = 0;
  int ch0_shifts[4] = {}, ch1_shifts[4] = {};
  unsigned nch0_shifts = 0, nch1_shifts = 0;
};

// Reads the word at an address (false when nothing is there).
using ReadWord = std::function<bool(uint32_t addr, uint32_t* word)>;

// The playback loop whose backward branch at `branch` goes to `head`, or
// nothing when the code there is anything else.
std::optional<PlaybackLoop> find_playback_loop(uint32_t branch, uint32_t head, const ReadWord& read);

}  // namespace emu
