// A part of the board that is not a bus device of its own (the codec, the touch
// panel, the LEDs): built and wired by the board (board/s3cev40.cpp), owned by
// it and reset with it, after the on-chip models.
#pragma once

#include "core/state.h"

namespace emu {

class BoardPart {
 public:
  virtual ~BoardPart() = default;
  virtual void reset() {}
  // The part's section in a save state.
  virtual const char* name() const = 0;
  // Save states, as Peripheral::save and load: everything the part's
  // behaviour depends on; no default.
  virtual void save(StateWriter& w) const = 0;
  virtual void load(StateReader& r) = 0;
};

}  // namespace emu
