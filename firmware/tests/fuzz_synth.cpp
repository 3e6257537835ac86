// libFuzzer target: any byte string (bytes 0x01..0xFF, a 0x00 in the input is
// skipped) through every stage of the synthesiser and through the whole
// pipeline, under AddressSanitizer and UndefinedBehaviorSanitizer.
//
// Each stage writes into a heap buffer of exactly TXT_MAXLEN bytes, so any
// write past a work buffer is caught; checked besides: each stage's output
// alphabet and length, every unit advances by 1 to 3 without passing the end,
// and every image played is the start of one of the 182 bank slots, one per
// unit once a syllable has been named.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_conf.h"
#include "port.h"
#include "s3cev40.h"
#include "sintesisVoz.h"

namespace {

[[noreturn]] void fail(const char* what, long value) {
  std::fprintf(stderr, "fuzz_synth: %s (%ld)\n", what, value);
  std::abort();
}

unsigned g_plays = 0;

bool in(const char* set, char ch) { return ch != '\0' && std::strchr(set, ch) != nullptr; }
constexpr char ENE = static_cast<char>(0xF1);

}  // namespace

void iis_playwawFile(uint8* fileAddr) {
  const uint32 addr = port::addr_of(fileAddr);
  const uint32 off = addr - SYLLABLES_ADDRESS;
  if (addr < SYLLABLES_ADDRESS || off % SYLLABLE_SLOT_SIZE != 0) fail("image address is no slot", addr);
  if (off / SYLLABLE_SLOT_SIZE >= NUM_SYLLABLES) fail("slot past the bank", off / SYLLABLE_SLOT_SIZE);
  ++g_plays;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text;
  for (size_t n = 0; n < size; ++n)
    if (data[n] != 0) text.push_back(static_cast<char>(data[n]));
  const size_t len = text.size();
  text.push_back('\0');

  std::vector<char> simple(TXT_MAXLEN);
  faseMonolitera(text.data(), simple.data());
  const size_t simpleLen = std::strlen(simple.data());
  if (simpleLen != (len < TXT_MAXLEN - 1 ? len : TXT_MAXLEN - 1)) fail("normalised length", long(simpleLen));
  for (size_t n = 0; n < simpleLen; ++n)
    if (!in(" ,.-0123456789abcdefghijklmnopqrstuwxyz", simple[n]) && simple[n] != ENE)
      fail("byte outside the normalised alphabet", static_cast<uint8>(simple[n]));

  std::vector<char> phonetic(TXT_MAXLEN);
  faseBilitera(simple.data(), phonetic.data());
  const size_t phoneticLen = std::strlen(phonetic.data());
  for (size_t n = 0; n < phoneticLen; ++n)
    if (!in(" ,.aeioubdfgjklmnprstxyzqHR", phonetic[n]) && phonetic[n] != ENE)
      fail("byte outside the phonetic alphabet", static_cast<uint8>(phonetic[n]));

  // Units from the first that names a syllable on: each is played once.
  unsigned expectedPlays = 0;
  bool named = false;
  const char* p = phonetic.data();
  const char* end = p + phoneticLen;
  for (;;) {
    auto id = static_cast<syllableId_t>(0xff);
    const char* next = getSyllableId(p, &id);
    if (next == nullptr) break;
    if (next <= p || next > p + 3 || next > end) fail("unit advance", long(next - p));
    const unsigned n = static_cast<uint8>(id);
    if (n != 0xff && n >= NUM_SYLLABLES) fail("identifier out of range", n);
    named = named || n != 0xff;
    if (named) ++expectedPlays;
    p = next;
  }
  if (p != end) fail("segmentation stopped before the end", long(end - p));

  g_plays = 0;
  iis_textToSpeech(text.data());
  if (g_plays != expectedPlays) fail("images played for the units", long(g_plays));
  return 0;
}
