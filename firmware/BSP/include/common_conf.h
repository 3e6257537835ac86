// Build-time configuration of the console and the drivers.
#pragma once

#define POOLING 0
#define INTERRUPT 1

#define UART0_BAUD_RATE 115200
#define UART0_IO_METHOD POOLING

#define TS_DOWN_DELAY 30  // ms waited after a press is seen, before sampling
#define TS_UP_DELAY 100   // ms waited after a release is seen
#define PX_ERROR 5        // pixels of tolerance of the calibration check

#define TXT_MAXLEN 2000  // bytes of each speech work buffer
