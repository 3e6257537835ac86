// The two user LEDs on PB9 (left) and PB10 (right), lit while their pin is low.
// An LED argument is a mask: LEFT_LED | RIGHT_LED addresses both. PDATB is
// their only state.
#pragma once

#include "common_types.h"

#define LEFT_LED 1
#define RIGHT_LED 2

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
uint8 led_status(uint8 led);
