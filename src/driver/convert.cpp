#include "driver/convert.h"

#include <cstdio>

#include "driver/byte_sink.h"
#include "driver/messages.h"
#include "driver/services.h"
#include "driver/settings.h"
#include "readers/source_pixel.h"
#include "tone/color_diffusion.h"
#include "tone/halftone.h"
#include "tone/tone.h"
#include "writers/gif_writer.h"
#include "writers/lzw_encoder.h"
#include "writers/pnm_writer.h"

namespace rastrel {
namespace {

uint8_t* row_buffer = nullptr;

// Column and row mappings: target index i of n shows source index
// i * (s - 1) / (n - 1), truncated. With n = 1 the only index shows 0.
int32_t map_index(int32_t i, int32_t source_size, int32_t target_size) {
  if (target_size <= 1) return 0;
  return i * (source_size - 1) / (target_size - 1);
}

// Reads one full source row (margins included, every pixel in file order)
// and keeps the pixel that each target column samples.
void read_source_row(ByteSource& src, const ImageDesc& source, const ImageDesc& target) {
  const Trim& t = run_trim();
  const bool rgb = source.pixel_class == CLASS_RGB;
  auto skip = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (rgb)
        read_rgb_pixel(src);
      else
        read_source_pixel(src);
    }
  };
  skip(t.left);
  int32_t read = 0;
  RgbPixel last_rgb{};
  int16_t last = 0;
  for (int32_t x = 0; x < target.width; ++x) {
    int32_t limit = map_index(x, source.width, target.width);
    while (read <= limit) {
      if (rgb)
        last_rgb = read_rgb_pixel(src);
      else
        last = read_source_pixel(src);
      ++read;
    }
    if (rgb) {
      row_buffer[3 * x] = last_rgb.r;
      row_buffer[3 * x + 1] = last_rgb.g;
      row_buffer[3 * x + 2] = last_rgb.b;
    } else {
      row_buffer[x] = static_cast<uint8_t>(last);
    }
  }
  // A target one column wide samples only column 0; the rest of the row
  // must still be consumed.
  skip(source.width - read);
  skip(t.right);
}

void convert_pixel(int16_t x, int16_t y, const ImageDesc& source, const ImageDesc& target) {
  const int16_t width = target.width;
  RgbPixel c{};
  int v = 0;
  uint8_t e = 0;
  RgbPixel p{};
  if (source.pixel_class == CLASS_RGB)
    p = {row_buffer[3 * x], row_buffer[3 * x + 1], row_buffer[3 * x + 2]};
  else
    e = row_buffer[x];

  switch (target.pixel_class) {
  case CLASS_RGB:
    if (source.pixel_class == CLASS_RGB)
      c = p;
    else if (source.pixel_class == CLASS_INDEXED)
      c = lookup_palette(e);
    else
      c = {e, e, e};
    break;
  case CLASS_INDEXED: v = e; break;
  default:
    if (source.pixel_class == CLASS_RGB)
      v = luminance(p);
    else if (source.pixel_class == CLASS_INDEXED)
      v = (target.pixel_class == CLASS_GRAY && target.maxval < 255) ? e
                                                                    : luminance(lookup_palette(e));
    else
      v = e;
    // A two-level source is never halftoned.
    if (target.pixel_class == CLASS_BILEVEL && source.pixel_class != CLASS_BILEVEL)
      v = binarize(v, x, y, width);
    break;
  }

  switch (target.format) {
  case FMT_RAW_PBM: put_pbm_bit(static_cast<int16_t>(v), width); break;
  case FMT_RAW_PGM: put_pgm_byte(static_cast<int16_t>(v)); break;
  case FMT_RAW_PPM: put_ppm_rgb(c); break;
  case FMT_GIF:
    if (target.pixel_class == CLASS_RGB) v = diffuse_color(c, x, y, width);
    put_gif_index(v);
    break;
  case FMT_GIF_GRAY: put_gif_index(v); break;
  case FMT_GIF_MONO: put_gif_index(v < 128 ? 1 : 0); break; // index 1 is black
  default: break;
  }
}

} // namespace

void write_target_header(const ImageDesc& source, ImageDesc& target) {
  set_output_binary();
  if (is_gif_target(target.format))
    begin_gif(source, target);
  else
    write_pnm_header(target);
}

void convert_rows(ByteSource& src, const ImageDesc& source, const ImageDesc& target) {
  int32_t bytes = source.pixel_class == CLASS_RGB ? 3 * int32_t{target.width} : target.width;
  // A row longer than 32767 bytes is refused like any block too large.
  row_buffer = static_cast<uint8_t*>(checked_far_alloc(bytes > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(bytes)));

  const Trim& t = run_trim();
  for (int32_t i = 0; i < t.top; ++i) read_source_row(src, source, target);

  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height; ++j) {
    if (j % 10 == 0) std::fprintf(stderr, msg::progress_line, static_cast<int>(j), target.height);
    int32_t limit = map_index(j, source.height, target.height);
    while (rows_read <= limit) {
      read_source_row(src, source, target);
      ++rows_read;
    }
    for (int32_t x = 0; x < target.width; ++x)
      convert_pixel(static_cast<int16_t>(x), static_cast<int16_t>(j), source, target);
  }
  if (is_gif_target(target.format)) finish_gif();
}

} // namespace rastrel
