// SPDX-License-Identifier: MIT
#include "driver/convert.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/byte_sink.h"
#include "core/error_stream.h"
#include "core/messages.h"
#include "core/sampling.h"
#include "core/services.h"
#include "readers/resampler.h"
#include "readers/source_rows.h"
#include "tone/color_diffusion.h"
#include "tone/halftone.h"
#include "tone/palette_map.h"
#include "tone/quantizer.h"
#include "tone/tone.h"
#include "writers/gif_writer.h"
#include "writers/lzw_encoder.h"
#include "writers/png_writer.h"
#include "writers/pnm_writer.h"

namespace rastrel {

// The targets whose rows are two-level values: raw PBM, two-level GIF and
// two-level PNG.
bool is_two_level_target(ImageFormat format) {
  return format == FMT_RAW_PBM || format == FMT_GIF_MONO || format == FMT_PNG_MONO;
}

namespace {

// One source row at the target width: three bytes per pixel for an RGB
// source, else one.
uint8_t* row_buffer = nullptr;
// The source row that the target rows show now: the row buffer, or the
// row as the stream's buffer holds it (until the next read).
const uint8_t* source_row = nullptr;
// The converted value of each pixel of the current target row. The row
// buffer itself stays untouched, since one buffered row may serve several
// target rows when enlarging.
uint8_t* value_row = nullptr;
// Whether a filter makes the target rows (next_filtered_row) instead of the
// nearest-neighbour mapping of the source rows.
bool filtering = false;
// For an indexed source: the luminance of each toned palette entry, and
// the same in linear light.
uint8_t palette_grays[256];
uint16_t palette_linear_grays[256];
// For the halftoning that the plain paths do not take: the values of a
// row on the working scale, and a one-byte row's triples, the whole row.
int32_t* wide_row = nullptr;
uint8_t* triple_row = nullptr;
// The gray of each pixel in linear light, for the two-level paths that take
// it so.
uint16_t* linear_row = nullptr;
// A filtered gray row in linear light as triples, for the colour halftoners.
int32_t* linear_triple_row = nullptr;
// The output triple of each one-byte value (the toned palette colour of an
// index, or the gray level repeated), as four bytes (R, G, B, 0, the lowest first), so that
// expand_triples can store a whole word and let the next pixel overwrite
// the spare byte.
uint32_t expanded_triples[256];
// With a palette: the palette, its colours as expanded_triples holds the
// source's, the gray of each pixel for a gray target, and the palette index
// of each pixel.
const Palette* target_palette = nullptr;
uint32_t palette_triples[256];
uint8_t* gray_row = nullptr;
uint8_t* index_row = nullptr;

// The gray level of every pixel of the row, for gray and two-level targets:
// the source row itself where it holds them already, else `room`, where
// they are computed.
const uint8_t* gray_values(const ImageDesc& source, const ImageDesc& target, uint8_t* room) {
  const int32_t width = target.width;
  switch (source.pixel_class) {
  case CLASS_RGB: luminance_row(source_row, room, width); return room;
  case CLASS_INDEXED:
    // The colour table of such a gray GIF carries the grays.
    if (target.format == FMT_GIF_GRAY && gray_gif_keeps_indices(source)) return source_row;
    for (int32_t x = 0; x < width; ++x) room[x] = palette_grays[source_row[x]];
    return room;
  case CLASS_BILEVEL:
  case CLASS_GRAY: return source_row;
  }
  return source_row;
}

// Whether the plain paths halftone by these settings: a method that does
// not diffuse through the kernels' engine, with no option that shapes it.
bool takes_plain_path(const HalftoneSettings& h) { return is_plain(h) && !is_kernel(h.method); }

// A filter's row in linear light, before it became bytes, as packed triples
// (a gray row's values repeated).
const int32_t* filtered_linear_triples(const ImageDesc& shown, int32_t width) {
  const int32_t* v = filtered_linear_row();
  if (shown.pixel_class == CLASS_RGB) return v;
  for (int32_t x = 0; x < width; ++x)
    linear_triple_row[3 * x] = linear_triple_row[3 * x + 1] = linear_triple_row[3 * x + 2] = v[x];
  return linear_triple_row;
}

// The gray of every pixel of the row in linear light, into `out`: an RGB
// colour is linearised component by component before its luminance is
// taken; after a filter, from the filter's values in linear light, which
// were never bytes.
void linear_gray_values(const ImageDesc& source, const ImageDesc& target, uint16_t* out) {
  const int32_t width = target.width;
  if (filtering) {
    const int32_t* v = filtered_linear_row();
    if (source.pixel_class == CLASS_RGB)
      for (int32_t x = 0; x < width; ++x)
        out[x] = static_cast<uint16_t>(luminance_of_linear(v[3 * x], v[3 * x + 1], v[3 * x + 2]));
    else
      for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(v[x]);
    return;
  }
  switch (source.pixel_class) {
  case CLASS_RGB: linear_luminance_row(source_row, out, width); return;
  case CLASS_INDEXED:
    for (int32_t x = 0; x < width; ++x) out[x] = palette_linear_grays[source_row[x]];
    return;
  case CLASS_BILEVEL:
  case CLASS_GRAY: {
    linear_levels_row(gray_values(source, target, value_row), out, width);
    return;
  }
  }
}

// The RGB row in linear light as planes, red, green and blue, `width` values
// each: after a filter, the filter's values.
void linear_color_planes(int32_t width, uint16_t* planes) {
  if (!filtering) {
    linear_planes_row(source_row, planes, width);
    return;
  }
  const int32_t* v = filtered_linear_row();
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t x = 0; x < width; ++x) planes[c * width + x] = static_cast<uint16_t>(v[3 * x + c]);
}

// The gray of every pixel of the row on the halftoning scale: 8-bit, or
// linear light.
void wide_gray_values(const ImageDesc& source, const ImageDesc& target, bool linear, int32_t* out) {
  const int32_t width = target.width;
  if (linear) {
    linear_gray_values(source, target, linear_row);
    for (int32_t x = 0; x < width; ++x) out[x] = linear_row[x];
    return;
  }
  const uint8_t* gray = gray_values(source, target, value_row);
  for (int32_t x = 0; x < width; ++x) out[x] = gray[x];
}

// Two-level values of the row (below 128 black); a two-level source is
// never halftoned. The plain threshold at 128 needs no pass of its own: the
// gray values stand for its levels as they are. A method that does not
// diffuse takes toned gray levels as they stand, in linear light too (its
// thresholds as levels), other rows in linear light as linear values.
const uint8_t* bilevel_values(const ImageDesc& source, const ImageDesc& target, int16_t y, const HalftoneSettings& h) {
  if (source.pixel_class == CLASS_BILEVEL) return gray_values(source, target, value_row);
  if (takes_plain_path(h)) {
    const uint8_t* gray = gray_values(source, target, value_row);
    if (h.method == DITHER_TH) return gray;
    binarize_row(gray, value_row, y, target.width, h.method);
    return value_row;
  }
  if (!diffuses(h.method)) {
    if (!h.linear || (source.pixel_class == CLASS_GRAY && !filtering)) {
      screen_levels_row(gray_values(source, target, value_row), value_row, y, target.width, h.method, h.linear);
      return value_row;
    }
    if (source.pixel_class == CLASS_RGB && !filtering)
      screen_linear_rgb_row(source_row, linear_row, value_row, y, target.width, h.method);
    else {
      linear_gray_values(source, target, linear_row);
      screen_linear_row(linear_row, value_row, y, target.width, h.method);
    }
    return value_row;
  }
  wide_gray_values(source, target, h.linear, wide_row);
  halftone_row(wide_row, value_row, y, target.width, h);
  return value_row;
}

// A row of two-level values (below 128 black) to a raw PBM, two-level GIF
// or two-level PNG target.
void put_two_level_row(const uint8_t* values, ImageFormat format, int32_t width) {
  if (format == FMT_RAW_PBM) {
    put_pbm_row(values, width);
    return;
  }
  if (format == FMT_PNG_MONO) {
    put_png_row(values);
    return;
  }
  // Index 1 is black.
  for (int32_t x = 0; x < width; ++x) value_row[x] = values[x] < 128 ? 1 : 0;
  put_gif_row(value_row, width);
}

// Target rows that error diffusion makes two-level or colour go through the
// diffuser a few at a time (binarize_rows and diffuse_color_rows run them
// side by side); their gray values or triples wait here until the last of
// them has been read.
enum GroupKind : uint8_t { GROUP_TWO_LEVEL, GROUP_COLOR, GROUP_PALETTE };
constexpr int32_t most_pending_rows = max_linear_rows > max_palette_rows ? max_linear_rows : max_palette_rows;
struct PendingRows {
  uint8_t* rows[most_pending_rows] = {};
  uint16_t* linear_rows[max_linear_rows] = {}; // two-level rows diffused in linear light
  bool linear = false;
  uint8_t* indices[most_pending_rows] = {}; // the colour and palette rows' indices
  GroupKind kind = GROUP_TWO_LEVEL;
  int32_t most = 1;    // the most rows in a group
  int32_t first_y = 0; // the target row in rows[0]
  int32_t count = 0;   // rows read and waiting
  int32_t width = 0;
  ImageFormat format = FMT_RAW_PBM;
};
PendingRows pending;
static_assert(max_color_rows <= max_linear_color_rows && max_linear_color_rows <= max_linear_rows &&
              max_binarized_rows <= max_linear_rows);

void write_palette_row(ImageFormat format, int32_t width, const uint8_t* indices);

// Diffuses the waiting rows and writes them. Also called by the exit hook,
// so that a run ending in a read still writes the rows read before.
void finish_pending_rows() {
  const int32_t count = pending.count;
  pending.count = 0; // taken: a failure on the way does not come back here
  if (count == 0) return;
  const int y = static_cast<int>(pending.first_y);
  const int width = static_cast<int>(pending.width);
  if (pending.kind == GROUP_PALETTE) {
    // The rows lie one after the other in the block of the first.
    map_palette_rows(pending.rows[0], 3 * static_cast<size_t>(width), pending.indices, static_cast<int>(count));
    for (int32_t k = 0; k < count; ++k) write_palette_row(pending.format, pending.width, pending.indices[k]);
    return;
  }
  if (pending.kind == GROUP_COLOR) {
    if (pending.linear)
      diffuse_linear_color_rows(pending.linear_rows, pending.indices, y, static_cast<int>(count), width);
    else
      diffuse_color_rows(pending.rows, pending.indices, y, static_cast<int>(count), width);
    for (int32_t k = 0; k < count; ++k) put_gif_row(pending.indices[k], pending.width);
    return;
  }
  if (pending.linear)
    binarize_linear_rows(pending.linear_rows, pending.rows, y, static_cast<int>(count), width);
  else
    binarize_rows(pending.rows, y, static_cast<int>(count), width, DITHER_ED);
  for (int32_t k = 0; k < count; ++k) put_two_level_row(pending.rows[k], pending.format, pending.width);
}

// Whether the target rows are made two-level by ed without serpentine rows
// or a strength, in 8-bit values or linear light.
bool diffuses_two_level(const ImageDesc& source, const ImageDesc& target, const HalftoneSettings& h) {
  return is_two_level_target(target.format) && source.pixel_class != CLASS_BILEVEL && h.method == DITHER_ED &&
         !h.serpentine && h.strength == 100;
}

// Whether the colour diffusion runs as plain ed: every older method counts
// as ed there.
bool diffuses_color_plainly(const HalftoneSettings& h) { return is_plain(h) && !is_kernel(h.method); }

// Whether the target rows are a colour GIF's, diffused from RGB rows as ed,
// without serpentine rows or a strength, in 8-bit values or linear light.
bool diffuses_color(const ImageDesc& source, const ImageDesc& target, const HalftoneSettings& h) {
  return target.format == FMT_GIF && target.pixel_class != CLASS_INDEXED && source.pixel_class == CLASS_RGB &&
         !is_kernel(h.method) && !h.serpentine && h.strength == 100;
}

// Room for the waiting rows of `kind`, a block a row. An optional speed-up,
// so these are not among the run's checked blocks: without them the rows
// go one at a time.
bool make_room_for_pending_rows(GroupKind kind, int32_t width, bool linear = false) {
  pending.kind = kind;
  pending.linear = linear;
  if (kind == GROUP_PALETTE) {
    // One block for the rows' triples, with the spare byte that the
    // mapping reads past the last.
    pending.most = max_palette_rows;
    const size_t row_bytes = 3 * static_cast<size_t>(width);
    auto* block = static_cast<uint8_t*>(std::malloc(max_palette_rows * row_bytes + 1));
    if (block == nullptr) return false;
    for (int32_t k = 0; k < pending.most; ++k) {
      pending.rows[k] = block + static_cast<size_t>(k) * row_bytes;
      pending.indices[k] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width)));
      if (pending.indices[k] == nullptr) return false;
    }
    return true;
  }
  if (kind == GROUP_COLOR)
    pending.most = linear ? max_linear_color_rows : max_color_rows;
  else
    pending.most = linear ? max_linear_rows : max_binarized_rows;
  // In linear light the rows wait as linear values (three planes for
  // colour) instead of their bytes.
  const size_t row_bytes = static_cast<size_t>(kind == GROUP_COLOR ? 3 * width : width);
  const size_t linear_bytes = 2 * static_cast<size_t>(kind == GROUP_COLOR ? 3 * width : width);
  for (int32_t k = 0; k < pending.most; ++k) {
    if (!linear || kind != GROUP_COLOR) { // the bytes, or the two-level output
      pending.rows[k] = static_cast<uint8_t*>(std::malloc(row_bytes));
      if (pending.rows[k] == nullptr) return false;
    }
    if (linear) {
      pending.linear_rows[k] = static_cast<uint16_t*>(std::malloc(linear_bytes));
      if (pending.linear_rows[k] == nullptr) return false;
    }
    if (kind != GROUP_COLOR) continue;
    pending.indices[k] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width)));
    if (pending.indices[k] == nullptr) return false;
  }
  return true;
}

