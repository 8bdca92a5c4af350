// SPDX-License-Identifier: MIT
#include "writers/pnm_writer.h"

#include <cstring>

#include "core/byte_sink.h"

namespace rastrel {
void write_pnm_header(ImageDesc& target) {
  switch (target.format) {
  case FMT_RAW_PGM:
    target.pixel_class = CLASS_GRAY;
    put_format("P5\n");
    break;
  case FMT_RAW_PPM:
    target.pixel_class = CLASS_RGB;
    put_format("P6\n");
    break;
  case FMT_RAW_PBM:
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_GIF:
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO:
  case FMT_AA_MONO:
  case FMT_AA_COLOR:
  case FMT_PAM:
  case FMT_PNG:
  case FMT_JPEG:
  case FMT_PNG_GRAY:
  case FMT_PNG_MONO:
    // Only the three raw formats are PNM targets; raw PBM is the default.
    target.pixel_class = CLASS_BILEVEL;
    put_format("P4\n");
    break;
  }
  put_format("%d %d\n", target.width, target.height);
  if (target.pixel_class == CLASS_BILEVEL) {
    target.maxval = 1;
  } else {
    target.maxval = 255;
    put_format("%d\n", 255);
  }
}

namespace {

// Eight values to one PBM byte: bit 7 - i is set when value i is below 128.
// The top bit of each inverted value is gathered by one multiplication, each
// bit landing in its own place of the top byte.
uint8_t pack_eight(const uint8_t* values) {
  uint64_t w;
  std::memcpy(&w, values, 8);
  uint64_t black = (~w >> 7) & 0x0101010101010101u;
  return static_cast<uint8_t>((black * 0x8040201008040201u) >> 56);
}

} // namespace

void put_pbm_row(const uint8_t* values, int32_t width) {
  // Whole bytes are packed into a local run first, so that the loop keeps
  // its pointers in registers.
  constexpr int32_t run = 4096;
  uint8_t packed[run];
  int32_t x = 0;
  while (x + 8 <= width) {
    int32_t n = 0;
    for (; n < run && x + 8 <= width; ++n, x += 8) packed[n] = pack_eight(values + x);
    put_bytes(packed, n);
  }
  if (x < width) {
    // The last pixels go to the top of the byte; the bits below are 0.
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x + i < width && values[x + i] < 128 ? 1u : 0u);
    put8(static_cast<uint8_t>(byte));
  }
}

} // namespace rastrel
