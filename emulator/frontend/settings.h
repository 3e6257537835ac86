// Everything one run of s3cev40 is told by its command line, as typed values:
// the board's own settings and the front end's (files, script, debugging).
// Each option's parser (registered by its feature group) fills its field and
// says what is wrong with a bad value; nothing reads an option by name later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/s3cev40.h"

namespace emu {

struct DataLoad {
  std::string file;
  uint32_t addr = 0;
};

struct RunSettings {
  std::string image;   // the ELF to run
  bool empty = false;  // --empty: no image; the boot monitor waits for one (over GDB)
  BoardSettings board;

  // Console, scenario, trace, loading.
  std::optional<double> for_seconds;
  std::string for_text;  // --for as given, for messages
  std::optional<std::string> script, console_in, console_out, trace;
  std::vector<std::string> trace_calls;
  std::vector<DataLoad> loads;
  bool stack_report = false;
  bool skip_report = false;   // --skip-report: what the fast-forward ran in one step
  bool speed_report = false;  // --speed-report: virtual and wall time since the last mark
  // Save states: the board written at the end of the run, or restored before it.
  std::optional<std::string> save_state, restore;
  bool rtc_given = false;  // --rtc (which a restored board has no use for)

  // Sound and display files.
  std::optional<std::string> iis_out, audio_out, audio_out_amplified, lcd_out;

  // Debugging and the window.
  std::optional<uint16_t> gdb_port;
  bool wait_gdb = false;
  bool window = false;
  int scale = 2;
  bool quick_start = false;
  std::optional<std::string> screenshot_dir, state_dir;
};

}  // namespace emu