// A one-byte row wanted in colour is expanded to triples a chunk at a time,
// so that no block three times the width of a one-byte row is needed.
constexpr int32_t triple_chunk = 1024;

// n one-byte pixels as packed triples. Four pixels go in one round as
// twelve bytes, one 8-byte and one 4-byte store; the rest one four-byte
// store a pixel, each overlapping the next (`triples` has a spare byte for
// the last one). `table` gives the four bytes of each value.
void expand_triples(const uint8_t* pixels, int32_t n, uint8_t* triples, const uint32_t* table = expanded_triples) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint64_t t0 = table[pixels[i]];
    const uint64_t t1 = table[pixels[i + 1]];
    const uint64_t t2 = table[pixels[i + 2]];
    const uint64_t t3 = table[pixels[i + 3]];
    store_le64(triples + 3 * i, t0 | t1 << 24 | t2 << 48);                      // R0 G0 B0 R1 G1 B1 R2 G2
    store_le32(triples + 3 * i + 8, static_cast<uint32_t>(t2 >> 16 | t3 << 8)); // B2 R3 G3 B3
  }
  for (; i < n; ++i) store_le32(triples + 3 * i, table[pixels[i]]);
}

// Hands `use` the triples of pixels x0 .. x0 + n - 1 of a one-byte row (the
// source row unless given), chunk by chunk from the left (the chunk has the
// spare byte that expand_triples needs).
template <typename Use> void for_each_triple_chunk(int32_t width, Use use, const uint8_t* row = nullptr,
                                                   const uint32_t* table = expanded_triples) {
  uint8_t triples[3 * triple_chunk + 1];
  if (row == nullptr) row = source_row;
  for (int32_t x0 = 0; x0 < width; x0 += triple_chunk) {
    const int32_t n = width - x0 < triple_chunk ? width - x0 : triple_chunk;
    expand_triples(row + x0, n, triples, table);
    use(triples, x0, n);
  }
}

