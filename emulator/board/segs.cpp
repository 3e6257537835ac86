/*
 * Turns bytes written to the display latch into the text the digit shows, and reports each change
 * of that text. A write passes through three filters in turn: the address, the mode of pin PB6 and
 * a comparison with the byte already held. Only then is the latch replaced, and decode(), applied
 * before and after, settles whether the trace and the listener hear of it. Reset bypasses the
 * trace and tells the listener alone.
 */
#include "board/segs.h"

#include <cstdio>

#include "peripherals/gpio.h"

namespace emu {

namespace {

// Latch bits of the segments (lit at 0).
enum Segment : uint8_t {
  kTop = 1u << 7,
  kUpperRight = 1u << 6,
  kLowerRight = 1u << 5,
  kBottom = 1u << 3,
  kLowerLeft = 1u << 2,
  kMiddle = 1u << 1,
  kUpperLeft = 1u << 0,
};
constexpr uint8_t kConnected = 0xef;  // bit 4 drives no segment

// The usual shapes: 6 and 9 with their top and bottom bars, 7 with three
// segments, upper-case A C E F and lower-case b d.
struct Shape {
  const char* name;
  uint8_t lit;
};
// Every mask is different, so the order of the rows does not affect the result. Masks hold lit
// segments, the inverse of the latch: "1" is 0x60 here and 0x9f in the latch.
constexpr Shape kShapes[] = {
    {"0", kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft},
    {"1", kUpperRight | kLowerRight},
    {"2", kTop | kUpperRight | kMiddle | kLowerLeft | kBottom},
    {"3", kTop | kUpperRight | kMiddle | kLowerRight | kBottom},
    {"4", kUpperLeft | kMiddle | kUpperRight | kLowerRight},
    {"5", kTop | kUpperLeft | kMiddle | kLowerRight | kBottom},
    {"6", kTop | kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom},
    {"7", kTop | kUpperRight | kLowerRight},
    {"8", kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft | kMiddle},
    {"9", kTop | kUpperLeft | kUpperRight | kMiddle | kLowerRight | kBottom},
    {"A", kTop | kUpperLeft | kUpperRight | kMiddle | kLowerLeft | kLowerRight},
    {"b", kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom},
    {"C", kTop | kUpperLeft | kLowerLeft | kBottom},
    {"d", kUpperRight | kMiddle | kLowerLeft | kLowerRight | kBottom},
    {"E", kTop | kUpperLeft | kMiddle | kLowerLeft | kBottom},
    {"F", kTop | kUpperLeft | kMiddle | kLowerLeft},
};

constexpr unsigned kPb6Ngcs1 = 6;

}  // namespace

Segs::Segs(Context& ctx, const Gpio& gpio) : Peripheral(ctx, "segs", kBase, kSize), gpio_(gpio) { reset(); }

// Compares the raw latch, so the constructor's call finds 0xff already there and notifies nobody.
void Segs::reset() {
  bool changed = latch_ != 0xff;
  latch_ = 0xff;  // a dark display until the program writes the latch
  if (changed && listener_) listener_(shown());
}

std::string Segs::decode(uint8_t latch) {
  // Bit 4 is dropped before the lookup, so 0x54 and 0x44 both give 0xab, the "5".
  uint8_t lit = uint8_t(~latch) & kConnected;
  if (lit == 0) return "blank";
  for (const Shape& s : kShapes)
    if (s.lit == lit) return s.name;
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", latch);
  return buf;
}

uint32_t Segs::mmio_read(uint32_t, unsigned) {
  ctx_.guest_error(name(), "read of the write-only display latch");
  return 0xff;
}

void Segs::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  // The model claims kSize bytes, but only the first one is the latch.
  if (addr != kBase) {
    ctx_.guest_error(name(), "write beside the display latch");
    return;
  }
  if (gpio_.pin_mode('B', kPb6Ngcs1) != Gpio::PinMode::Function) {
    ctx_.guest_error(name(), "latch written while PB6 does not carry nGCS1");
    return;
  }
  uint8_t v = uint8_t(value);
  if (v == latch_) return;
  // The texts are compared, not the bytes: going from 0xff to 0xef stores a new latch value yet
  // stays "blank", so no event follows.
  std::string before = shown();
  latch_ = v;
  std::string after = shown();
  if (after != before) {
    ctx_.trace_event("digit", {{"shows", after}, {"latch", unsigned(v)}});
    if (listener_) listener_(after);
  }
}

}  // namespace emu
