#include "driver/convert.h"

#include <cstdio>
#include <cstring>

#include "driver/byte_sink.h"
#include "driver/messages.h"
#include "driver/sampling.h"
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

// One source row at the target width: three bytes per pixel for an RGB
// source, else one.
uint8_t* row_buffer = nullptr;
// The converted value of each pixel of the current target row. The row
// buffer itself stays untouched, since one buffered row may serve several
// target rows when enlarging.
uint8_t* value_row = nullptr;
// For an indexed source: the toned palette and the luminance of each entry.
RgbPixel palette_colors[256];
uint8_t palette_grays[256];
// The output triple of each one-byte value, as four bytes (R, G, B, 0), so
// that a row expands with one four-byte store a pixel, each store
// overlapping the next pixel's.
uint32_t expanded_triples[256];

uint8_t* allocate_row(int32_t bytes) {
  // A row longer than 32767 bytes is refused like any block too large.
  return static_cast<uint8_t*>(checked_far_alloc(bytes > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(bytes)));
}

// Reads one full source row pixel by pixel (margins included, every pixel in
// file order) and keeps the pixel that each target column samples.
void read_row_by_pixel(ByteSource& src, const RowLayout& layout, bool rgb) {
  auto skip = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (rgb)
        read_rgb_pixel(src);
      else
        read_source_pixel(src);
    }
  };
  skip(layout.left);
  int32_t read = 0;
  RgbPixel last_rgb{};
  int16_t last = 0;
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) {
    while (read <= step.source) {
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
  skip(layout.width - read);
  skip(layout.right);
}

void read_source_row(ByteSource& src, const RowLayout& layout, bool rgb, bool whole_rows) {
  if (whole_rows)
    read_sampled_row(src, layout, row_buffer);
  else
    read_row_by_pixel(src, layout, rgb);
}

// The gray level of every pixel of the row, for gray and two-level targets.
const uint8_t* gray_values(const ImageDesc& source, const ImageDesc& target) {
  const int32_t width = target.width;
  switch (source.pixel_class) {
  case CLASS_RGB:
    luminance_row(row_buffer, value_row, width);
    return value_row;
  case CLASS_INDEXED:
    // A gray GIF from a palette of fewer than 256 colours keeps the indices;
    // its colour table carries the grays.
    if (target.pixel_class == CLASS_GRAY && target.maxval < 255) return row_buffer;
    for (int32_t x = 0; x < width; ++x) value_row[x] = palette_grays[row_buffer[x]];
    return value_row;
  default: return row_buffer;
  }
}

// Two-level values of the row; a two-level source is never halftoned.
const uint8_t* bilevel_values(const ImageDesc& source, const ImageDesc& target, int16_t y) {
  const uint8_t* gray = gray_values(source, target);
  if (source.pixel_class == CLASS_BILEVEL) return gray;
  binarize_row(gray, value_row, y, target.width);
  return value_row;
}

void put_rgb_row(const ImageDesc& source, int32_t width) {
  switch (source.pixel_class) {
  case CLASS_RGB: put_bytes(row_buffer, 3 * width); break;
  default: {
    // One byte per source pixel: expand to triples a chunk at a time.
    constexpr int32_t chunk = 1024;
    uint8_t triples[3 * chunk + 1]; // the last store writes one byte more
    for (int32_t x0 = 0; x0 < width; x0 += chunk) {
      const int32_t n = width - x0 < chunk ? width - x0 : chunk;
      for (int32_t i = 0; i < n; ++i) std::memcpy(triples + 3 * i, &expanded_triples[row_buffer[x0 + i]], 4);
      put_bytes(triples, 3 * n);
    }
    break;
  }
  }
}

// Colour GIF indices of the row: the source's own indices, or the colour
// error diffusion of each pixel.
void put_color_gif_row(const ImageDesc& source, const ImageDesc& target, int16_t y) {
  const int32_t width = target.width;
  if (target.pixel_class == CLASS_INDEXED) {
    put_gif_row(row_buffer, width);
    return;
  }
  if (source.pixel_class == CLASS_RGB) {
    diffuse_color_row(row_buffer, value_row, y, width);
  } else {
    for (int32_t x = 0; x < width; ++x)
      value_row[x] = static_cast<uint8_t>(
          diffuse_color({row_buffer[x], row_buffer[x], row_buffer[x]}, static_cast<int>(x), y, width));
  }
  put_gif_row(value_row, width);
}

// Every pixel of target row y, left to right, to the sink of the target
// format.
void convert_row(int16_t y, const ImageDesc& source, const ImageDesc& target) {
  const int32_t width = target.width;
  switch (target.format) {
  case FMT_RAW_PBM: put_pbm_row(bilevel_values(source, target, y), width); break;
  case FMT_RAW_PGM: put_bytes(gray_values(source, target), width); break;
  case FMT_RAW_PPM: put_rgb_row(source, width); break;
  case FMT_GIF: put_color_gif_row(source, target, y); break;
  case FMT_GIF_GRAY: put_gif_row(gray_values(source, target), width); break;
  case FMT_GIF_MONO: {
    // Index 1 is black.
    const uint8_t* v = bilevel_values(source, target, y);
    for (int32_t x = 0; x < width; ++x) value_row[x] = v[x] < 128 ? 1 : 0;
    put_gif_row(value_row, width);
    break;
  }
  default: break;
  }
}

void prepare_palette(const ImageDesc& source) {
  const bool indexed = source.pixel_class == CLASS_INDEXED;
  for (int i = 0; i < 256; ++i) {
    const uint8_t e = static_cast<uint8_t>(i);
    palette_colors[i] = indexed ? lookup_palette(i) : RgbPixel{e, e, e};
    palette_grays[i] = static_cast<uint8_t>(luminance(palette_colors[i]));
    const uint8_t bytes[4] = {palette_colors[i].r, palette_colors[i].g, palette_colors[i].b, 0};
    std::memcpy(&expanded_triples[i], bytes, 4);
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
  const bool rgb = source.pixel_class == CLASS_RGB;
  row_buffer = allocate_row(rgb ? 3 * int32_t{target.width} : target.width);
  value_row = allocate_row(target.width);
  prepare_palette(source);

  const Trim& t = run_trim();
  const RowLayout layout{t.left, source.width, t.right, target.width};
  const bool whole_rows = source_reads_whole_rows();
  for (int32_t i = 0; i < t.top; ++i) read_source_row(src, layout, rgb, whole_rows);

  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height; ++j) {
    if (j % 10 == 0) std::fprintf(stderr, msg::progress_line, static_cast<int>(j), target.height);
    int32_t limit = sample_index(j, source.height, target.height);
    while (rows_read <= limit) {
      read_source_row(src, layout, rgb, whole_rows);
      ++rows_read;
    }
    convert_row(static_cast<int16_t>(j), source, target);
  }
  if (is_gif_target(target.format)) finish_gif();
}

} // namespace rastrel
