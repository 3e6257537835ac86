/*
 * Turns a clock image and its emulator traces into figures: sizes and instruction counts. A
 * prepare step looks the firmware functions up in the image and prints the options that trace
 * them; after the run, the tick and speech steps look up the same functions and pick their entries
 * out of the trace. Each cost is the difference between the instruction counters of two entries,
 * so the trace must come from the same image. Bad arguments or unreadable input give exit status
 * 2, a figure that cannot be derived gives 1.
 */
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "elf_symbols.h"
#include "firmware.h"
#include "trace.h"

namespace check {

namespace {

// The label of the clock's idle loop, where every handler returns to.
constexpr const char* kIdleLoop = "despertador_idle";

bool load(const std::string& path, ElfSymbols* image) {
  std::string err;
  if (image->load(path, &err)) return true;
  std::fprintf(stderr, "system_check: %s\n", err.c_str());
  return false;
}

// One traced entry. r0 is the first argument under the ARM calling convention, and insns is a
// running counter, so only differences between two entries mean anything as a cost.
struct Call {
  std::string fn;
  int64_t r0 = 0;
  int64_t insns = 0;
};

// Keeps the call events in trace order, which the searches below rely on, and drops every other
// kind of event.
bool read_calls(const std::string& path, std::vector<Call>* calls) {
  std::string err;
  const bool ok = read_trace(
      path,
      [calls](const TraceEvent& e, std::string_view) {
        if (e.ev() == "call") calls->push_back({e.str("fn"), e.integer("r0"), e.integer("insns")});
        return true;
      },
      &err);
  if (!ok) std::fprintf(stderr, "system_check: %s\n", err.c_str());
  return ok;
}

}  // namespace

int bench_prepare(const std::vector<std::string>& args) {
  ElfSymbols image;
  if (args.size() != 2 || (args[1] != "ticks" && args[1] != "tts")) {
    std::fprintf(stderr, "usage: system_check bench-prepare IMAGE ticks|tts\n");
    return 2;
  }
  if (!load(args[0], &image)) return 2;
  const fw::Functions& f = fw::kFunctions;
  std::vector<std::string> options;
  std::string err;
  const bool ticks = args[1] == "ticks";
  if (!trace_call_options(image,
                          ticks ? std::vector{f.isr_tick, f.main_screen} : std::vector{f.say, f.play_wav},
                          &options, &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  // The idle loop is a label, so it is looked up with value(), which takes symbols of other types
  // too, and not with function(). Without its entries a handler's cost would run on to the next
  // handler, the wait in between included.
  if (ticks) {
    if (!image.value(kIdleLoop)) {
      std::fprintf(stderr, "system_check: %s: no %s\n", args[0].c_str(), kIdleLoop);
      return 2;
    }
    options.insert(options.end(), {"--trace-call", kIdleLoop});
  }
  for (const std::string& o : options) std::printf("%s\n", o.c_str());
  return 0;
}

int bench_image(const std::vector<std::string>& args) {
  ElfSymbols image;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: system_check bench-image IMAGE\n");
    return 2;
  }
  if (!load(args[0], &image)) return 2;
  // The linker script's size of what is loaded: code, constants, data.
  const std::optional<uint32_t> total = image.value("_total_size");
  // The linker symbol's value is itself the size, not an address to read from.
  if (!total) {
    std::fprintf(stderr, "system_check: no _total_size in %s\n", args[0].c_str());
    return 1;
  }
  std::printf("fw.image_bytes %u bytes\n", *total);
  return 0;
}

int bench_ticks(const std::vector<std::string>& args) {
  ElfSymbols image;
  std::vector<Call> calls;
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: system_check bench-ticks IMAGE TRACE\n");
    return 2;
  }
  if (!load(args[0], &image) || !read_calls(args[1], &calls)) return 2;
  const std::string tick = image.function(fw::kFunctions.isr_tick).value_or("");
  const std::string menu = image.function(fw::kFunctions.main_screen).value_or("");
  // A handler's cost: from its entry to the next traced entry, the idle loop
  // it returns to included.
  std::vector<int64_t> ticks;
  std::optional<int64_t> first_menu;
  for (size_t i = 0; i < calls.size(); i++) {
    const Call& e = calls[i];
    if (e.fn != tick && e.fn != menu) continue;
    // Entries with the same counter as this one are passed over, so a cost is at least 1. With a
    // tick at 1000, the main screen at 1200 and idle at 5000, the tick costs 200 and the screen
    // 3800.
    auto next = std::find_if(calls.begin() + static_cast<long>(i) + 1, calls.end(),
                             [&e](const Call& n) { return n.insns > e.insns; });
    // A handler with nothing traced after it has no known end and is left out.
    if (next == calls.end()) continue;
    const int64_t n = next->insns - e.insns;
    if (e.fn == tick)
      ticks.push_back(n);
    else if (!first_menu)
      first_menu = n;
  }
  if (ticks.empty() || !first_menu) {
    std::fprintf(stderr, "app.sh: no tick or main screen in the trace\n");
    return 1;
  }
  std::sort(ticks.begin(), ticks.end());
  const size_t mid = ticks.size() / 2;
  // An even number of ticks takes the mean of the middle two, rounded down: 101 and 104 give 102.
  // The sort above also puts the worst tick last, where back() finds it.
  const int64_t median =
      ticks.size() % 2 ? ticks[mid] : static_cast<int64_t>((ticks[mid - 1] + ticks[mid]) / 2.0);
  std::printf("fw.isr_rtc_instructions %lld instructions\n", static_cast<long long>(ticks.back()));
  std::printf("fw.isr_rtc_typical_instructions %lld instructions\n", static_cast<long long>(median));
  std::printf("fw.pintarMenu_instructions %lld instructions\n", static_cast<long long>(*first_menu));
  return 0;
}

int bench_tts(const std::vector<std::string>& args) {
  ElfSymbols image;
  std::vector<Call> calls;
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: system_check bench-tts IMAGE TRACE\n");
    return 2;
  }
  if (!load(args[0], &image) || !read_calls(args[1], &calls)) return 2;
  // The XTREME alarm's text, a constant of the alarm handler.
  const std::string text = std::string(fw::kFunctions.isr_alarm) + "()::xtreme";
  // The text is a static inside the handler, so it is found by its demangled name. Its address
  // tells this phrase from the others passed to the synthesiser.
  const std::optional<uint32_t> xtreme = image.value(text);
  if (!xtreme) {
    std::fprintf(stderr, "system_check: %s: no %s\n", args[0].c_str(), text.c_str());
    return 2;
  }
  const std::string say = image.function(fw::kFunctions.say).value_or("");
  const std::string wav = image.function(fw::kFunctions.play_wav).value_or("");
  std::optional<int64_t> start;
  for (const Call& e : calls) {
    // Only a call with this text sets the start; the first slot played after it ends the
    // measurement. Speech at 5000 and a slot at 47000 give 42000. Slots played before the start
    // are ignored.
    if (e.fn == say && e.r0 == *xtreme) {
      start = e.insns;
    } else if (e.fn == wav && start) {
      std::printf("fw.tts_frontend_instructions %lld instructions\n",
                  static_cast<long long>(e.insns - *start));
      return 0;
    }
  }
  std::fprintf(stderr, "app.sh: the XTREME text was not spoken\n");
  return 1;
}

}  // namespace check
