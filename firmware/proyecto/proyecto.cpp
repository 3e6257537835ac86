// The talking alarm clock. After start-up everything happens in three
// interrupt handlers: isr_ts (a touch), isr_rtc (the tick, once a second, only
// while the main screen is up) and isr_alm (the alarm). Each runs with
// interrupts disabled to its end, speech included.
#include "proyecto.h"

#include "common_types.h"
#include "cpu.h"
#include "iis.h"
#include "lcd.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "sintesisVoz.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"
#include "uda1341ts.h"

using despertador::accion;

// Every variable of the module starts a word of its own, so that one word
// store from a debugger or a test scenario changes exactly one of them.
alignas(4) volatile uint8 ui_state;
alignas(4) volatile uint8 hora;
alignas(4) volatile uint8 minuto;
alignas(4) volatile uint8 SELECCION;
alignas(4) volatile boolean alarma_activa;

namespace {

// Write enable of the RTC's registers, set for RTCALM as for the alarm
// registers: on one reading of the chip it gates every RTC register.
constexpr uint8 RTCCON_RTCEN = 1u << 0;
constexpr uint8 RTCALM_TODO = 0xff;  // global enable and every match
constexpr uint8 RTCALM_NADA = 0;

// What the alarm was saved with. The kind and time screens edit hora, minuto
// and SELECCION in place; leaving them without saving puts these back, so the
// main screen, the alarm announcement and the sound keep to the armed alarm.
struct alarma_guardada {
  uint8 hora, minuto, seleccion;
};
alignas(4) alarma_guardada guardada;

// The six big fields of the main screen, as last drawn, so that a field that
// lost a digit is blanked even when the tick of second 0 was not served.
struct campo {
  uint16 x, y;
};
constexpr campo campos[6] = {{20, 10}, {69, 10}, {119, 10}, {70, 133}, {118, 133}, {166, 133}};
alignas(4) uint8 dibujado[6];

void valores(const rtc_time_t& t, uint8 (&v)[6]) {
  v[0] = t.hour;
  v[1] = t.min;
  v[2] = t.sec;
  v[3] = t.mday;
  v[4] = t.mon;
  v[5] = t.year;
}

void decir(const char* s) { iis_textToSpeech(s); }

// A number said digit by digit, the tens only when not 0.
void decir_numero(uint8 v) {
  const uint8 aux = v / 10;
  const uint8 aux2 = v % 10;
  if (aux != 0) decir(aux_string(aux));
  decir(aux_string(aux2));
}

void decir_hora() {
  rtc_time_t t;
  rtc_gettime(&t);
  decir("Son las ");
  decir_numero(t.hour);
  decir(" horas y ");
  decir_numero(t.min);
  decir(" minutos.");
}

void decir_fecha() {
  rtc_time_t t;
  rtc_gettime(&t);
  decir("Hoy es dia ");
  decir_numero(t.mday);
  decir(" del mes ");
  decir_numero(t.mon);
  decir(" del a\xf1o ");
  decir_numero(t.year);
}

void decir_alarma() {
  if (alarma_activa == FALSE) {
    decir("No hay ninguna alarma programada");
    return;
  }
  decir("Hay una alarma activa a las ");
  decir_numero(hora);
  decir(" horas y ");
  decir_numero(minuto);
  decir(" minutos");
}

// OR the decimal digits of valor into an alarm register from the units up, one
// read-modify-write per digit: two-digit BCD for 0..99, 0 left as 0.
template <typename R>
void empaquetar(R reg, uint8 valor) {
  uint8 copia = valor;
  uint8 cont = 0;
  while (copia != 0) {
    reg |= static_cast<uint8>((copia % 10) << cont);
    copia /= 10;
    cont += 4;
  }
}

// Arms the alarm for the next hora:minuto:00, today or tomorrow.
void armar_alarma() {
  rtc_time_t t;
  rtc_gettime(&t);
  const despertador::fecha dia = despertador::proxima_alarma(t, hora, minuto);
  RTCCON |= RTCCON_RTCEN;
  ALMSEC = 0;
  ALMMIN = 0;
  empaquetar(ALMMIN, minuto);
  ALMHOUR = 0;
  empaquetar(ALMHOUR, hora);
  ALMDAY = 0;
  empaquetar(ALMDAY, dia.mday);
  ALMMON = 0;
  empaquetar(ALMMON, dia.mon);
  ALMYEAR = 0;
  empaquetar(ALMYEAR, dia.year);
  INTMSK &= ~(BIT_GLOBAL | BIT_RTC);
  RTCALM = RTCALM_TODO;
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
  pISR_RTC = isr_alm;
  alarma_activa = TRUE;
  guardada.hora = hora;
  guardada.minuto = minuto;
  guardada.seleccion = SELECCION;
}

// The alarm disarmed: RTCALM 0, written with the write enable set.
void desarmar_rtc() {
  RTCCON |= RTCCON_RTCEN;
  RTCALM = RTCALM_NADA;
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
}

void anular_alarma() {
  INTMSK |= BIT_RTC;
  desarmar_rtc();
  alarma_activa = FALSE;
}

// Leaving the kind or time screen without saving.
void descartar_edicion() {
  if (alarma_activa == FALSE) return;
  hora = guardada.hora;
  minuto = guardada.minuto;
  SELECCION = guardada.seleccion;
}

constexpr uint16 CAMPO_HORA_X = 57;
constexpr uint16 CAMPO_MINUTO_X = 227;
constexpr uint16 CAMPO_Y = 93;

// 11 in white in opaque cells clears the whole two-digit field.
void borrar_campo(uint16 x) { lcd_putint_x2(x, CAMPO_Y, WHITE, 11); }

void pintar_hora() { lcd_putint_x2(CAMPO_HORA_X, CAMPO_Y, BLACK, hora); }
void pintar_minuto() { lcd_putint_x2(CAMPO_MINUTO_X, CAMPO_Y, BLACK, minuto); }

void ejecutar(accion a) {
  switch (a) {
    case accion::ninguna:
      break;
    case accion::decir_hora:
      decir_hora();
      break;
    case accion::decir_alarma:
      decir_alarma();
      break;
    case accion::decir_fecha:
      decir_fecha();
      break;
    case accion::abrir_ajustes:
      decir("Ajustes");
      pintarMenuAjustes();
      break;
    case accion::abrir_prog:
      decir("Programar alarma");
      pintarMenuProg();
      break;
    case accion::abrir_anular:
      if (alarma_activa == TRUE) {
        decir("Anular alarma");
        pintarMenuAnular();
      }
      break;
    case accion::vol_silencio:
      uda1341ts_setvol(VOL_ZERO);
      pintarFlecha(1);
      break;
    case accion::vol_bajo:
      uda1341ts_setvol(VOL_MINIMUM);
      pintarFlecha(2);
      decir("Volumen bajo");
      break;
    case accion::vol_medio:
      uda1341ts_setvol(VOL_MEDIUM);
      pintarFlecha(3);
      decir("Volumen medio");
      break;
    case accion::aplicar:
      decir("Aplicar");
      pintarMenu();
      break;
    case accion::tipo_tono:
      SELECCION = TONO;
      pintarFlecha(1);
      decir("Tono");
      break;
    case accion::tipo_voz:
      SELECCION = VOZ;
      pintarFlecha(2);
      decir("Voz");
      break;
    case accion::tipo_xtreme:
      SELECCION = XTREME;
      pintarFlecha(3);
      decir("Extr\xedm");
      break;
    case accion::siguiente:
      decir("Siguiente");
      pintarMenuProg2();
      break;
    case accion::volver:
      decir("Volver");
      descartar_edicion();
      pintarMenu();
      break;
    case accion::hora_arriba:
      if (hora != 23) {
        hora = hora + 1;
      } else {
        hora = 0;
        borrar_campo(CAMPO_HORA_X);
      }
      pintar_hora();
      break;
    case accion::hora_abajo:
      if (hora != 0) {
        hora = hora - 1;
        if (hora == 9) borrar_campo(CAMPO_HORA_X);
      } else {
        hora = 23;
      }
      pintar_hora();
      break;
    case accion::minuto_arriba:
      if (minuto != 59) {
        minuto = minuto + 1;
      } else {
        minuto = 0;
        borrar_campo(CAMPO_MINUTO_X);
      }
      pintar_minuto();
      break;
    case accion::minuto_abajo:
      if (minuto != 0) {
        minuto = minuto - 1;
        if (minuto == 9) borrar_campo(CAMPO_MINUTO_X);
      } else {
        minuto = 59;
      }
      pintar_minuto();
      break;
    case accion::guardar:
      armar_alarma();
      decir("Guardar");
      pintarMenu();
      break;
    case accion::aceptar_alarma:
      pintarMenu();
      break;
    case accion::anular:
      anular_alarma();
      decir("Aceptar");
      pintarMenu();
      break;
  }
}

// Every screen starts the same way; the tick runs only under the main screen.
void empezar_pantalla(uint8 estado) {
  ui_state = estado;
  if (estado == MENU_PRINCIPAL)
    INTMSK &= ~BIT_TICK;
  else
    INTMSK |= BIT_TICK;
  lcd_clear();
}

void pintar_botones_abajo(const char* izquierda, uint16 x_izquierda) {
  lcd_draw_box(119, 180, 199, 220, BLACK, 2);
  lcd_puts(x_izquierda, 192, BLACK, izquierda);
  lcd_draw_box(219, 180, 299, 220, BLACK, 2);
  lcd_puts(235, 193, BLACK, "VOLVER");
}

void pintar_tres_cajas() {
  lcd_draw_box(19, 80, 99, 120, BLACK, 2);
  lcd_draw_box(119, 80, 199, 120, BLACK, 2);
  lcd_draw_box(219, 80, 299, 120, BLACK, 2);
}

// Nine one-pixel rows from the tip, one step further each row (dy +1 or -1).
void punta(uint16 tip_x, uint16 tip_y, int dy) {
  static constexpr uint8 medias[9] = {0, 1, 3, 5, 7, 9, 11, 13, 15};
  for (int k = 0; k < 9; k++)
    lcd_draw_hline(tip_x - medias[k], tip_x + medias[k], static_cast<uint16>(tip_y + dy * k), BLACK, 1);
}

}  // namespace