// The row `times` times over: an RGB row buffer is written as it stands.
void put_rgb_rows(const ImageDesc& source, int32_t width, int32_t times) {
  if (source.pixel_class == CLASS_RGB) {
    put_bytes_times(source_row, 3 * width, times);
    return;
  }
  if (width <= triple_chunk) {
    // One chunk: expanded once, written `times` times.
    for_each_triple_chunk(
        width, [times](const uint8_t* triples, int32_t, int32_t n) { put_bytes_times(triples, 3 * n, times); });
    return;
  }
  for (int32_t t = 0; t < times; ++t)
    for_each_triple_chunk(width, [](const uint8_t* triples, int32_t, int32_t n) { put_bytes(triples, 3 * n); });
}

// Colour GIF indices of the row: the source's own indices, or the colour
// error diffusion of its triples.
void put_color_gif_row(const ImageDesc& source, const ImageDesc& target, int16_t y, const HalftoneSettings& h) {
  const int32_t width = target.width;
  if (target.pixel_class == CLASS_INDEXED) {
    put_gif_row(source_row, width);
    return;
  }
  if (filtering && h.linear) {
    diffuse_color_values(filtered_linear_triples(source, width), value_row, y, width, h);
  } else if (!diffuses_color_plainly(h)) {
    const uint8_t* rgb = source_row;
    if (source.pixel_class != CLASS_RGB) {
      for_each_triple_chunk(width, [](const uint8_t* triples, int32_t x0, int32_t n) {
        std::memcpy(triple_row + 3 * x0, triples, static_cast<size_t>(3 * n));
      });
      rgb = triple_row;
    }
    diffuse_color_row(rgb, value_row, y, width, h);
  } else if (source.pixel_class == CLASS_RGB)
    diffuse_color_span(source_row, value_row, y, 0, width, width);
  else
    for_each_triple_chunk(width, [&](const uint8_t* triples, int32_t x0, int32_t n) {
      diffuse_color_span(triples, value_row + x0, y, x0, n, width);
    });
  put_gif_row(value_row, width);
}

