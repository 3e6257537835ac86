// What the checks take from the firmware itself: its screen and memory map,
// its font, the names of the functions whose entries tell what the clock did,
// its hit areas and its synthesiser, compiled for the host from the same
// sources as the image. The firmware's headers stay inside firmware.cpp, so
// their macros (WHITE, ON, BIT_...) do not reach the checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check::fw {

// The LCD: LCD_WIDTH x LCD_HEIGHT pixels, grey levels WHITE (0) to BLACK (15).
extern const int kWidth, kHeight;
extern const int kWhite, kBlack;

// Data images beside the program: the tone and the syllable bank's slots.
extern const uint32_t kToneAddress, kToneSize;
extern const uint32_t kSyllablesAddress, kSyllableSlotSize;

// The values of ui_state.
extern const int kMainScreen, kSettingsScreen, kKindScreen, kTimeScreen, kAlarmScreen, kCancelScreen;

// The 16 row bytes of the 8x16 glyph of a code, row 0 at the top, bit 7 the
// leftmost column (the firmware's font table).
const uint8_t* glyph(uint8_t code);

// Names of firmware functions, as their headers declare them (a function
// renamed there no longer builds here).
struct Functions {
  const char *play_wav, *play, *set_volume, *say;
  const char *isr_alarm, *isr_touch, *isr_tick;
  const char *main_screen, *settings_screen, *kind_screen, *time_screen, *cancel_screen;
  const char *put_big_number, *get_time, *next_syllable;
};
extern const Functions kFunctions;

// A control's hit area, inclusive pixel ranges.
struct Area {
  int x0, x1, y0, y1;
  bool operator==(const Area&) const = default;
};
// Every hit area of every screen, in the order of the screens' tables, each
// area once.
std::vector<Area> hit_areas();

// The syllable-bank slots the synthesiser plays for a text (ISO-8859-1).
std::vector<unsigned> phrase_slots(const std::string& text);

}  // namespace check::fw
