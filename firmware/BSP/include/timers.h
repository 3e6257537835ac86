// The PWM timers and the delays built on them: a busy-wait delay calibrated once
// against timer 3, timer-3 delays, a 0.1 ms stop-watch and a time-out on timer 3,
// periodic and timed interrupts on timer 0. The software delay never touches
// timer 3, so it can wait while the stop-watch or the time-out runs.
#pragma once

#include "common_types.h"

// Modes of timer0_open_ms.
#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

// Busy-wait iterations per millisecond and per second, from the calibration.
extern uint32 loop_ms;
extern uint32 loop_s;

void timers_init(void);  // all timers stopped and cleared; calibrates the software delay
void sw_delay_init(void);

void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);
void timer3_start(void);
uint16 timer3_stop(void);  // 0.1 ms units since timer3_start, saturating at 65535
// Time limit in 0.1 ms units; 0 is a limit already passed.
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);  // 1 once the limit has passed, else 0

// tps interrupts per second; tps 0 attaches nothing.
void timer0_open_tick(void (*isr)(void), uint16 tps);
// One interrupt ms milliseconds from now, or one every ms milliseconds; ms 0
// attaches nothing, ms above 6553 (the longest count of the 10 kHz clock) is 6553.
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer0_close(void);
