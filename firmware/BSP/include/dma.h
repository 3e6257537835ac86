// Bridge DMA channel 0, the one that feeds the IIS interface.
#pragma once

#include "common_types.h"

void bdma0_init(void);
void bdma0_open(void (*isr)(void));
void bdma0_close(void);