void pintarMenu(void) {
  empezar_pantalla(MENU_PRINCIPAL);
  lcd_draw_box(210, 15, 310, 115, BLACK, 2);
  lcd_draw_box(210, 125, 310, 225, BLACK, 2);
  lcd_draw_box(20, 175, 190, 225, BLACK, 2);
  lcd_puts(225, 50, BLACK, "Programar");
  lcd_puts(237, 66, BLACK, "alarma");
  lcd_puts(237, 158, BLACK, "Anular");
  lcd_puts(237, 174, BLACK, "alarma");
  lcd_puts(77, 192, BLACK, "Ajustes");
  rtc_time_t time;
  rtc_gettime(&time);
  lcd_putint_x2(20, 10, BLACK, time.hour);
  lcd_putchar_x2(52, 10, BLACK, ':');
  lcd_putint_x2(69, 10, BLACK, time.min);
  lcd_putchar_x2(102, 10, BLACK, ':');
  lcd_putint_x2(119, 10, BLACK, time.sec);
  lcd_puts(14, 145, BLACK, "Hoy es:");
  lcd_putint_x2(70, 133, BLACK, time.mday);
  lcd_putchar_x2(102, 133, BLACK, '-');
  lcd_putint_x2(118, 133, BLACK, time.mon);
  lcd_putchar_x2(150, 133, BLACK, '-');
  lcd_putint_x2(166, 133, BLACK, time.year);
  valores(time, dibujado);
  if (alarma_activa == TRUE) {
    lcd_puts(20, 70, BLACK, "Alarma programada: ");
    lcd_putint(20, 90, BLACK, hora);
    lcd_putchar(36, 90, BLACK, ':');
    lcd_putint(44, 90, BLACK, minuto);
  } else {
    lcd_puts(20, 70, BLACK, "No hay ninguna alarma");
    lcd_puts(20, 86, BLACK, "programada");
  }
}

