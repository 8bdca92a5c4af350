#include "driver/convert.h"

#include <cstring>

#include "core/byte_sink.h"
#include "core/error_stream.h"
#include "core/messages.h"
#include "core/sampling.h"
#include "core/services.h"
#include "readers/source_rows.h"
#include "tone/color_diffusion.h"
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
// For an indexed source: the luminance of each toned palette entry.
uint8_t palette_grays[256];
// The output triple of each one-byte value (the toned palette colour of an
// index, or the gray level repeated), as four bytes (R, G, B, 0), so that a
// row expands with one four-byte store a pixel, each store overlapping the
// next pixel's.
uint32_t expanded_triples[256];

// The gray level of every pixel of the row, for gray and two-level targets.
const uint8_t* gray_values(const ImageDesc& source, const ImageDesc& target) {
  const int32_t width = target.width;
  switch (source.pixel_class) {
  case CLASS_RGB: luminance_row(row_buffer, value_row, width); return value_row;
  case CLASS_INDEXED:
    // The colour table of such a gray GIF carries the grays.
    if (target.format == FMT_GIF_GRAY && gray_gif_keeps_indices(source)) return row_buffer;
    for (int32_t x = 0; x < width; ++x) value_row[x] = palette_grays[row_buffer[x]];
    return value_row;
  case CLASS_BILEVEL:
  case CLASS_GRAY: return row_buffer;
  }
  return row_buffer;
}

// Two-level values of the row; a two-level source is never halftoned.
const uint8_t* bilevel_values(const ImageDesc& source, const ImageDesc& target, int16_t y, DitherMethod dither) {
  const uint8_t* gray = gray_values(source, target);
  if (source.pixel_class == CLASS_BILEVEL) return gray;
  binarize_row(gray, value_row, y, target.width, dither);
  return value_row;
}

// A one-byte row wanted in colour is expanded to triples a chunk at a time,
// so that no block three times the width of a one-byte row is needed.
constexpr int32_t triple_chunk = 1024;

// Hands `use` the triples of pixels x0 .. x0 + n - 1 of the one-byte row
// buffer, chunk by chunk from the left. Each pixel is one four-byte store;
// the chunk has a spare byte for the last one.
template <typename Use> void for_each_triple_chunk(int32_t width, Use use) {
  uint8_t triples[3 * triple_chunk + 1];
  for (int32_t x0 = 0; x0 < width; x0 += triple_chunk) {
    const int32_t n = width - x0 < triple_chunk ? width - x0 : triple_chunk;
    for (int32_t i = 0; i < n; ++i) std::memcpy(triples + 3 * i, &expanded_triples[row_buffer[x0 + i]], 4);
    use(triples, x0, n);
  }
}

void put_rgb_row(const ImageDesc& source, int32_t width) {
  if (source.pixel_class == CLASS_RGB)
    put_bytes(row_buffer, 3 * width);
  else
    for_each_triple_chunk(width, [](const uint8_t* triples, int32_t, int32_t n) { put_bytes(triples, 3 * n); });
}

// Colour GIF indices of the row: the source's own indices, or the colour
// error diffusion of its triples.
void put_color_gif_row(const ImageDesc& source, const ImageDesc& target, int16_t y) {
  const int32_t width = target.width;
  if (target.pixel_class == CLASS_INDEXED) {
    put_gif_row(row_buffer, width);
    return;
  }
  if (source.pixel_class == CLASS_RGB)
    diffuse_color_span(row_buffer, value_row, y, 0, width, width);
  else
    for_each_triple_chunk(width, [&](const uint8_t* triples, int32_t x0, int32_t n) {
      diffuse_color_span(triples, value_row + x0, y, x0, n, width);
    });
  put_gif_row(value_row, width);
}

// Every pixel of target row y, left to right, to the sink of the target
// format.
void convert_row(int16_t y, const ImageDesc& source, const ImageDesc& target, DitherMethod dither) {
  const int32_t width = target.width;
  switch (target.format) {
  case FMT_RAW_PBM: put_pbm_row(bilevel_values(source, target, y, dither), width); return;
  case FMT_RAW_PGM: put_bytes(gray_values(source, target), width); return;
  case FMT_RAW_PPM: put_rgb_row(source, width); return;
  case FMT_GIF: put_color_gif_row(source, target, y); return;
  case FMT_GIF_GRAY: put_gif_row(gray_values(source, target), width); return;
  case FMT_GIF_MONO: {
    // Index 1 is black.
    const uint8_t* v = bilevel_values(source, target, y, dither);
    for (int32_t x = 0; x < width; ++x) value_row[x] = v[x] < 128 ? 1 : 0;
    put_gif_row(value_row, width);
    return;
  }
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_AA_MONO:
  case FMT_AA_COLOR:
  case FMT_PAM: return; // sources only: never a target
  }
}

void prepare_palette(const ImageDesc& source) {
  const bool indexed = source.pixel_class == CLASS_INDEXED;
  for (int i = 0; i < 256; ++i) {
    const uint8_t e = static_cast<uint8_t>(i);
    const RgbPixel color = indexed ? lookup_palette(i) : RgbPixel{e, e, e};
    palette_grays[i] = static_cast<uint8_t>(luminance(color));
    const uint8_t bytes[4] = {color.r, color.g, color.b, 0};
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

void convert_rows(ByteSource& src, const ImageDesc& source, const ImageDesc& target, const Trim& trim,
                  DitherMethod dither) {
  const int32_t width = target.width;
  row_buffer = static_cast<uint8_t*>(checked_block(source.pixel_class == CLASS_RGB ? 3 * width : width));
  value_row = static_cast<uint8_t*>(checked_block(width));
  prepare_palette(source);

  const RowLayout layout{trim.left, source.width, trim.right, width};
  for (int32_t i = 0; i < trim.top; ++i) read_source_row(src, source.format, layout, row_buffer);

  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height; ++j) {
    if (j % 10 == 0) write_report(msg::progress_line, static_cast<int>(j), target.height);
    const int32_t limit = sample_index(j, source.height, target.height);
    for (; rows_read <= limit; ++rows_read) read_source_row(src, source.format, layout, row_buffer);
    convert_row(static_cast<int16_t>(j), source, target, dither);
  }
  if (is_gif_target(target.format)) finish_gif();
}

} // namespace rastrel
