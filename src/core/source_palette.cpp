// SPDX-License-Identifier: MIT
#include "core/source_palette.h"

#include "core/services.h"

namespace rastrel {
namespace {

RgbPixel* palette = nullptr;

} // namespace

RgbPixel* source_palette() {
  if (palette == nullptr) {
    // Zeroed, so that no entry is ever undefined, even one that a short or
    // malformed file never fills.
    palette = static_cast<RgbPixel*>(checked_far_alloc(256 * 3));
    for (int i = 0; i < 256; ++i) palette[i] = RgbPixel{};
  }
  return palette;
}

} // namespace rastrel
