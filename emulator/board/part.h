// A part of the board that is not a bus device of its own (the codec, the touch
// panel, the LEDs): built and wired by the board (board/s3cev40.cpp), owned by
// it and reset with it, after the on-chip models.
#pragma once

namespace emu {

class BoardPart {
 public:
  virtual ~BoardPart() = default;
  virtual void reset() {}
};

}  // namespace emu
