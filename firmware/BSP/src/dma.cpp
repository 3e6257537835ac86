// Bridge DMA channel 0: set-up and interrupt attachment.
#include "dma.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

void bdma0_init(void) {
  power_on(BDMA);
  BDCON0 = 0;
  BDISRC0 = 0;
  BDIDES0 = 0;
  BDICNT0 = 0;
}

void bdma0_open(void (*isr)(void)) {
  pISR_BDMA0 = isr;
  I_ISPC = BIT_BDMA0;  // a stale request
  INTMSK &= ~(BIT_GLOBAL | BIT_BDMA0);
}

void bdma0_close(void) {
  INTMSK |= BIT_BDMA0;
  pISR_BDMA0 = isr_BDMA0_dummy;
}
