// The talking alarm clock: its state, its six screens, the touch state machine,
// the clock tick, the alarm and the start-up sequence.
//
// The hit areas and the date arithmetic of the alarm are plain constexpr data
// and functions here, so the host tests reach them without the drivers.
#pragma once

#include "common_types.h"
#include "port.h"
#include "rtc.h"
#include "s3cev40.h"

// Images loaded beside the program.
#define WELCOME (port::mem<uint8>(WELCOME_ADDRESS))
#define TONE (port::mem<int16>(TONE_ADDRESS))
#define TONE_SIZE 322600u  // bytes: 80 650 two-channel frames

// Volume steps, as given to uda1341ts_setvol.
#define VOL_MEDIUM 0x20   // "MEDIO"
#define VOL_MINIMUM 0x10  // "BAJO"
#define VOL_ZERO 0x00     // "SILENCIO"

// Screens, the values of ui_state.
#define MENU_PRINCIPAL 0
#define MENU_AJUSTES 1
#define MENU_PROG 2
#define MENU_PROG_2 3
#define ALARMA_SONANDO 4
#define MENU_ANULAR 5

// Alarm sounds, the values of SELECCION.
#define TONO 1
#define VOZ 2
#define XTREME 3

// The application state, written by main once and by the three handlers.
extern volatile uint8 ui_state;
extern volatile uint8 hora;
extern volatile uint8 minuto;
extern volatile uint8 SELECCION;
extern volatile boolean alarma_activa;

void pintarMenu(void);
void pintarMenuAjustes(void);
void pintarMenuProg(void);
void pintarMenuProg2(void);
void pintarMenuAnular(void);
void pintarFlecha(uint8 num);
void pintarFlechasCortas(void);

void isr_ts(void);
void isr_rtc(void);
void isr_alm(void);

void time_init(void);
void delay(void);

// The one-character text of a decimal digit, "" for anything else. Constant
// texts: the synthesiser only reads them.
inline constexpr const char* digitos[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
inline const char* aux_string(uint8 num) { return num < 10 ? digitos[num] : ""; }

namespace despertador {

// A hit area: inclusive ranges of x and y in screen pixels.
struct area {
  uint16 x0, x1, y0, y1;
  constexpr bool contains(uint16 x, uint16 y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// What a touch does; each screen's rows map an area to one of these.
enum class accion : uint8 {
  ninguna,
  decir_hora,    // time announcement
  decir_alarma,  // alarm state announcement
  decir_fecha,   // date announcement
  abrir_ajustes,
  abrir_prog,
  abrir_anular,  // only while an alarm is armed
  vol_silencio,
  vol_bajo,
  vol_medio,
  aplicar,
  tipo_tono,
  tipo_voz,
  tipo_xtreme,
  siguiente,
  volver,
  hora_arriba,
  hora_abajo,
  minuto_arriba,
  minuto_abajo,
  guardar,
  aceptar_alarma,  // the alarm screen's "Aceptar"
  anular,          // the cancel confirmation's "ACEPTAR"
};

struct fila {
  area zona;
  accion hace;
};

// Button areas are their boxes less the right column and the bottom row.
inline constexpr area boton_izquierdo{19, 98, 80, 119};
inline constexpr area boton_centro{119, 198, 80, 119};
inline constexpr area boton_derecho{219, 298, 80, 119};
inline constexpr area boton_abajo_centro{119, 198, 180, 219};
inline constexpr area boton_abajo_derecho{219, 298, 180, 219};

inline constexpr fila tabla_principal[] = {
    {{20, 150, 10, 31}, accion::decir_hora},    {{20, 187, 70, 97}, accion::decir_alarma},
    {{14, 197, 133, 164}, accion::decir_fecha}, {{20, 189, 175, 224}, accion::abrir_ajustes},
    {{210, 309, 15, 114}, accion::abrir_prog},  {{210, 309, 125, 224}, accion::abrir_anular},
};
inline constexpr fila tabla_ajustes[] = {
    {boton_izquierdo, accion::vol_silencio},
    {boton_centro, accion::vol_bajo},
    {boton_derecho, accion::vol_medio},
    {boton_abajo_centro, accion::aplicar},
};
inline constexpr fila tabla_prog[] = {
    {boton_izquierdo, accion::tipo_tono},  {boton_centro, accion::tipo_voz},
    {boton_derecho, accion::tipo_xtreme},  {boton_abajo_centro, accion::siguiente},
    {boton_abajo_derecho, accion::volver},
};
// The time screen is tried in two groups, the hour steppers first.
inline constexpr fila tabla_prog2_hora[] = {
    {{52, 91, 60, 77}, accion::hora_arriba},
    {{52, 91, 140, 157}, accion::hora_abajo},
};
inline constexpr fila tabla_prog2_resto[] = {
    {{222, 261, 60, 77}, accion::minuto_arriba},
    {{222, 261, 140, 157}, accion::minuto_abajo},
    {boton_abajo_centro, accion::guardar},
    {boton_abajo_derecho, accion::volver},
};
inline constexpr fila tabla_sonando[] = {
    {boton_abajo_centro, accion::aceptar_alarma},
};
inline constexpr fila tabla_anular[] = {
    {boton_abajo_centro, accion::anular},
    {boton_abajo_derecho, accion::volver},
};

// The first row whose area holds the point, in table order.
template <unsigned N>
constexpr accion buscar(const fila (&tabla)[N], uint16 x, uint16 y) {
  for (const fila& f : tabla)
    if (f.zona.contains(x, y)) return f.hace;
  return accion::ninguna;
}

// Days of a month of a two-digit year; every fourth year is a leap year, year
// 00 included. A month the RTC should never hold counts 31 days.
inline constexpr uint8 dias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint8 dias_del_mes(uint8 mon, uint8 year) {
  if (mon < 1 || mon > 12) return 31;
  if (mon == 2 && year % 4 == 0) return 29;
  return dias[mon - 1];
}

struct fecha {
  uint8 mday, mon, year;
  constexpr bool operator==(const fecha&) const = default;
};

// The day after d, the two-digit year wrapping from 99 to 00.
constexpr fecha dia_siguiente(fecha d) {
  if (d.mday < dias_del_mes(d.mon, d.year)) return {static_cast<uint8>(d.mday + 1), d.mon, d.year};
  if (d.mon < 12) return {1, static_cast<uint8>(d.mon + 1), d.year};
  return {1, 1, static_cast<uint8>(d.year >= 99 ? 0 : d.year + 1)};
}

// The day on which hh:mm:00 next comes: today while it is strictly later than
// now, tomorrow otherwise.
constexpr fecha proxima_alarma(const rtc_time_t& ahora, uint8 hh, uint8 mm) {
  const fecha hoy{ahora.mday, ahora.mon, ahora.year};
  const uint32 alarma_s = (hh * 60u + mm) * 60u;
  const uint32 ahora_s = (ahora.hour * 60u + ahora.min) * 60u + ahora.sec;
  return alarma_s > ahora_s ? hoy : dia_siguiente(hoy);
}

}  // namespace despertador
