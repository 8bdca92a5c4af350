#include "writers/pnm_writer.h"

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

void put_pgm_byte(int16_t value) { put8(static_cast<uint8_t>(value)); }

void put_ppm_rgb(RgbPixel pixel) {
  put8(pixel.r);
  put8(pixel.g);
  put8(pixel.b);
}

} // namespace rastrel
