// The 10-bit ADC: eight inputs, sleep and clock switched together, averaged
// samples by polling. The touch screen reads X on input 1 and Y on input 0.
#pragma once

#include "common_types.h"

#define ADC_AIN0 0
#define ADC_AIN1 1
#define ADC_AIN2 2
#define ADC_AIN3 3
#define ADC_AIN4 4
#define ADC_AIN5 5
#define ADC_AIN6 6
#define ADC_AIN7 7

void adc_init(void);  // leaves the converter off
void adc_on(void);
void adc_off(void);
uint8 adc_status(void);
// The mean of five conversions of input ch (0..7), 0..1023. While the converter
// is off there is nothing to convert: the result is 0 and no register is touched.
uint16 adc_getSample(uint8 ch);
void adc_open(void (*isr)(void));
void adc_close(void);
