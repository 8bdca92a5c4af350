// PNM sources, plain and raw: the header tokenizer with its comment echo,
// the header reader and the pixel readers of the six variants.
#pragma once

#include <cstdint>

#include "driver/byte_source.h"
#include "driver/image.h"

namespace rastrel {

// Next header or plain-raster number; echoes comments to the error stream.
// Ends the run with the data message on anything but a number.
int32_t read_pnm_int(ByteSource& src);

// Reads width, height (and maxval) after the magic into `desc`, whose format
// is already one of FMT_PBM .. FMT_RAW_PPM.
void read_pnm_header(ByteSource& src, ImageDesc& desc);

// True when the samples are single bytes (maxval up to 255), so that raw
// rows can be taken as they stand in the file.
bool pnm_samples_are_bytes();

// One pixel of a two-level source, 0 (black) or 255 (white).
int read_pbm_pixel(ByteSource& src);
int read_raw_pbm_pixel(ByteSource& src);

// One gray sample, before the tone table.
int read_pgm_sample(ByteSource& src);
int read_raw_pgm_sample(ByteSource& src);

// One RGB triple of sample values, before the tone table.
RgbPixel read_ppm_triple(ByteSource& src);
RgbPixel read_raw_ppm_triple(ByteSource& src);

} // namespace rastrel
