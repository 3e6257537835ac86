// The clock's scenarios (tests/system/app_*.scn): the checker's directives in
// their comments, the scenario prepared for the emulator, and the run checked
// against the directives.
//
//   # say "TEXT"        the syllable slots the synthesiser plays for TEXT
//                       (ISO-8859-1 bytes as \xHH, a backslash as \\)
//   # tone              the alarm tone once
//   # vol N             the codec volume set to N
//   # alarm             the alarm handler entered
//   # args OPTIONS      more emulator options
//   # text X Y "TEXT"   8x16 cells from (X, Y) (bytes as \xHH); # text2: 16x32
//   # box X0 Y0 X1 Y1   a two-pixel black frame on these edges
//   # white X0 Y0 X1 Y1, # black X0 Y0 X1 Y1   every pixel of the rectangle
//   # arrow K           the choice arrow under column K (1..3)
//   # steppers          the four arrowheads of the alarm time screen
//   # welcome           the whole screen is the welcome bitmap
// The sound and alarm directives list, in order, everything the clock plays,
// every volume change and every alarm of the run; the screen directives check
// the picture of the last `snapshot` line above them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picture.h"

namespace check {

struct Directive {
  enum Kind {
    kNone,
    kSay,
    kTone,
    kVol,
    kAlarm,
    kArgs,
    kText,
    kBox,
    kWhite,
    kBlack,
    kArrow,
    kSteppers,
    kWelcome
  };
  Kind kind = kNone;
  std::string text;          // say: the phrase; text: the characters; args: the options
  std::vector<int> numbers;  // text: x, y, scale; box, white, black: the edges; arrow: the column; vol
};

// The directive of one scenario line (kind kNone for any other line); false,
// with the reason in *err, for a directive that is malformed.
bool parse_directive(const std::string& line, Directive* d, std::string* err);

// One thing the clock did (a slot played, the tone, a volume, the alarm), and
// where the scenario expects it ("line 12: say \"Voz\"").
struct Event {
  std::string what;
  std::string where;  // expected events
  double t = 0;       // seen events: virtual seconds
};
// "" when the clock did what was expected, in order; else the first
// difference, and the events just before it.
std::string compare_events(const std::vector<Event>& expected, const std::vector<Event>& seen);

using PictureReader = std::function<bool(const std::string& path, Picture*, std::string*)>;
// The screen directives of the scenario's lines, each against the picture of
// the snapshot above it; one failure per directive that does not hold, naming
// its line. read_snapshot, read_welcome: how pictures are read.
std::vector<std::string> check_screens(const std::vector<std::string>& lines,
                                       const PictureReader& read_snapshot, const PictureReader& read_welcome,
                                       const std::string& welcome_path);

// app-prepare: writes WORKDIR/run.scn, the scenario with each @NAME@ replaced
// (by a define NAME=VALUE, else by the address of the symbol NAME in the
// image) and its snapshots written into WORKDIR; prints the emulator options
// the checks need, one a line. Exit status.
int app_prepare(const std::vector<std::string>& args);
// app-verify: checks the run in WORKDIR (run.scn, trace.jsonl, the
// snapshots) against the scenario's directives. Exit status.
int app_verify(const std::vector<std::string>& args);

}  // namespace check
