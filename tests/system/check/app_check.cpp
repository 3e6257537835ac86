/*
 * Checks a run of the clock against a scenario whose "# ..." lines say what should be played and
 * drawn. app_prepare turns the scenario into run.scn in the work directory and prints the options
 * for the run; app_verify must come after the run, as it reads that same run.scn together with
 * trace.jsonl and the snapshots. Both read lines through parse_directive, so a malformed directive
 * already stops the preparation. Sounds, volumes and alarms become two ordered event lists for
 * compare_events, while check_screens holds the drawing directives against the pictures.
 */
#include "app_check.h"

#include <algorithm>
#include <cstdio>

#include "elf_symbols.h"
#include "firmware.h"
#include "screens.h"
#include "trace.h"
#include "util.h"

namespace check {

namespace {

// The functions whose entries tell what the clock played and did.
std::vector<const char*> traced_functions() {
  const fw::Functions& f = fw::kFunctions;
  // app_verify looks for calls of these same four functions. One dropped here would leave no calls
  // in the trace, and its expected events would be reported as not having happened.
  return {f.play_wav, f.play, f.set_volume, f.isr_alarm};
}

// Reads exactly count numbers after the "#" and the directive's name, hence count + 2 words in
// all. Values above 100000 are refused before the narrowing to int. On failure d->numbers may hold
// the numbers read so far, so callers must give up on the directive.
bool edges(const std::vector<std::string>& words, size_t count, Directive* d) {
  if (words.size() != count + 2) return false;
  for (size_t i = 2; i < words.size(); i++) {
    const std::optional<long long> n = parse_number(words[i]);
    if (!n || *n > 100000) return false;
    d->numbers.push_back(static_cast<int>(*n));
  }
  return true;
}

}  // namespace

// Returns true for a line that is no directive too, leaving kind at kNone; false means a known
// directive with a bad form, with the expected form in err. The meaning of numbers depends on
// kind: edges for the boxes, X, Y and size for text, one value for vol and arrow.
bool parse_directive(const std::string& line, Directive* d, std::string* err) {
  *d = Directive{};
  // Directives without arguments must be the whole line apart from outer blanks. "# tone loud"
  // matches none of them and ends up as an ordinary comment.
  const std::string_view whole = trim(line);
  if (whole == "# tone") d->kind = Directive::kTone;
  if (whole == "# alarm") d->kind = Directive::kAlarm;
  if (whole == "# steppers") d->kind = Directive::kSteppers;
  if (whole == "# welcome") d->kind = Directive::kWelcome;
  if (d->kind != Directive::kNone) return true;
  const std::vector<std::string> words = split_words(line);
  // From here on the line must start with "# " in its first column; an indented "# box ..." passes
  // as an ordinary comment.
  if (words.size() < 2 || words[0] != "#" || !starts_with(line, "# ")) return true;
  const std::string& w = words[1];
  auto bad = [&](const char* form) {
    *err = std::string("expected ") + form;
    return false;
  };
  if (starts_with(line, "# say \"")) {
    // The phrase runs to the last quote; its own blanks count.
    const size_t close = line.rfind('"');
    // The prefix up to and including the opening quote is 7 characters, so a close below 7 means
    // that rfind found only the opening quote. Only blanks may follow the closing one.
    if (close < 7 || !trim(line.substr(close + 1)).empty()) return bad("# say \"TEXT\"");
    // rest still includes the closing quote, which the decode call cuts off. For # say "Hola"
    // close is 11, rest is the 5 characters from index 7, and Hola is decoded.
    const std::string_view rest = std::string_view(line).substr(7, close - 7 + 1);
    d->kind = Directive::kSay;
    std::string why;
    if (!decode_escapes(rest.substr(0, rest.size() - 1), true, &d->text, &why)) return bad(why.c_str());
    return true;
  }
  if (w == "vol" && starts_with(line, "# vol ")) {
    const std::optional<long long> n = words.size() == 3 ? parse_number(words[2]) : std::nullopt;
    if (!n) return bad("# vol N");
    d->kind = Directive::kVol;
    d->numbers = {static_cast<int>(*n)};
    return true;
  }
  if (w == "args" && starts_with(line, "# args ")) {
    d->kind = Directive::kArgs;
    d->text = line.substr(7);
    return true;
  }
  if ((w == "text" || w == "text2") && starts_with(line, "# " + w + " ")) {
    // # text X Y "TEXT": the text runs to the last quote.
    const size_t open = line.find('"'), close = line.rfind('"');
    // Without a quote the head is empty, so x and y stay unset and the test below refuses the
    // line. With one, the head must be exactly "#", the name, X and Y.
    const std::vector<std::string> head = split_words(line.substr(0, open == std::string::npos ? 0 : open));
    std::optional<long long> x, y;
    if (head.size() == 4) x = parse_number(head[2]), y = parse_number(head[3]);
    // The order matters: head[2] and head[3] are touched only once x and y are known to be set,
    // which implies four words. The digits-only test refuses signs and any other notation
    // parse_number may accept.
    if (open == std::string::npos || close == open || !trim(line.substr(close + 1)).empty() || !x || !y ||
        head[2].find_first_not_of("0123456789") != std::string::npos ||
        head[3].find_first_not_of("0123456789") != std::string::npos)
      return bad(w == "text" ? "# text X Y \"TEXT\"" : "# text2 X Y \"TEXT\"");
    d->kind = Directive::kText;
    // The third number is the text size, 1 for "text" and 2 for "text2"; check_screens passes it
    // on as the last argument of text().
    d->numbers = {static_cast<int>(*x), static_cast<int>(*y), w == "text" ? 1 : 2};
    std::string why;
    decode_escapes(std::string_view(line).substr(open + 1, close - open - 1), false, &d->text, &why);
    return true;
  }
  if (w == "box" || w == "white" || w == "black") {
    if (!edges(words, 4, d)) return bad(w == "box" ? "# box X0 Y0 X1 Y1" : "# white|black X0 Y0 X1 Y1");
    d->kind = w == "box" ? Directive::kBox : w == "white" ? Directive::kWhite : Directive::kBlack;
    return true;
  }
  if (w == "arrow") {
    // edges comes first because numbers[0] exists only if it succeeded.
    if (!edges(words, 1, d) || d->numbers[0] < 1 || d->numbers[0] > 3) return bad("# arrow 1|2|3");
    d->kind = Directive::kArrow;
    return true;
  }
  // An unknown word after "#" is a comment for the reader, not an error, so a misspelt directive
  // name is skipped silently.
  return true;
}

// Returns a message for the first difference, or an empty string if the lists agree. Only what is
// compared: where serves to point at the scenario line and t to give the time of the seen event.
// Later differences are left out.
std::string compare_events(const std::vector<Event>& expected, const std::vector<Event>& seen) {
  // Going to the longer length catches missing and surplus events. With three expected and two
  // seen that match, i = 2 has no got and the message says the clock gave nothing more.
  for (size_t i = 0; i < std::max(expected.size(), seen.size()); i++) {
    const Event* exp = i < expected.size() ? &expected[i] : nullptr;
    const Event* got = i < seen.size() ? &seen[i] : nullptr;
    if (exp && got && exp->what == got->what) continue;
    std::string m = "event " + std::to_string(i + 1) + ": expected " +
                    (exp ? exp->what + " (" + exp->where + ")" : std::string("nothing more")) +
                    ", the clock gave " +
                    (got ? got->what + format(" at %.3f s", got->t) : std::string("nothing more"));
    m += "\n  last events before it: ";
    // Up to four events of context: for i = 6 these are indexes 2 to 5. Every earlier pair
    // matched, so seen has at least i entries and seen[k] is in range even when got is null.
    const size_t from = i >= 4 ? i - 4 : 0;
    for (size_t k = from; k < i; k++) m += (k > from ? ", " : "") + seen[k].what;
    return m;
  }
  return "";
}

// Walks the scenario in order, checking each drawing directive against the latest snapshot above
// it. Failures are collected rather than ending the walk, so one call reports them all; an empty
// result means every screen check passed.
std::vector<std::string> check_screens(const std::vector<std::string>& lines,
                                       const PictureReader& read_snapshot, const PictureReader& read_welcome,
                                       const std::string& welcome_path) {
  std::vector<std::string> failures;
  Picture picture, welcome;
  bool have_picture = false, have_welcome = false;
  std::string picture_name;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (starts_with(line, "snapshot ")) {
      const std::vector<std::string> w = split_words(line);
      const std::string path = w.size() > 1 ? w[1] : "";
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
      // name.
      picture_name = path.substr(path.rfind('/') + 1);
      std::string err;
      // A failed read clears have_picture, so the checks that follow report a missing snapshot
      // instead of being compared with the previous picture.
      have_picture = read_snapshot(path, &picture, &err);
      if (!have_picture) failures.push_back(where + err);
      continue;
    }
    Directive d;
    std::string err;
    if (!parse_directive(line, &d, &err)) {
      failures.push_back(where + line + ": " + err);
      continue;
    }
    const std::vector<int>& n = d.numbers;
    Expected want;
    switch (d.kind) {
      case Directive::kText:
        want = text(n[0], n[1], d.text, n[2]);
        break;
      case Directive::kBox:
        want = box(n[0], n[1], n[2], n[3]);
        break;
      case Directive::kWhite:
        want = filled(n[0], n[1], n[2], n[3], fw::kWhite);
        break;
      case Directive::kBlack:
        want = filled(n[0], n[1], n[2], n[3], fw::kBlack);
        break;
      case Directive::kArrow:
        want = arrow(n[0]);
        break;
      case Directive::kSteppers:
        want = steppers();
        break;
      case Directive::kWelcome:
        // The welcome picture is read at its first use and kept for later ones, so scenarios
        // without "# welcome" don't need the file. The continue leaves the switch and goes on to
        // the next scenario line.
        if (!have_welcome && !read_welcome(welcome_path, &welcome, &err)) {
          failures.push_back(where + err);
          continue;
        }
        have_welcome = true;
        want = whole(welcome);
        break;
      // Sounds, volumes, args and plain lines draw nothing to check; app_verify handles the events
      // among them.
      default:
        continue;
    }
    const std::string what = where + line.substr(2) + ": ";
    if (want.off_screen()) {
      failures.push_back(what + "it reaches beyond the screen");
    } else if (!have_picture) {
      failures.push_back(where + "no snapshot before this check");
    } else if (std::string diff = want.differences(picture, picture_name); !diff.empty()) {
      failures.push_back(what + diff);
    }
  }
  return failures;
}

