// SPDX-License-Identifier: MIT
// Trimming and the target size: reports the conversion, checks the trim,
// removes the margins from the source size and completes the target size.
#pragma once

#include "core/image.h"
#include "driver/settings.h"

namespace rastrel {

// Prints the format line; checks `trim` against the source (the trim
// message on a bad one), takes it off the source size and prints the
// trimming line; completes the target size from the aspect ratio (at least
// 1; the memory message when a derived size does not fit 16 bits) and
// prints the scaling line.
void decide_geometry(ImageDesc& source, ImageDesc& target, const Trim& trim);

} // namespace rastrel