// A colour PNG row: the source's indices or triples as they stand, or the
// triples of a one-byte row.
void put_color_png_row(const ImageDesc& source, const ImageDesc& target) {
  if (target.pixel_class == CLASS_INDEXED || source.pixel_class == CLASS_RGB) {
    put_png_row(source_row);
    return;
  }
  uint8_t* triples = png_row_room();
  expand_triples(source_row, target.width, triples);
  put_png_row(triples);
}

// A raw PGM or PPM target row, `times` times over.
void put_repeated_row(const ImageDesc& source, const ImageDesc& target, int32_t times) {
  const int32_t width = target.width;
  if (target.format == FMT_RAW_PPM) {
    put_rgb_rows(source, width, times);
    return;
  }
  // A single row of luminance goes straight into the output.
  if (source.pixel_class == CLASS_RGB && times == 1)
    luminance_row(source_row, take_output_room(width), width);
  else
    put_bytes_times(gray_values(source, target, value_row), width, times);
}

bool is_gray_target(const ImageDesc& target) {
  return target.format == FMT_RAW_PGM || target.format == FMT_GIF_GRAY || target.format == FMT_PNG_GRAY;
}

// Hands `use` the packed triples of the current target row, chunk by chunk
// as for_each_triple_chunk does: an RGB source row as it stands, others
// expanded; for a gray target the gray of each pixel, repeated.
template <typename Use> void for_each_target_triples(const ImageDesc& source, const ImageDesc& target, Use use) {
  const int32_t width = target.width;
  if (is_gray_target(target)) {
    ImageDesc gray_target = target;
    gray_target.format = FMT_RAW_PGM; // gray levels, never a gray GIF's kept indices
    const uint8_t* gray = gray_values(source, gray_target, gray_row);
    static const auto gray_triples = [] {
      std::array<uint32_t, 256> t{};
      for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0};
        std::memcpy(&t[v], bytes, 4);
      }
      return t;
    }();
    for_each_triple_chunk(width, use, gray, gray_triples.data());
  } else if (source.pixel_class == CLASS_RGB) {
    use(source_row, 0, width);
  } else {
    for_each_triple_chunk(width, use);
  }
}

