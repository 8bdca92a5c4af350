// SPDX-License-Identifier: MIT
// assist art sources: the one-plane mono form and the three-plane colour
// form.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// Reads the size fields after the two magic bytes into `desc`, whose format
// is FMT_AA_MONO or FMT_AA_COLOR; fills the eight colours for colour. The
// colour reader reads each plane row at its file offset, so a colour source
// that cannot seek is read through a spool.
void read_aa_header(ByteSource& src, ImageDesc& desc);

// Reads the next file row and fills the target row `dest` as the layout
// samples it: output levels for mono (FMT_AA_MONO), palette indices 0..7 for
// colour (FMT_AA_COLOR).
void read_aa_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
