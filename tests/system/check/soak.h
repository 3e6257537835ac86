// The soak: a day of the clock generated from a seed, and its checks on the
// run's trace, console and emulator report (tests/system/soak.sh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

// The scenario of HOURS virtual hours from SEED.
std::string soak_scenario(uint64_t seed, int hours);

// soak-prepare: writes the scenario to WORKDIR/soak.scn and prints the
// emulator options the checks need, one a line. Exit status.
int soak_prepare(const std::vector<std::string>& args);
// soak-verify: checks WORKDIR's trace.jsonl, console.txt and stderr.txt;
// prints the summary and the IRQ stack's figure. Exit status.
int soak_verify(const std::vector<std::string>& args);

}  // namespace check
