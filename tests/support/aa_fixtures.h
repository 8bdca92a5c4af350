// SPDX-License-Identifier: MIT
// Builders of assist art sources for the tests: the header with its
// four-character size fields, bit planes, whole mono and colour files, and
// the colour of each of the eight indices.
#pragma once

#include <functional>
#include <string>

#include "pnm_fixtures.h"

namespace aa {

// Header of an assist art file: the magic, six bytes that the reader skips
// and the two four-character size fields.
std::string header(char form, const std::string& width_field, const std::string& height_field,
                   const std::string& skipped = "9876\x01\xFF");

// A size field: the number right-aligned in four characters.
std::string size_field(int n);

// A header whose two size fields are the eight characters `sizes` (width,
// then height), its skipped bytes all 0.
std::string sized_header(char form, const std::string& sizes);

// One bit plane: rows of (w + 7) / 8 bytes, most significant bit first. The
// unused bits at the end of each row are set, so that a reader that uses
// them shows it.
std::string plane(int w, int h, const std::function<bool(int x, int y)>& bit);

// Mono: `white(x, y)` 1 for a set (white) bit.
std::string mono_file(int w, int h, const std::function<int(int x, int y)>& white);

// Colour: `index(x, y)` 0..7; plane 0 holds bit 0 (blue), plane 1 bit 2
// (red), plane 2 bit 1 (green).
std::string color_file(int w, int h, const std::function<int(int x, int y)>& index);

// The colour of index 0..7: red from bit 2, green from bit 1, blue from bit 0.
pnm::Rgb color_of(int index);

} // namespace aa