void pintarMenuAjustes(void) {
  empezar_pantalla(MENU_AJUSTES);
  lcd_puts_x2(106, 10, BLACK, "AJUSTES");
  lcd_puts(131, 60, BLACK, "VOLUMEN");
  const uint8 vol = uda1341ts_getvol();
  if (vol == VOL_MINIMUM)
    pintarFlecha(2);
  else if (vol == VOL_MEDIUM)
    pintarFlecha(3);
  else
    pintarFlecha(1);
  pintar_tres_cajas();
  lcd_puts(29, 93, BLACK, "SILENCIO");
  lcd_puts(144, 93, BLACK, "BAJO");
  lcd_puts(240, 93, BLACK, "MEDIO");
  lcd_draw_box(119, 180, 199, 220, BLACK, 2);
  lcd_puts(132, 192, BLACK, "APLICAR");
}

void pintarMenuProg(void) {
  empezar_pantalla(MENU_PROG);
  lcd_puts_x2(31, 10, BLACK, "PROGRAMAR ALARMA");
  lcd_puts(142, 60, BLACK, "TIPO");
  SELECCION = TONO;
  pintarFlecha(1);
  pintar_tres_cajas();
  lcd_puts(42, 93, BLACK, "TONO");
  lcd_puts(147, 93, BLACK, "VOZ");
  lcd_puts(235, 93, BLACK, "XTREME");
  pintar_botones_abajo("SIGUIENTE", 124);
}

