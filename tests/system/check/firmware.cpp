// The firmware's own definitions, read through its headers (host build).
#include "firmware.h"

#include "font8x16.h"
#include "iis.h"
#include "lcd.h"
#include "proyecto.h"
#include "rtc.h"
#include "s3cev40.h"
#include "sintesisVoz.h"
#include "uda1341ts.h"

// The name of a function declared by the firmware's headers; sizeof keeps the
// address unevaluated, so nothing needs the definition.
#define FIRMWARE_FUNCTION(f) (static_cast<void>(sizeof(&f)), #f)

namespace {
// Null except while phrase_slots runs; a slot played at any other time is dropped.
std::vector<unsigned>* played = nullptr;  // where the synthesiser's slots go
}  // namespace

// The synthesiser's last stage: one bank image per syllable, recorded by slot.
void iis_playwawFile(uint8* fileAddr) {
  // The slot number comes from the address alone: an image two slot sizes past the start of the
  // bank is slot 2.
  if (played) played->push_back((port::addr_of(fileAddr) - SYLLABLES_ADDRESS) / SYLLABLE_SLOT_SIZE);
}

namespace check::fw {

const int kWidth = LCD_WIDTH, kHeight = LCD_HEIGHT;
const int kWhite = WHITE, kBlack = BLACK;

const uint32_t kToneAddress = TONE_ADDRESS, kToneSize = TONE_SIZE;
const uint32_t kSyllablesAddress = SYLLABLES_ADDRESS, kSyllableSlotSize = SYLLABLE_SLOT_SIZE;

const int kMainScreen = MENU_PRINCIPAL, kSettingsScreen = MENU_AJUSTES, kKindScreen = MENU_PROG,
          kTimeScreen = MENU_PROG_2, kAlarmScreen = ALARMA_SONANDO, kCancelScreen = MENU_ANULAR;

// Points into the firmware's table, no copy; an 8-bit code selects its run of glyph bytes.
const uint8_t* glyph(uint8_t code) { return &font[FONT_GLYPH_BYTES * code]; }

// The names carry no parameters, the form ElfSymbols::function() looks up. Designated initialisers
// must follow the order of the struct's members.
const Functions kFunctions = {
    .play_wav = FIRMWARE_FUNCTION(iis_playwawFile),
    .play = FIRMWARE_FUNCTION(iis_play),
    .set_volume = FIRMWARE_FUNCTION(uda1341ts_setvol),
    .say = FIRMWARE_FUNCTION(iis_textToSpeech),
    .isr_alarm = FIRMWARE_FUNCTION(isr_alm),
    .isr_touch = FIRMWARE_FUNCTION(isr_ts),
    .isr_tick = FIRMWARE_FUNCTION(isr_rtc),
    .main_screen = FIRMWARE_FUNCTION(pintarMenu),
    .settings_screen = FIRMWARE_FUNCTION(pintarMenuAjustes),
    .kind_screen = FIRMWARE_FUNCTION(pintarMenuProg),
    .time_screen = FIRMWARE_FUNCTION(pintarMenuProg2),
    .cancel_screen = FIRMWARE_FUNCTION(pintarMenuAnular),
    .put_big_number = FIRMWARE_FUNCTION(lcd_putint_x2),
    .get_time = FIRMWARE_FUNCTION(rtc_gettime),
    .next_syllable = FIRMWARE_FUNCTION(getSyllableId),
};

std::vector<Area> hit_areas() {
  using namespace despertador;
  std::vector<Area> out;
  // The tables may have different types, hence the generic lambda. Screens can share a control's
  // area; the linear search keeps its first occurrence, so the order of the calls below fixes the
  // order of the result.
  auto add = [&out](const auto& table) {
    for (const fila& f : table) {
      const Area a{f.zona.x0, f.zona.x1, f.zona.y0, f.zona.y1};
      bool seen = false;
      for (const Area& b : out) seen = seen || b == a;
      if (!seen) out.push_back(a);
    }
  };
  add(tabla_principal);
  add(tabla_ajustes);
  add(tabla_prog);
  add(tabla_prog2_hora);
  add(tabla_prog2_resto);
  add(tabla_sonando);
  add(tabla_anular);
  return out;
}

std::vector<unsigned> phrase_slots(const std::string& text) {
  std::vector<unsigned> slots;
  // The synthesiser has no return path for its slots, so they are collected through the shared
  // pointer. It must be cleared before returning, or it would point at a dead local; this also
  // means only one call may run at a time.
  played = &slots;
  iis_textToSpeech(text.c_str());
  played = nullptr;
  return slots;
}

}  // namespace check::fw
