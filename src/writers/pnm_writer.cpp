#include "writers/pnm_writer.h"

#include <cstring>

#include "driver/byte_sink.h"

namespace rastrel {
namespace {

// Pixels of the current row already packed, and the accumulator: each pixel
// shifts it left and sets bit 0 for black; only its low byte is written.
int16_t pbm_out_column = 0;
uint16_t pbm_out_bits = 0;

} // namespace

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
  default:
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

void put_pbm_bit(int16_t value, int16_t width) {
  pbm_out_bits = static_cast<uint16_t>((pbm_out_bits << 1) | (value < 128 ? 1 : 0));
  if (pbm_out_column % 8 == 7) put8(static_cast<uint8_t>(pbm_out_bits));
  if (++pbm_out_column >= width) {
    if (pbm_out_column % 8 != 0) {
      // Moves the row's last pixels to the top of the byte, zeros below.
      pbm_out_bits = static_cast<uint16_t>(pbm_out_bits << (8 - pbm_out_column % 8));
      put8(static_cast<uint8_t>(pbm_out_bits));
    }
    pbm_out_column = 0;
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

void put_pgm_byte(int16_t value) { put8(static_cast<uint8_t>(value)); }

void put_ppm_rgb(RgbPixel pixel) {
  put8(pixel.r);
  put8(pixel.g);
  put8(pixel.b);
}

} // namespace rastrel