void pintarMenuProg2(void) {
  empezar_pantalla(MENU_PROG_2);
  lcd_puts_x2(31, 10, BLACK, "PROGRAMAR ALARMA");
  lcd_puts(142, 60, BLACK, "HORA");
  lcd_putchar_x2(149, 93, BLACK, ':');
  rtc_time_t time;
  rtc_gettime(&time);
  hora = time.hour;
  minuto = time.min;
  lcd_putint_x2(CAMPO_HORA_X, CAMPO_Y, BLACK, time.hour);
  lcd_putint_x2(CAMPO_MINUTO_X, CAMPO_Y, BLACK, time.min);
  pintarFlechasCortas();
  pintar_botones_abajo("GUARDAR", 132);
}

void pintarMenuAnular(void) {
  empezar_pantalla(MENU_ANULAR);
  lcd_puts_x2(51, 10, BLACK, "ANULAR ALARMA");
  lcd_puts_x2(100, 90, BLACK, "SEGURO?");
  pintar_botones_abajo("ACEPTAR", 132);
}

void pintarFlecha(uint8 num) {
  static constexpr uint16 tip[3] = {58, 158, 258};
  static constexpr uint16 borrar[3] = {36, 136, 236};
  // The two other columns, in the order each choice erases them.
  static constexpr uint8 otras[3][2] = {{1, 2}, {0, 2}, {1, 0}};
  const uint8 c = (num == 1) ? 0 : (num == 2) ? 1 : 2;
  for (uint8 o : otras[c]) lcd_draw_vline(125, 158, borrar[o], WHITE, 40);
  punta(tip[c], 125, 1);
  lcd_draw_vline(133, 158, tip[c] - 2, BLACK, 5);
}

void pintarFlechasCortas(void) {
  punta(72, 65, 1);
  punta(72, 153, -1);
  punta(242, 65, 1);
  punta(242, 153, -1);
}

void IRQ_HANDLER isr_ts(void) {
  alignas(4) static uint16 x;
  alignas(4) static uint16 y;
  INTMSK |= BIT_TS;
  ts_getpos(&x, &y);
  using namespace despertador;
  switch (ui_state) {
    case MENU_PRINCIPAL:
      ejecutar(buscar(tabla_principal, x, y));
      break;
    case MENU_AJUSTES:
      ejecutar(buscar(tabla_ajustes, x, y));
      break;
    case MENU_PROG:
      ejecutar(buscar(tabla_prog, x, y));
      break;
    case MENU_PROG_2:
      ejecutar(buscar(tabla_prog2_hora, x, y));
      ejecutar(buscar(tabla_prog2_resto, x, y));
      break;
    case ALARMA_SONANDO:
      ejecutar(buscar(tabla_sonando, x, y));
      break;
    case MENU_ANULAR:
      ejecutar(buscar(tabla_anular, x, y));
      break;
    default:
      break;
  }
  I_ISPC = BIT_TS;
  INTMSK &= ~BIT_TS;
}

void IRQ_HANDLER isr_rtc(void) {
  rtc_time_t tempo;
  rtc_gettime(&tempo);
  uint8 v[6];
  valores(tempo, v);
  // Second 0 blanks every field; a field whose number went below 10 since it
  // was drawn is blanked too, for the ticks lost during a long sound.
  for (unsigned k = 0; k < 6; k++)
    if (tempo.sec == 0 || (v[k] < 10 && dibujado[k] >= 10))
      lcd_puts_x2(campos[k].x, campos[k].y, BLACK, "  ");
  for (unsigned k = 0; k < 6; k++) lcd_putint_x2(campos[k].x, campos[k].y, BLACK, v[k]);
  for (unsigned k = 0; k < 6; k++) dibujado[k] = v[k];
  I_ISPC = BIT_TICK;
}