// Returns 0 on success and 2 on any error. Standard output carries only the options, one per line,
// and only after run.scn is written, so a failed call prints none.
int app_prepare(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: system_check app-prepare IMAGE SCENARIO WORKDIR [@NAME=VALUE...]\n");
    return 2;
  }
  const std::string &image_path = args[0], &scenario = args[1], &work = args[2];
  std::vector<std::pair<std::string, std::string>> defines;
  for (size_t i = 3; i < args.size(); i++) {
    // The split is at the first '=', so a value may itself contain one: @A=b=c defines A as b=c.
    const size_t eq = args[i].find('=');
    if (args[i][0] != '@' || eq == std::string::npos) {
      std::fprintf(stderr, "system_check: '%s' is no @NAME=VALUE\n", args[i].c_str());
      return 2;
    }
    defines.emplace_back(args[i].substr(1, eq - 1), args[i].substr(eq + 1));
  }
  ElfSymbols image;
  std::string text, err;
  if (!image.load(image_path, &err) || !read_file(scenario, &text, &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  // @NAME@: a define, else the address of a symbol of the image.
  std::string out;
  auto ident = [](char c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
  };
  for (size_t i = 0; i < text.size(); i++) {
    size_t end = i + 1;
    if (text[i] == '@' && end < text.size() && ident(text[end], true)) {
      while (end < text.size() && ident(text[end], false)) end++;
    }
    // An '@' counts only if an identifier follows directly and a second '@' closes it. In "a@b c"
    // the name ends at the blank, so the '@' is copied as it stands and the scan resumes at the
    // next character.
    if (text[i] != '@' || end == i + 1 || end >= text.size() || text[end] != '@') {
      out += text[i];
      continue;
    }
    const std::string name = text.substr(i + 1, end - i - 1);
    bool defined = false;
    for (const auto& [k, v] : defines)
      if (k == name) out += v, defined = true;
    if (!defined) {
      const std::optional<uint32_t> value = image.value(name);
      if (!value) {
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(i), '\n');
        std::fprintf(stderr, "%s: line %ld: no symbol %s in the image\n", scenario.c_str(), line,
                     name.c_str());
        return 2;
      }
      out += format("0x%x", *value);
    }
    // Moves to the closing '@', which the loop's i++ then steps over; otherwise it could open
    // another name. Substituted text goes to out and is not scanned again.
    i = end;
  }
  // Pictures go to the work directory.
  std::vector<std::string> lines = split_lines(out);
  std::string run;
  std::vector<std::string> options;
  if (!trace_call_options(image, traced_functions(), &options, &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  for (size_t n = 0; n < lines.size(); n++) {
    std::string& line = lines[n];
    // The prefix "snapshot " is 9 characters, so line[9] starts the name. The new path is stored
    // in run.scn, which is where app_verify later finds it.
    if (starts_with(line, "snapshot ") && line.size() > 9 && line[9] != ' ' && line[9] != '\t')
      line = "snapshot " + work + "/" + line.substr(9);
    Directive d;
    if (!parse_directive(line, &d, &err)) {
      std::fprintf(stderr, "%s: line %zu: %s: %s\n", scenario.c_str(), n + 1, line.c_str(), err.c_str());
      return 2;
    }
    if (d.kind == Directive::kArgs)
      for (const std::string& w : split_words(d.text)) options.push_back(w);
    run += line + "\n";
  }
  if (!write_file(work + "/run.scn", run, &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  for (const std::string& o : options) std::printf("%s\n", o.c_str());
  return 0;
}

// Returns 0 if all is as expected, 1 for a difference and 2 if the check could not be made.
// SCENARIO is only a label for messages here; the lines come from run.scn.
int app_verify(const std::vector<std::string>& args) {
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: system_check app-verify IMAGE SCENARIO WORKDIR WELCOME_BMP\n");
    return 2;
  }
  const std::string &image_path = args[0], &label = args[1], &work = args[2], &welcome = args[3];
  ElfSymbols image;
  std::string text, err;
  if (!image.load(image_path, &err) || !read_file(work + "/run.scn", &text, &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  const std::vector<std::string> lines = split_lines(text);

  // What the scenario expects, in order.
  std::vector<Event> expected;
  for (size_t i = 0; i < lines.size(); i++) {
    Directive d;
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (!parse_directive(lines[i], &d, &err)) {
      std::fprintf(stderr, "%s: %s%s: %s\n", label.c_str(), where.c_str(), lines[i].c_str(), err.c_str());
      return 2;
    }
    if (d.kind == Directive::kSay) {
      // One phrase expects one event per syllable slot, all pointing at the same scenario line, so
      // a wrong syllable is reported by its own position.
      for (unsigned s : fw::phrase_slots(d.text))
        expected.push_back({"slot " + std::to_string(s), where + lines[i].substr(2)});
    } else if (d.kind == Directive::kTone) {
      expected.push_back({"tone", where + "tone"});
    } else if (d.kind == Directive::kVol) {
      expected.push_back({"vol " + std::to_string(d.numbers[0]), where + lines[i].substr(2)});
    } else if (d.kind == Directive::kAlarm) {
      expected.push_back({"alarm", where + "alarm"});
    }
  }

  // What the clock did.
  const fw::Functions& f = fw::kFunctions;
  const std::optional<std::string> wav = image.function(f.play_wav), play = image.function(f.play),
                                   setvol = image.function(f.set_volume), alarm = image.function(f.isr_alarm);
  // A missing function is an error of the setup, not a difference in behaviour, hence 2. The names
  // must be present before the callback below dereferences them.
  if (!wav || !play || !setvol || !alarm) {
    std::fprintf(stderr, "system_check: %s lacks a function the checks trace\n", image_path.c_str());
    return 2;
  }
  std::vector<Event> seen;
  const bool read = read_trace(
      work + "/trace.jsonl",
      [&](const TraceEvent& e, std::string_view) {
        if (e.ev() != "call") return true;
        const std::string& fn = e.str("fn");
        if (fn == *wav) {
          const int64_t off = e.integer("r0") - static_cast<int64_t>(fw::kSyllablesAddress);
          // Rounds down for negative offsets too. With a slot size of 0x8000, an address one byte
          // before the bank gives (-1 - 0x7fff) / 0x8000 = -1, where plain division would give 0
          // and pass for the first syllable.
          const int64_t slot = (off >= 0 ? off : off - (fw::kSyllableSlotSize - 1)) / fw::kSyllableSlotSize;
          seen.push_back({"slot " + std::to_string(slot), "", e.t()});
        } else if (fn == *play && e.integer("r0") == fw::kToneAddress) {
          const int64_t size = e.integer("r1");
          // A wrong length gets a different text, which can't equal the expected "tone", so the
          // mismatch message shows the length played.
          seen.push_back(
              {size == fw::kToneSize ? "tone" : "tone of " + std::to_string(size) + " bytes", "", e.t()});
        } else if (fn == *setvol) {
          // Only the low byte of r0 counts as the volume: 0x105 reads as "vol 5". A "# vol"
          // directive can therefore match only from 0 to 255.
          seen.push_back({"vol " + std::to_string(e.integer("r0") & 0xff), "", e.t()});
        } else if (fn == *alarm) {
          seen.push_back({"alarm", "", e.t()});
        }
        return true;
      },
      &err);
  if (!read) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  bool failed = false;
  if (const std::string diff = compare_events(expected, seen); !diff.empty()) {
    std::fprintf(stderr, "%s: %s\n", label.c_str(), diff.c_str());
    failed = true;
  }
  // Runs even after an event mismatch, so a single call shows both kinds of failure.
  for (const std::string& failure : check_screens(lines, read_snapshot, read_welcome, welcome)) {
    std::fprintf(stderr, "%s: %s\n", label.c_str(), failure.c_str());
    failed = true;
  }
  if (failed) return 1;
  std::printf("%s: %zu events as expected, screens as expected\n", label.c_str(), seen.size());
  return 0;
}

}  // namespace check