// Whether the rows go to the palette as the filter's linear values: a
// diffusion in linear light after a filter takes them, but for the gray of
// an RGB row, which a gray target takes from the stored levels as without
// a filter.
bool maps_filtered_linear_values(const ImageDesc& source, const ImageDesc& target) {
  return filtering && palette_map_is_linear() && !(is_gray_target(target) && source.pixel_class == CLASS_RGB);
}

// Target row y mapped onto the palette and written in the target format.
void put_palette_row(const ImageDesc& source, const ImageDesc& target, int16_t y) {
  const int32_t width = target.width;
  if (maps_filtered_linear_values(source, target))
    map_palette_linear_row(filtered_linear_triples(source, width), index_row, y);
  else
    for_each_target_triples(source, target, [y](const uint8_t* triples, int32_t x0, int32_t n) {
      map_palette_span(triples, index_row + x0, y, x0, n);
    });
  write_palette_row(target.format, width, index_row);
}

// A row of palette indices in the target format.
void write_palette_row(ImageFormat format, int32_t width, const uint8_t* indices) {
  switch (format) {
  case FMT_RAW_PPM:
    for_each_triple_chunk(
        width, [](const uint8_t* triples, int32_t, int32_t n) { put_bytes(triples, 3 * n); }, indices, palette_triples);
    return;
  case FMT_RAW_PGM:
  case FMT_PNG_GRAY: {
    // An all-gray palette: each colour's level.
    const bool png = format == FMT_PNG_GRAY;
    uint8_t* out = png ? png_row_room() : take_output_room(width);
    for (int32_t x = 0; x < width; ++x) out[x] = target_palette->colors[indices[x]].r;
    if (png) put_png_row(out);
    return;
  }
  case FMT_PNG: put_png_row(indices); return;
  default: put_gif_row(indices, width); return;
  }
}

