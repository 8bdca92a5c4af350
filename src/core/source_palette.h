// SPDX-License-Identifier: MIT
// The colours of an indexed source: room for 256 entries, zeroed when first
// taken, filled by the GIF and assist art readers.
#pragma once

#include "core/image.h"

namespace rastrel {

// The palette, allocated (and zeroed) on first use.
RgbPixel* source_palette();

} // namespace rastrel
