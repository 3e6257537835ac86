// app_phrase_slots: the syllable-bank slots the synthesiser plays for each
// phrase, one output line per input line. The system tests build the expected
// announcement of a touch from the phrases the clock says for it.
//
//   app_phrase_slots [--help] < phrases
//
// Input: one phrase a line, ISO-8859-1 bytes written as \xHH where needed
// ("del a\xf1o "), \\ for a backslash. Output: the slot numbers, blank-separated.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "s3cev40.h"
#include "sintesisVoz.h"

namespace {
std::vector<uint32> played;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode(const std::string& in, std::string* out, std::string* err) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == '\\') {
      *out += '\\';
      i++;
    } else if (i + 3 < in.size() && in[i + 1] == 'x' && hex(in[i + 2]) >= 0 && hex(in[i + 3]) >= 0) {
      *out += static_cast<char>(hex(in[i + 2]) * 16 + hex(in[i + 3]));
      i += 3;
    } else {
      *err = "bad escape at column " + std::to_string(i + 1) + " (use \\xHH or \\\\)";
      return false;
    }
  }
  return true;
}
}  // namespace

void iis_playwawFile(uint8* fileAddr) { played.push_back(port::addr_of(fileAddr)); }

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: app_phrase_slots < phrases\n"
                 "  prints, for each input line, the syllable-bank slots the synthesiser plays for it\n"
                 "  (ISO-8859-1 bytes as \\xHH, a backslash as \\\\)\n");
    return help ? 0 : 2;
  }
  std::string line, text, err;
  for (int n = 1; std::getline(std::cin, line); n++) {
    if (!decode(line, &text, &err)) {
      std::fprintf(stderr, "app_phrase_slots: line %d: %s\n", n, err.c_str());
      return 1;
    }
    played.clear();
    iis_textToSpeech(text.c_str());
    std::string out;
    for (uint32 a : played) {
      if (!out.empty()) out += ' ';
      out += std::to_string((a - SYLLABLES_ADDRESS) / SYLLABLE_SLOT_SIZE);
    }
    std::printf("%s\n", out.c_str());
  }
  return 0;
}
