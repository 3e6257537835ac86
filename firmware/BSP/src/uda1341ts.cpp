// UDA1341TS codec driver.
#include "uda1341ts.h"

#include "l3.h"

namespace {

constexpr uint8 kAddrStatus = (ADDRESS << 2) | STATUS;  // 0x16
constexpr uint8 kAddrData0 = (ADDRESS << 2) | DATA0;    // 0x14

// STATUS0 (bit 7 clear): reset bit 6, system clock 256 fs (10 in bits 5..4),
// IIS input format (000 in bits 3..1), DC filter off.
constexpr uint8 STATUS0_RESET = 1u << 6;
constexpr uint8 STATUS0_SC_256FS = 2u << 4;
// STATUS1 (bit 7 set): input gain switch on (bit 5); the power bits 1..0.
constexpr uint8 STATUS1 = 1u << 7;
constexpr uint8 STATUS1_IGS = 1u << 5;
// DATA0 groups.
constexpr uint8 DATA0_VOLUME_MASK = 0x3f;
constexpr uint8 DATA0_MODE_GROUP = 2u << 6;  // peak, de-emphasis, mute, mode
constexpr uint8 DATA0_MUTE = 1u << 2;
// Extended register 2: microphone sensitivity 0, mixer mode 1 (input 1).
constexpr uint8 kExtMicMixer = 2;
constexpr uint8 kMixerInput1 = 1;

uint8 volume;
uint8 state;

void send_power() {
  L3_putByte(kAddrStatus, L3_ADDR_MODE);
  L3_putByte(STATUS1 | STATUS1_IGS | state, L3_DATA_MODE);
}

}  // namespace

void uda1341ts_init(void) {
  L3_init();
  L3_putByte(kAddrStatus, L3_ADDR_MODE);
  L3_putByte(STATUS0_RESET | STATUS0_SC_256FS, L3_DATA_MODE);
  L3_putByte(STATUS0_SC_256FS, L3_DATA_MODE);
  L3_putByte(kAddrData0, L3_ADDR_MODE);
  L3_putByte(EA | kExtMicMixer, L3_DATA_MODE);
  L3_putByte(ED | kMixerInput1, L3_DATA_MODE);
  uda1341ts_setvol(VOL_MAX);
  uda1341ts_on(UDA_DAC);
  uda1341ts_on(UDA_ADC);
}

void uda1341ts_setvol(uint8 vol) {
  volume = vol & DATA0_VOLUME_MASK;
  L3_putByte(kAddrData0, L3_ADDR_MODE);
  L3_putByte(VOL_MAX - volume, L3_DATA_MODE);  // the codec's attenuation
}

uint8 uda1341ts_getvol(void) { return volume; }

void uda1341ts_mute(uint8 on) {
  L3_putByte(kAddrData0, L3_ADDR_MODE);
  L3_putByte(on ? DATA0_MODE_GROUP | DATA0_MUTE : DATA0_MODE_GROUP, L3_DATA_MODE);
}

void uda1341ts_on(uint8 converter) {
  state |= converter;
  send_power();
}

void uda1341ts_off(uint8 converter) {
  state &= ~converter;
  send_power();
}

uint8 uda1341ts_status(uint8 converter) { return (state & converter) >> (converter == UDA_ADC ? 1 : 0); }
