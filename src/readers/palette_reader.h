// SPDX-License-Identifier: MIT
// Palette files: a PPM (P3, P6) or PAM (P7) picture's distinct colours, a
// GIF's colour table, or a text list of #rrggbb lines. Read as a stream, so
// a picture of any size needs no more than a buffer.
#pragma once

#include "tone/palette_map.h"

namespace rastrel {

enum class PaletteFileError : int16_t {
  none,
  no_colors, // the file gives no colour
  too_many,  // more than 256 distinct colours
  bad_line,  // a text line that is neither a colour, a comment nor blank
  bad_image, // a PPM, PAM or GIF whose header or data are malformed or cut short
};

struct PaletteFileResult {
  PaletteFileError error = PaletteFileError::none;
  int line = 0; // the first bad line of a text list, from 1
};

// Reads the palette file open on `fd` into `out`: colours in order of first
// appearance, duplicates merged.
PaletteFileResult read_palette_file(int fd, Palette& out);

} // namespace rastrel
