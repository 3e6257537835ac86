// Shared by the sound and display wiring (media_devices.cpp) and their front
// end (frontend/media_frontend.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/touchpanel.h"
#include "frontend/registry.h"

namespace emu {

class Machine;
class Gpio;
class Uda1341ts;

// The rate the audio file is written at: the clock's 31,250 frames/s.
constexpr uint32_t kAudioRate = 31250;

// Raw 16-bit little-endian stereo frames as interleaved samples (a trailing
// partial frame is ignored).
bool load_iis_input(const std::string& path, std::vector<int16_t>* samples, std::string* err);
// The panel settings --touch-x, --touch-y, --touch-noise, --touch-seed (a bad
// value ends the program with exit status 2).
TouchPanelConfig touch_config(const MachineConfig& cfg);
// The codec follows the L3 pins: data PA9, mode PB4, clock PB5.
void connect_l3(Gpio& gpio, Uda1341ts& codec);
// The panel follows the drive pattern on PE4..PE7 and drives PG2.
void connect_touch(Gpio& gpio, TouchPanel& tp);
// Points the ADC's input source at the touch panel, when both exist.
void connect_touch_adc(Machine& m);

}  // namespace emu
