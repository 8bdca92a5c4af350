#include "readers/pnm_reader.h"

#include <cstdio>

#include "core/messages.h"
#include "core/services.h"
#include "readers/row_sampler.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The maxval the file declares. Above 255 the samples are 16 bits wide and
// are reduced to 8 bits as they are read.
int32_t pnm_file_maxval = 255;

// Numbers saturate here rather than wrap; anything this large is refused or
// clamped by its caller.
constexpr int32_t number_ceiling = 100000000;

// PNM white space: tab, line feed, carriage return, Ctrl-Z and space.
bool is_pnm_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == 0x1A || c == ' '; }

[[noreturn]] void data_error() { fail_with_usage(msg::bad_data); }

// Echoes one comment line, from '#' through its line feed.
void echo_comment(ByteSource& src) {
  for (;;) {
    int c = get8(src);
    if (c < 0) data_error(); // the file ended inside the comment
    std::fputc(c, stderr);
    if (c == '\n') return;
  }
}

// Next header or plain-raster number; echoes comments to the error stream.
// Ends the run with the data message on anything but a number.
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

// A header size: refused above the 16-bit range of the descriptor.
int16_t read_pnm_size(ByteSource& src) {
  int32_t value = read_pnm_int(src);
  if (value > INT16_MAX) data_error();
  return static_cast<int16_t>(value);
}

bool samples_are_bytes() { return pnm_file_maxval <= 255; }

// A 16-bit sample, clamped to the file's maxval and scaled to 0..255.
uint8_t reduce_wide_sample(int32_t s) {
  if (s > pnm_file_maxval) s = pnm_file_maxval;
  return static_cast<uint8_t>((s * 255 + pnm_file_maxval / 2) / pnm_file_maxval);
}

uint8_t read_raw_wide_sample(ByteSource& src) {
  // A byte past the end counts as all ones, as for 8-bit samples.
  int hi = get8(src) & 0xFF;
  int lo = get8(src) & 0xFF;
  return reduce_wide_sample((hi << 8) | lo);
}

// Plain PBM: the next '0' or '1' after white space; '0' is white.
bool read_pbm_pixel(ByteSource& src) {
  int c = get8(src);
  while (is_pnm_space(c)) c = get8(src);
  return c == '0';
}

uint8_t read_pgm_sample(ByteSource& src) {
  int32_t s = read_pnm_int(src);
  if (pnm_file_maxval > 255) return reduce_wide_sample(s);
  return static_cast<uint8_t>(s > 255 ? 255 : s);
}

// Plain PPM samples keep their low 8 bits when the maxval is a byte.
RgbPixel read_ppm_triple(ByteSource& src) {
  uint8_t rgb[3];
  for (uint8_t& component : rgb) {
    int32_t s = read_pnm_int(src);
    component = pnm_file_maxval > 255 ? reduce_wide_sample(s) : static_cast<uint8_t>(s & 0xFF);
  }
  return {rgb[0], rgb[1], rgb[2]};
}

RgbPixel toned(RgbPixel p) {
  const auto& tone = tone_table();
  return {tone[p.r], tone[p.g], tone[p.b]};
}

} // namespace

void read_pnm_header(ByteSource& src, ImageDesc& desc) {
  desc.width = read_pnm_size(src);
  desc.height = read_pnm_size(src);
  switch (desc.format) {
  case FMT_PBM:
  case FMT_RAW_PBM:
    desc.pixel_class = CLASS_BILEVEL;
    desc.maxval = 1;
    return;
  case FMT_PGM:
  case FMT_RAW_PGM: desc.pixel_class = CLASS_GRAY; break;
  case FMT_PPM:
  case FMT_RAW_PPM: desc.pixel_class = CLASS_RGB; break;
  case FMT_GIF:
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO:
  case FMT_AA_MONO:
  case FMT_AA_COLOR: return; // not PNM: never passed here
  }
  pnm_file_maxval = read_pnm_int(src);
  if (pnm_file_maxval < 1 || pnm_file_maxval > 65535) data_error();
  // Wide samples reach the rest of the program already reduced to 8 bits.
  desc.maxval = static_cast<int16_t>(pnm_file_maxval > 255 ? 255 : pnm_file_maxval);
}

const uint8_t* read_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const int32_t pixels = layout.left + layout.width + layout.right;
  switch (format) {
  case FMT_PBM: sample_pixels(layout, dest, [&] { return bilevel_level(read_pbm_pixel(src)); }); return dest;
  case FMT_PGM: sample_pixels(layout, dest, [&] { return tone[read_pgm_sample(src)]; }); return dest;
  case FMT_PPM: sample_pixels(layout, dest, [&] { return toned(read_ppm_triple(src)); }); return dest;
  case FMT_RAW_PBM:
    // Packed most significant bit first, a set bit black; a byte past the
    // end of the file reads as 0xFF.
    sample_bit_row(take_span(src, (pixels + 7) / 8), layout, dest, false);
    return dest;
  case FMT_RAW_PGM:
    if (samples_are_bytes()) return sample_gray_row(take_span(src, pixels), layout, dest);
    sample_pixels(layout, dest, [&] { return tone[read_raw_wide_sample(src)]; });
    return dest;
  case FMT_RAW_PPM:
    if (samples_are_bytes()) return sample_rgb_row(take_span(src, 3 * pixels), layout, dest);
    sample_pixels(layout, dest, [&] {
      const uint8_t r = read_raw_wide_sample(src);
      const uint8_t g = read_raw_wide_sample(src);
      const uint8_t b = read_raw_wide_sample(src);
      return toned({r, g, b});
    });
    return dest;
  case FMT_GIF:
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO:
  case FMT_AA_MONO:
  case FMT_AA_COLOR: return dest; // not PNM: never passed here
  }
  return dest;
}

} // namespace rastrel