// Every pixel of target row y, left to right, to the sink of the target
// format.
void convert_row(int16_t y, const ImageDesc& source, const ImageDesc& target, const HalftoneSettings& h) {
  const int32_t width = target.width;
  if (target_palette != nullptr) {
    put_palette_row(source, target, y);
    return;
  }
  switch (target.format) {
  case FMT_RAW_PBM: put_pbm_row(bilevel_values(source, target, y, h), width); return;
  case FMT_RAW_PGM:
  case FMT_RAW_PPM: put_repeated_row(source, target, 1); return;
  case FMT_GIF: put_color_gif_row(source, target, y, h); return;
  case FMT_GIF_GRAY: put_gif_row(gray_values(source, target, value_row), width); return;
  case FMT_GIF_MONO: put_two_level_row(bilevel_values(source, target, y, h), FMT_GIF_MONO, width); return;
  case FMT_PNG: put_color_png_row(source, target); return;
  case FMT_PNG_GRAY: put_png_row(gray_values(source, target, value_row)); return;
  case FMT_PNG_MONO: put_png_row(bilevel_values(source, target, y, h)); return;
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_AA_MONO:
  case FMT_AA_COLOR:
  case FMT_PAM:
  case FMT_JPEG: return; // sources only: never a target
  }
}

void prepare_palette(const ImageDesc& source) {
  const bool indexed = source.pixel_class == CLASS_INDEXED;
  for (int i = 0; i < 256; ++i) {
    const uint8_t e = static_cast<uint8_t>(i);
    const RgbPixel color = indexed ? lookup_palette(i) : RgbPixel{e, e, e};
    palette_grays[i] = static_cast<uint8_t>(luminance(color));
    palette_linear_grays[i] = linear_luminance(color);
    expanded_triples[i] = uint32_t{color.r} | uint32_t{color.g} << 8 | uint32_t{color.b} << 16;
  }
}

// The source rows up to the one that target row j shows, into the row
// buffer, or the filtered row j.
void read_rows_quietly_for(int32_t j, int32_t& rows_read, const OpenedSource& src, const ImageDesc& source,
                           const ImageDesc& target, const RowLayout& layout) {
  if (filtering) {
    source_row = next_filtered_row(src, row_buffer);
    return;
  }
  const int32_t limit = sample_index(j, source.height, target.height);
  for (; rows_read < limit; ++rows_read) skip_source_row(src, layout, row_buffer);
  if (rows_read == limit) {
    source_row = read_source_row(src, layout, row_buffer);
    ++rows_read;
  }
}

// The same, after the progress line of row j.
void read_rows_for(int32_t j, int32_t& rows_read, const OpenedSource& src, const ImageDesc& source,
                   const ImageDesc& target, const RowLayout& layout) {
  write_row_counter(j, target.height);
  read_rows_quietly_for(j, rows_read, src, source, target, layout);
}

// The raw PGM and PPM rows depend on the source row alone, so target rows
// that show the same source row are the same bytes (a filter makes each
// target row of its own).
bool rows_repeat_as_written(const ImageDesc& target) {
  return !filtering && target_palette == nullptr && (target.format == FMT_RAW_PGM || target.format == FMT_RAW_PPM);
}