void IRQ_HANDLER isr_alm(void) {
  static const char mensaje[] =
      "\xa1"
      "ALARMA SONANDO!";
  static const char mensaje2[] = "Aceptar";
  static const char xtreme[] =
      "Hey t\xfa, creo que va siendo hora de que muevas elculo y empieces a hacer algo con tu vida. "
      "\xbf"
      "Crees que vives de forma c\xf3modaporque s\xed? No, tus padres, tus abuelos, se esforzaron por "
      "hacer tu vida tanf\xe1"
      "cil como es, \xbfy as\xed se lo pagas? Haz que est\xe9n orgullosos de ti, lev\xe1ntatey mira al "
      "cielo, porque este es tu momento. Sal ah\xed fuera. Lucha. C\xf3mete elmundo y deja de malgastar el "
      "tiempo en las redes sociales joder. Vamos.";
  static_assert(sizeof xtreme == 419 + 1, "the exhortation is 419 bytes");
  // An edit in progress is abandoned: the alarm sounds as it was saved.
  if (ui_state == MENU_PROG || ui_state == MENU_PROG_2) descartar_edicion();
  ui_state = ALARMA_SONANDO;
  INTMSK |= BIT_TICK;
  lcd_clear();
  lcd_puts_x2(25, 50, BLACK, mensaje);
  lcd_draw_box(119, 180, 199, 220, BLACK, 2);
  lcd_puts(132, 192, BLACK, mensaje2);
  switch (SELECCION) {
    case VOZ:
      decir("Alarma.");
      decir("Alarma.");
      break;
    case XTREME:
      decir(xtreme);
      break;
    case TONO:
      iis_play(TONE, TONE_SIZE, 1);
      break;
    default:
      break;
  }
  I_ISPC = BIT_RTC;
  desarmar_rtc();
  alarma_activa = FALSE;
  INTMSK |= BIT_RTC;
}

void time_init(void) {
  rtc_time_t rtc_time;
  // The day of the week is not asked: it keeps what the RTC holds.
  rtc_gettime(&rtc_time);
  uart0_puts("\nIntroduzca la fecha actual\n");
  uart0_puts("  - Dia: ");
  rtc_time.mday = static_cast<uint8>(uart0_getint());
  uart0_puts("  - Mes: ");
  rtc_time.mon = static_cast<uint8>(uart0_getint());
  uart0_puts("  - A\xf1o (2 digitos): ");
  rtc_time.year = static_cast<uint8>(uart0_getint());
  uart0_puts("Introduzca nueva hora\n");
  uart0_puts("  - Hora: ");
  rtc_time.hour = static_cast<uint8>(uart0_getint());
  uart0_puts("  - Minuto: ");
  rtc_time.min = static_cast<uint8>(uart0_getint());
  uart0_puts("  - Segundo: ");
  rtc_time.sec = static_cast<uint8>(uart0_getint());
  rtc_puttime(&rtc_time);
}

void delay(void) {
  for (uint32 i = 0; i < 2000000; i++) port::relax();
}

#if defined(FIRMWARE_TARGET)
int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  lcd_init();
  rtc_init();
  uda1341ts_init();
  iis_init(IIS_POLLING);
  time_init();
  ts_init();
  lcd_clear();
  lcd_on();
  uda1341ts_setvol(VOL_MEDIUM);
  lcd_putWallpaper(WELCOME);
  iis_play(TONE, TONE_SIZE, 0);
  delay();
  uda1341ts_setvol(VOL_MINIMUM);
  ts_on();
  ts_open(isr_ts);
  rtc_open(isr_rtc, 127);
  alarma_activa = FALSE;
  // The first screen is drawn outside any handler: hold every source off until
  // it is whole, so a touch or a tick cannot draw into it half way.
  INTMSK |= BIT_GLOBAL;
  pintarMenu();
  INTMSK &= ~BIT_GLOBAL;
  // The idle loop carries a name, so that a handler can be measured from its
  // entry to its return here.
  for (;;) asm volatile("despertador_idle:\n\t.global despertador_idle" ::: "memory");
}
#endif
