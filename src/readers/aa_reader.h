// assist art sources: the one-plane mono form and the three-plane colour
// form.
#pragma once

#include "driver/byte_source.h"
#include "driver/image.h"

namespace rastrel {

// Reads the size fields after the two magic bytes into `desc`, whose format
// is FMT_AA_MONO or FMT_AA_COLOR; fills the eight colours for colour. A
// source that cannot seek is first copied to a temporary file; when that
// fails the run ends with the open message naming `source_name`.
void read_aa_header(ByteSource& src, ImageDesc& desc, const char* source_name);

// Next mono pixel: 255 for a set bit, 0 for a clear one.
int read_aa_mono_pixel(ByteSource& src);

// Next colour pixel: palette index 0..7.
int read_aa_color_pixel(ByteSource& src);

} // namespace rastrel
