// The console on UART0: 115200 baud, 8N1, FIFOs on, no flow control, polled.
// Bytes go out and come in unchanged: a line feed ends a line, no carriage
// return is added or removed, nothing is echoed.
#pragma once

#include "common_types.h"

void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char* s);
void uart0_putint(int32 i);   // signed decimal, no padding
void uart0_puthex(uint32 i);  // lower-case hexadecimal, no leading zeros, no prefix

// One line into s, the line feed dropped, NUL-terminated. s must hold the whole
// line.
void uart0_gets(char* s);
// The same into a buffer of size bytes: at most size - 1 bytes are stored and
// the rest of the line, up to its line feed, is read and dropped.
void uart0_gets_bounded(char* s, uint32 size);

// A line read as a number; lines longer than 255 bytes count with their first
// 255 bytes only.
int32 uart0_getint(void);
uint32 uart0_gethex(void);
