#include "adc.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint32 CLKCON_ADC_AND_BRIDGE = 0x1080;  // bits 12 (ADC) and 7 (BDMA)
constexpr uint32 ADCPSR_VALUE = 0x13;             // prescaler 19
constexpr uint16 WAKE_MS = 10;
constexpr uint16 SETTLE_MS = 10;
constexpr uint32 CONVERSIONS = 5;
constexpr uint32 ADCDAT_RESULT = 0x3ff;
constexpr uint32 ADCCON_INPUT_SHIFT = 2;
constexpr uint8 ADC_INPUTS = 8;

uint8 state;

}  // namespace

void adc_init(void) {
  CLKCON |= CLKCON_ADC_AND_BRIDGE;
  ADCPSR = ADCPSR_VALUE;
  adc_off();
}

void adc_on(void) {
  power_on(ADC);
  ADCCON &= ~ADCCON_SLEEP;
  sw_delay_ms(WAKE_MS);
  state = ON;
}

void adc_off(void) {
  ADCCON |= ADCCON_SLEEP;
  power_off(ADC);
  state = OFF;
}

uint8 adc_status(void) { return state; }

uint16 adc_getSample(uint8 ch) {
  // A sleeping, unclocked converter never starts a conversion.
  if (state != ON) return 0;
  // The select field has three bits; a larger number must not reach the sleep bit.
  ADCCON = static_cast<uint32>(ch % ADC_INPUTS) << ADCCON_INPUT_SHIFT;
  sw_delay_ms(SETTLE_MS);
  uint32 sum = 0;
  for (uint32 i = 0; i < CONVERSIONS; ++i) {
    ADCCON |= ADCCON_START;
    while (ADCCON & ADCCON_START) port::relax();
    while (!(ADCCON & ADCCON_FLAG)) port::relax();
    sum += ADCDAT & ADCDAT_RESULT;
  }
  return static_cast<uint16>(sum / CONVERSIONS);
}

void adc_open(void (*isr)(void)) {
  pISR_ADC = isr;
  I_ISPC = BIT_ADC;
  INTMSK &= ~(BIT_ADC | BIT_GLOBAL);
}

void adc_close(void) {
  INTMSK |= BIT_ADC;
  pISR_ADC = isr_ADC_dummy;
}
