// Figures of the clock image from its traces (bench/app.sh), one
// `name value unit` line each.
#pragma once

#include <string>
#include <vector>

namespace check {

// bench-prepare IMAGE ticks|tts: the emulator options of that run, one a line.
int bench_prepare(const std::vector<std::string>& args);
// bench-image IMAGE: fw.image_bytes.
int bench_image(const std::vector<std::string>& args);
// bench-ticks IMAGE TRACE: fw.isr_rtc_instructions, fw.isr_rtc_typical_instructions,
// fw.pintarMenu_instructions.
int bench_ticks(const std::vector<std::string>& args);
// bench-tts IMAGE TRACE: fw.tts_frontend_instructions.
int bench_tts(const std::vector<std::string>& args);

}  // namespace check
