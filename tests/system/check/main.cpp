// system_check: the system tests' checker, built from the firmware's own
// headers and sources (its font, memory map, screen values, hit areas and
// synthesiser). The test scripts run the emulator; this prepares what it runs
// and checks what it left.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app_check.h"
#include "bench.h"
#include "firmware.h"
#include "soak.h"
#include "util.h"

namespace {

// Kept by hand beside the command table in main: a command added, renamed or given other arguments
// there needs its text changed here too.
const char kUsage[] =
    "usage: system_check COMMAND ARGS...\n"
    "\n"
    "The clock's scenarios (tests/system/app_run.sh):\n"
    "  app-prepare IMAGE SCENARIO WORKDIR [@NAME=VALUE...]\n"
    "      writes WORKDIR/run.scn (each @NAME@ replaced by its VALUE or by the address of the\n"
    "      symbol NAME in IMAGE; snapshots into WORKDIR) and prints the emulator options the\n"
    "      checks need, one a line\n"
    "  app-verify IMAGE SCENARIO WORKDIR WELCOME_BMP\n"
    "      checks WORKDIR/trace.jsonl and the snapshots against the scenario's directives\n"
    "      (# say, # tone, # vol, # alarm, # text, # text2, # box, # white, # black, # arrow,\n"
    "      # steppers, # welcome); each failure names its scenario line\n"
    "The soak (tests/system/soak.sh):\n"
    "  soak-prepare IMAGE SEED HOURS WORKDIR   WORKDIR/soak.scn and the emulator options\n"
    "  soak-verify IMAGE WORKDIR               checks trace.jsonl, console.txt, stderr.txt\n"
    "Figures (bench/app.sh):\n"
    "  bench-prepare IMAGE ticks|tts           the emulator options of that run\n"
    "  bench-image IMAGE                       fw.image_bytes\n"
    "  bench-ticks IMAGE TRACE                 the tick and main-screen instruction counts\n"
    "  bench-tts IMAGE TRACE                   fw.tts_frontend_instructions\n"
    "For writing scenarios:\n"
    "  phrase-slots                            for each line of stdin (\\xHH, \\\\), the slots the\n"
    "                                          synthesiser plays for it\n"
    "\n"
    "Exit status: 0 as expected, 1 a check failed, 2 bad arguments or input.\n";

// Lets a scenario's author see what a phrase sounds like in slots, through the same synthesiser
// code that the checks use.
int phrase_slots(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: system_check phrase-slots < phrases\n");
    return 2;
  }
  std::string line, text, err;
  for (int n = 1; std::getline(std::cin, line); n++) {
    // The first malformed line ends the run with its number, counted from 1; the results of the
    // lines before it are already printed.
    if (!check::decode_escapes(line, true, &text, &err)) {
      std::fprintf(stderr, "system_check: line %d: %s\n", n, err.c_str());
      return 2;
    }
    std::string out;
    // Slots 7 and 8 print as "7 8". A phrase that plays nothing still prints an empty line, so
    // output line n belongs to input line n.
    for (unsigned s : check::fw::phrase_slots(text)) out += (out.empty() ? "" : " ") + std::to_string(s);
    std::printf("%s\n", out.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Asking for help is a success and goes to standard output. Running with no command is an error:
  // the same text goes to standard error with status 2, so a script reading the output does not
  // take it for options.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  // The command's own name is left out, so a handler's args[0] is its first real argument. Each
  // handler checks its own count.
  const std::vector<std::string> args(argv + 2, argv + argc);
  // Every handler has the same signature and returns the exit status, so a new command is one more
  // row.
  const struct {
    const char* name;
    int (*run)(const std::vector<std::string>&);
  } commands[] = {
      {"app-prepare", check::app_prepare},     {"app-verify", check::app_verify},
      {"soak-prepare", check::soak_prepare},   {"soak-verify", check::soak_verify},
      {"bench-prepare", check::bench_prepare}, {"bench-image", check::bench_image},
      {"bench-ticks", check::bench_ticks},     {"bench-tts", check::bench_tts},
      {"phrase-slots", phrase_slots},
  };
  // Names must match exactly, with no abbreviations, and the handler's status becomes the
  // program's.
  for (const auto& c : commands)
    if (command == c.name) return c.run(args);
  std::fprintf(stderr, "system_check: unknown command '%s' (--help)\n", command.c_str());
  return 2;
}