// `source` is read; the rows it gives are converted as `shown`.
void convert_rows_one_by_one(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown,
                             const ImageDesc& target, const RowLayout& layout, const HalftoneSettings& h) {
  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height;) {
    read_rows_for(j, rows_read, src, source, target, layout);
    if (!rows_repeat_as_written(target)) {
      convert_row(static_cast<int16_t>(j), shown, target, h);
      ++j;
      continue;
    }
    // The following target rows that show the same source row read nothing
    // new: the row is converted once and written again for each, up to the
    // next row that has a progress line, so that every line still comes
    // out just before its row (a failed write ends the run where it did).
    const int32_t source_y = sample_index(j, source.height, target.height);
    int32_t times = 1;
    while (j + times < target.height && (j + times) % 10 != 0 &&
           sample_index(j + times, source.height, target.height) == source_y)
      ++times;
    put_repeated_row(shown, target, times);
    j += times;
  }
}

// Error diffusion, two-level or colour, pending.most target rows at a time. The
// source is read exactly as row by row, progress lines included; only the
// output of a group waits until its last row is read, and a run that ends
// inside a read still writes the rows of the group read before (the exit
// hook). While the row counter is written, a group ends before each row
// with a progress line, so that every line comes out after the rows above
// it and before its own, as row by row.
void convert_rows_in_groups(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown,
                            const ImageDesc& target, const RowLayout& layout) {
  pending.width = target.width;
  pending.format = target.format;
  const bool lines_shown = progress_shown();
  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height;) {
    // Row 0 goes alone: it seeds the diffuser, before the next row is read,
    // as in a row-by-row pass (a failed allocation there ends the run first).
    // A group ends before the next row with a progress line that is
    // written, so that the line still follows the rows above it (a failed
    // write ends the run before it, as row by row).
    const int32_t remaining = target.height - j;
    const int32_t to_next_line = 10 - j % 10;
    int32_t group = remaining < pending.most ? remaining : pending.most;
    if (lines_shown && group > to_next_line) group = to_next_line;
    if (j == 0) group = 1;
    pending.first_y = j;
    for (int32_t k = 0; k < group; ++k, ++j) {
      read_rows_for(j, rows_read, src, source, target, layout);
      uint8_t* room = pending.rows[k];
      if (pending.kind == GROUP_PALETTE) {
        for_each_target_triples(shown, target, [room](const uint8_t* triples, int32_t x0, int32_t n) {
          std::memcpy(room + 3 * x0, triples, 3 * static_cast<size_t>(n));
        });
      } else if (pending.kind == GROUP_COLOR && pending.linear) {
        linear_color_planes(target.width, pending.linear_rows[k]);
      } else if (pending.kind == GROUP_COLOR) {
        std::memcpy(room, source_row, 3 * static_cast<size_t>(target.width));
      } else if (pending.linear) {
        linear_gray_values(shown, target, pending.linear_rows[k]);
      } else {
        const uint8_t* gray = gray_values(shown, target, room);
        if (gray != room) std::memcpy(room, gray, static_cast<size_t>(target.width));
      }
      pending.count = k + 1;
    }
    finish_pending_rows();
  }
}

// The exit hook while the rows are converted: a run that ends before its
// last row still hands on what it has converted, the rows waiting for
// their group and then, for a PNG target, the compressed rows that zlib
// holds.
bool png_target = false;
void hand_on_converted_rows() {
  finish_pending_rows();
  if (png_target) cut_png_short();
}

} // namespace

void write_target_header(const ImageDesc& source, ImageDesc& target, const Palette* palette) {
  set_output_binary();
  widen_output_pipe();
  if (is_gif_target(target.format))
    begin_gif(source, target, palette);
  else if (is_png_target(target.format))
    begin_png(source, target, palette);
  else
    write_pnm_header(target);
}

ImageDesc shown_source(const ImageDesc& source, ResampleFilter filter) {
  if (filter == FILTER_NEAREST) return source;
  ImageDesc shown = source;
  shown.pixel_class = filtered_pixel_class(source);
  shown.maxval = 255;
  return shown;
}

