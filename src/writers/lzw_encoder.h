// SPDX-License-Identifier: MIT
// The GIF LZW encoder and its code packer: variable-width codes packed
// least significant bit first into 254-byte data sub-blocks.
#pragma once

#include <cstdint>

namespace rastrel {

// Allocates the string tables (once per run) and writes the opening clear
// code for minimum code size m (2..8).
void start_lzw_encoder(int m);

// Feeds the next n pixel indices (each 0..target maxval), in order; a row
// may be fed in several calls.
void put_gif_row(const uint8_t* indices, int32_t n);

// Ends the data: last prefix, end code, terminator and trailer.
void finish_gif();

} // namespace rastrel
