/*
 * Holds the parts common to register-backed models: value storage, guest error messages for
 * refused accesses, and saving and loading state.
 */
#include "peripherals/regs.h"

#include <cstdio>
#include <cstdlib>

namespace emu {

// Rounds up, so a size of 0x2d still gets 12 words.
RegisterWindow::RegisterWindow(Context& ctx, std::string name, uint32_t base, uint32_t size)
    : Peripheral(ctx, std::move(name), base, size), values_((size + 3) / 4, 0) {}

void RegisterWindow::refuse_unknown(bool write, uint32_t off) {
  char what[48];
  std::snprintf(what, sizeof what, "%s unknown offset 0x%02x", write ? "write to" : "read of", off);
  ctx_.guest_error(name(), what);
}

void RegisterWindow::refuse_kind(bool write, std::string_view reg) {
  ctx_.guest_error(name(), (write ? "write to read-only " : "read of write-only ") + std::string(reg));
}

void RegisterWindow::refuse_width(bool write, unsigned width, std::string_view reg) {
  const char* what = width == 1 ? "byte" : width == 2 ? "half-word" : "word";
  ctx_.guest_error(name(), std::string(what) + (write ? " write to " : " read of ") + std::string(reg));
}

// The register words come before the model's own state, and load() keeps that order, so
// load_model() can already rely on restored registers, as Intc does to recompute its lines.
void RegisterWindow::save(StateWriter& w) const {
  w.bytes(values_.data(), values_.size() * sizeof(uint32_t));
  save_model(w);
}

void RegisterWindow::load(StateReader& r) {
  r.bytes(values_.data(), values_.size() * sizeof(uint32_t));
  load_model(r);
}

// Does not return. The name is printed with an explicit length because a string_view need not end
// in a null.
void RegisterWindow::bad_table(std::string_view reg, const char* why) const {
  std::fprintf(stderr, "s3cev40: the register table of %s: %.*s %s\n", name().c_str(), int(reg.size()),
               reg.data(), why);
  std::abort();
}

}  // namespace emu
