// Touch screen: the resistive panel on port E (drive) and PG2/EINT2 (pen
// down), sampled through the ADC, calibrated against the LCD at start-up.
#pragma once

#include "common_conf.h"
#include "common_types.h"

#define TS_OK 1
#define TS_TIMEOUT 0xfe
#define TS_FAILURE 0xff

// Longest limit of ts_timeout_getpos: ms * 10 must fit the 16-bit time-out.
#define TS_TIMEOUT_MAX_MS 6553

void ts_init(void);
void ts_on(void);
void ts_off(void);
uint8 ts_status(void);

void ts_getpos(uint16* x, uint16* y);
void ts_getpostime(uint16* x, uint16* y, uint16* ms);
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms);
void ts_wait_down(void);
void ts_wait_up(void);

void ts_open(void (*isr)(void));
void ts_close(void);

// Internal steps, exposed for the board tests.
void ts_calibrate(void);
void ts_scan(uint16* Vx, uint16* Vy);
void ts_sample2coord(uint16 Vx, uint16 Vy, uint16* x, uint16* y);
