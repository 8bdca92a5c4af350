#include "readers/pnm_reader.h"

#include <cstdio>

#include "driver/messages.h"
#include "driver/services.h"

namespace rastrel {
namespace {

// The width of a file row; the descriptor's width later loses the trim.
int16_t pnm_source_width = 0;
// The maxval the file declares. Above 255 the samples are 16 bits wide and
// are reduced to 8 bits as they are read.
int32_t pnm_file_maxval = 255;

// Raw PBM: the column of the next pixel, and the byte being consumed, shifted
// left after each pixel so that the next pixel's bit is always bit 7.
int16_t raw_pbm_column = 0;
uint16_t raw_pbm_byte = 0;

// Numbers saturate here rather than wrap; anything this large is refused or
// clamped by its caller.
constexpr int32_t number_ceiling = 100000000;

// PNM white space: tab, line feed, carriage return, Ctrl-Z and space.
bool is_pnm_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == 0x1A || c == ' '; }

[[noreturn]] void data_error() {
  std::fputs(msg::bad_data, stderr);
  print_usage_and_exit();
}

// Echoes one comment line, from '#' through its line feed.
void echo_comment(ByteSource& src) {
  for (;;) {
    int c = get8(src);
    if (c < 0) data_error(); // the file ended inside the comment
    std::fputc(c, stderr);
    if (c == '\n') return;
  }
}

// A 16-bit sample, clamped to the file's maxval and scaled to 0..255.
int reduce_wide_sample(int32_t s) {
  if (s > pnm_file_maxval) s = pnm_file_maxval;
  return static_cast<int>((s * 255 + pnm_file_maxval / 2) / pnm_file_maxval);
}

int read_raw_wide_sample(ByteSource& src) {
  // A byte past the end counts as all ones, as for 8-bit samples.
  int hi = get8(src) & 0xFF;
  int lo = get8(src) & 0xFF;
  return reduce_wide_sample((hi << 8) | lo);
}

// A header size: refused above the 16-bit range of the descriptor.
int16_t read_pnm_size(ByteSource& src) {
  int32_t value = read_pnm_int(src);
  if (value > INT16_MAX) data_error();
  return static_cast<int16_t>(value);
}

} // namespace

int32_t read_pnm_int(ByteSource& src) {
  int c = get8(src);
  for (;;) {
    while (is_pnm_space(c)) c = get8(src);
    if (c != '#') break;
    unget8(src, c); // the echo begins with the '#' itself
    echo_comment(src);
    c = get8(src);
  }
  int32_t value = 0;
  for (; !is_pnm_space(c); c = get8(src)) {
    if (c < '0' || c > '9') data_error(); // the end of the file included
    // Saturates rather than wraps, so no digit run can overflow.
    if (value < number_ceiling) value = value * 10 + (c - '0');
  }
  // The white-space character that ends the number is consumed.
  return value;
}

void read_pnm_header(ByteSource& src, ImageDesc& desc) {
  desc.width = read_pnm_size(src);
  desc.height = read_pnm_size(src);
  pnm_source_width = desc.width;
  switch (desc.format) {
  case FMT_PBM:
  case FMT_RAW_PBM:
    desc.pixel_class = CLASS_BILEVEL;
    desc.maxval = 1;
    return;
  case FMT_PGM:
  case FMT_RAW_PGM: desc.pixel_class = CLASS_GRAY; break;
  default: desc.pixel_class = CLASS_RGB; break;
  }
  pnm_file_maxval = read_pnm_int(src);
  if (pnm_file_maxval < 1 || pnm_file_maxval > 65535) data_error();
  // Wide samples reach the rest of the program already reduced to 8 bits.
  desc.maxval = static_cast<int16_t>(pnm_file_maxval > 255 ? 255 : pnm_file_maxval);
}

bool pnm_samples_are_bytes() { return pnm_file_maxval <= 255; }

int read_pbm_pixel(ByteSource& src) {
  int c = get8(src);
  while (is_pnm_space(c)) c = get8(src);
  return c == '0' ? 255 : 0;
}

int read_raw_pbm_pixel(ByteSource& src) {
  if (raw_pbm_column % 8 == 0)
    raw_pbm_byte = static_cast<uint16_t>(get8(src)); // -1 at the end: all bits set
  else
    raw_pbm_byte = static_cast<uint16_t>(raw_pbm_byte << 1);
  int pixel = (raw_pbm_byte & 0x80) ? 0 : 255;
  if (++raw_pbm_column >= pnm_source_width) raw_pbm_column = 0;
  return pixel;
}

int read_pgm_sample(ByteSource& src) {
  int32_t s = read_pnm_int(src);
  if (pnm_file_maxval > 255) return reduce_wide_sample(s);
  return s > 255 ? 255 : static_cast<int>(s);
}

int read_raw_pgm_sample(ByteSource& src) {
  if (pnm_file_maxval > 255) return read_raw_wide_sample(src);
  return get8(src) & 0xFF; // a missing sample reads as 255
}

RgbPixel read_ppm_triple(ByteSource& src) {
  int rgb[3];
  for (int& component : rgb) {
    int32_t s = read_pnm_int(src);
    component = pnm_file_maxval > 255 ? reduce_wide_sample(s) : static_cast<int>(s & 0xFF);
  }
  return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

RgbPixel read_raw_ppm_triple(ByteSource& src) {
  if (pnm_file_maxval > 255) {
    int r = read_raw_wide_sample(src);
    int g = read_raw_wide_sample(src);
    int b = read_raw_wide_sample(src);
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  }
  // A byte past the end is -1, whose low 8 bits are all ones.
  int r = get8(src);
  int g = get8(src);
  int b = get8(src);
  return {static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(g & 0xFF), static_cast<uint8_t>(b & 0xFF)};
}

} // namespace rastrel