namespace {

// The row blocks and tables of a pass over the rows, and the stream past
// the top margin.
RowLayout start_rows(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown, const ImageDesc& target,
                     const Trim& trim, const HalftoneSettings& h, ResampleFilter filter) {
  const int32_t width = target.width;
  if (row_buffer == nullptr) {
    row_buffer = static_cast<uint8_t*>(checked_block(shown.pixel_class == CLASS_RGB ? 3 * width : width));
    value_row = static_cast<uint8_t*>(checked_block(width));
    if (!takes_plain_path(h) && is_two_level_target(target.format)) {
      wide_row = static_cast<int32_t*>(checked_wide_block(sizeof(int32_t) * static_cast<size_t>(width)));
      if (h.linear) linear_row = static_cast<uint16_t*>(checked_wide_block(2 * static_cast<size_t>(width)));
    }
    if (!diffuses_color_plainly(h) && target.format == FMT_GIF && shown.pixel_class != CLASS_RGB)
      triple_row = static_cast<uint8_t*>(checked_wide_block(3 * static_cast<size_t>(width) + 1));
    if (filter != FILTER_NEAREST && h.linear && shown.pixel_class != CLASS_RGB)
      linear_triple_row = static_cast<int32_t*>(checked_wide_block(3 * sizeof(int32_t) * static_cast<size_t>(width)));
  }
  prepare_palette(shown);
  const RowLayout layout{trim.left, source.width, trim.right, width};
  // The trimmed top is read past before the filter's first row.
  for (int32_t i = 0; i < trim.top; ++i) skip_source_row(src, layout, row_buffer);
  filtering = filter != FILTER_NEAREST;
  if (filtering) start_resampling(filter, source, layout, source.height, target.height, h.linear);
  return layout;
}

// The blocks of the palette path.
void start_palette_rows(const ImageDesc& target) {
  if (gray_row != nullptr) return;
  gray_row = static_cast<uint8_t*>(checked_block(target.width));
  index_row = static_cast<uint8_t*>(checked_block(target.width));
}

} // namespace

void count_target_colors(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown,
                         const ImageDesc& target, const Trim& trim, const HalftoneSettings& h, ResampleFilter filter) {
  // Only the filter's light decides the rows: nothing else of the
  // halftoning shapes them.
  HalftoneSettings rows_only;
  rows_only.linear = h.linear;
  const RowLayout layout = start_rows(src, source, shown, target, trim, rows_only, filter);
  start_palette_rows(target);
  int32_t rows_read = 0;
  for (int32_t j = 0; j < target.height; ++j) {
    read_rows_quietly_for(j, rows_read, src, source, target, layout);
    for_each_target_triples(shown, target,
                            [](const uint8_t* triples, int32_t, int32_t n) { count_colors(triples, n); });
  }
}

void convert_rows(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown, const ImageDesc& target,
                  const Trim& trim, const HalftoneSettings& h, ResampleFilter filter, const Palette* palette,
                  PaletteDistance distance) {
  const int32_t width = target.width;
  const RowLayout layout = start_rows(src, source, shown, target, trim, h, filter);
  target_palette = palette;
  if (palette != nullptr) {
    start_palette_rows(target);
    for (int i = 0; i < palette->count; ++i) {
      const RgbPixel c = palette->colors[static_cast<size_t>(i)];
      const uint8_t bytes[4] = {c.r, c.g, c.b, 0};
      std::memcpy(&palette_triples[i], bytes, 4);
    }
    start_palette_map(*palette, distance, h, width);
  }

  png_target = is_png_target(target.format);
  arm_exit_hook(hand_on_converted_rows);
  // Rows side by side take their stored values, not a filter's linear ones.
  if (palette != nullptr && palette_map_takes_rows() && !maps_filtered_linear_values(shown, target) &&
      make_room_for_pending_rows(GROUP_PALETTE, width))
    convert_rows_in_groups(src, source, shown, target, layout);
  else if (palette == nullptr && diffuses_two_level(shown, target, h) &&
           make_room_for_pending_rows(GROUP_TWO_LEVEL, width, h.linear))
    convert_rows_in_groups(src, source, shown, target, layout);
  else if (palette == nullptr && diffuses_color(shown, target, h) &&
           make_room_for_pending_rows(GROUP_COLOR, width, h.linear))
    convert_rows_in_groups(src, source, shown, target, layout);
  else
    convert_rows_one_by_one(src, source, shown, target, layout, h);
  if (is_gif_target(target.format)) finish_gif();
  arm_exit_hook(nullptr);
  if (is_png_target(target.format)) finish_png();
  end_row_counter(target.height);
}

} // namespace rastrel
