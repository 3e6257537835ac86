/*
 * Finds known images in a capture through a hash of the first eight frames of their sounding part.
 * The Matcher's constructor trims the images and builds the index, and recover looks up the hash
 * at each sounding frame it stops at, then compares the candidates frame by frame. bank_images
 * cuts a bank into such images in slot order, so a Matcher built from them reports slot ids.
 */
#include "slotmatch.h"

#include <algorithm>
#include <stdexcept>

namespace slotmatch {

namespace {
bool silent(const bank::Frame& f) { return f.l == 0 && f.r == 0; }
}  // namespace

uint64_t Matcher::key(std::span<const bank::Frame> f) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the frames
  for (const bank::Frame& x : f.first(std::min(kKey, f.size()))) {
    // The casts to uint16_t keep a negative left sample from spreading its sign into the right
    // half: l = -1, r = 2 gives 0x0002FFFF.
    const uint32_t v = uint16_t(x.l) | uint32_t(uint16_t(x.r)) << 16;
    for (int b = 0; b < 32; b += 8) h = (h ^ ((v >> b) & 0xff)) * 1099511628211ull;
  }
  return h;
}

Matcher::Matcher(std::vector<std::vector<bank::Frame>> images) : images_(std::move(images)) {
  cores_.resize(images_.size());
  for (std::size_t i = 0; i < images_.size(); ++i) {
    const auto& im = images_[i];
    const auto first = std::find_if_not(im.begin(), im.end(), silent);
    if (first == im.end()) {
      // A silent image keeps its place, so that cores_ and images_ share indices, but stays out of
      // by_key_.
      cores_[i] = {0, 0, im.size(), 0};
      continue;
    }
    const auto last = std::find_if_not(im.rbegin(), im.rend(), silent);
    const std::size_t b = first - im.begin(), e = im.size() - (last - im.rbegin());
    cores_[i] = {b, e, b, im.size() - e};
    by_key_[key(std::span(im).subspan(b, e - b))].push_back(static_cast<int>(i));
  }
  // recover takes the first match, so a core that another one begins with has to come after the
  // longer one. Equal lengths keep image order.
  for (auto& [k, list] : by_key_)
    std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
      return cores_[a].end - cores_[a].begin > cores_[b].end - cores_[b].begin;
    });
}

std::vector<Piece> Matcher::recover(std::span<const bank::Frame> cap) const {
  std::vector<Piece> out;
  std::size_t p = 0, silence = 0;
  std::size_t prev_tail = 0;  // silent tail of the last image recognised
  std::size_t unknown_at = 0, unknown_end = 0;
  bool in_unknown = false;
  auto close_unknown = [&] {
    if (in_unknown) out.push_back({unknown_at, unknown_end - unknown_at, kUnknown, false});
    in_unknown = false;
  };
  while (p < cap.size()) {
    if (silent(cap[p])) {
      ++p;
      ++silence;
      continue;
    }
    int found = kUnknown;
    const auto it = by_key_.find(key(cap.subspan(p)));
    if (it != by_key_.end())
      for (int i : it->second) {
        const Core& c = cores_[i];
        const std::size_t n = c.end - c.begin;
        if (n <= cap.size() - p &&
            std::equal(images_[i].begin() + c.begin, images_[i].begin() + c.end, cap.begin() + p)) {
          found = i;
          break;
        }
      }
    if (found == kUnknown) {
      if (!in_unknown) unknown_at = p;
      in_unknown = true;
      // Silence does not end an unknown stretch: sound at 10..19 and 25..29 gives one piece of 20
      // frames from 10.
      unknown_end = ++p;
      silence = 0;
      prev_tail = 0;
      continue;
    }
    close_unknown();
    const Core& c = cores_[found];
    const bool first = out.empty();
    // With a tail of 30 and a head of 20, 49 silent frames are flagged and 50 are not. The first
    // piece has no predecessor to measure against.
    out.push_back({p, c.end - c.begin, found, !first && silence < prev_tail + c.head});
    p += c.end - c.begin;
    silence = 0;
    prev_tail = c.tail;
  }
  close_unknown();
  return out;
}

std::vector<std::vector<bank::Frame>> bank_images(std::span<const uint8_t> b) {
  if (b.size() != bank::kBankBytes)
    throw std::runtime_error(std::to_string(b.size()) + " bytes, a bank has " +
                             std::to_string(bank::kBankBytes));
  std::vector<std::vector<bank::Frame>> out;
  for (int id = 0; id < bank::kSlots; ++id) {
    std::string why;
    auto img = bank::parse_image(b.subspan(id * bank::kSlotBytes, bank::kSlotBytes), &why);
    if (!img)
      throw std::runtime_error("slot " + std::to_string(id) + " (" + bank::slot_name(id) + "): " + why);
    out.push_back(std::move(img->frames));
  }
  return out;
}

}  // namespace slotmatch
