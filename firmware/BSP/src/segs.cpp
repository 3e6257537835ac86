/*
 * Shows one hex digit at a time on a latched display and keeps the value in state, which
 * segs_status returns without reading the latch.
 */
#include "segs.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr uint32 PCONB_NGCS1 = 1u << 6;  // PB6 as the latch's chip select

uint8 state;

}  // namespace

void segs_init(void) {
  power_on(GPIO);
  PCONB |= PCONB_NGCS1;
  segs_off();
}

void segs_off(void) {
  state = SEGS_OFF;
  SEGS = state;
}

void segs_putchar(uint8 n) {
  state = n & 0x0f;
  SEGS = hex2segs[state];
}

uint8 segs_status(void) { return state; }
