// SPDX-License-Identifier: MIT
// assist art sources. Layout (offsets from the start of the file):
//
//   0   2  magic: 0xFD 'K' (mono) or 0xFD 'B' (colour)
//   2   6  not read
//   8   4  width, four ASCII characters read as a decimal number
//   12  4  height, the same
//   16  .. raster: rows of (width + 7) / 8 bytes, most significant bit first;
//          the bits after the last pixel of a row are unused.
//
// Mono: one plane of `height` rows, bit 1 white, read in file order like a
// raw PBM raster. Colour: three such planes one after the other (plane 0
// blue, 1 red, 2 green); a pixel's palette index is 4 red + 2 green + blue.
// The colour reader holds one row of each plane and reads each at its file
// offset, so the stream must be seekable: a pipe is copied to a spool
// before the first row is read. A file that ends inside the header, or before
// the last byte of a row that the run reads (in any plane), is the data
// error.
#include "readers/aa_reader.h"

#include "core/characters.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/source_palette.h"
#include "readers/row_sampler.h"

namespace rastrel {
namespace {

int16_t aa_height = 0;
int16_t aa_row_bytes = 0;

// Colour: the row to load next (-1 until the row buffers exist) and the
// current row of each plane.
int16_t aa_color_row = -1;
uint8_t* aa_plane_rows[3] = {nullptr, nullptr, nullptr};

constexpr int32_t raster_offset = 16;

[[noreturn]] void data_error() { fail_with_usage(msg::bad_data); }

// The next header byte; the data message at the end of the file.
int header_byte(ByteSource& src) {
  int c = get8(src);
  if (c < 0) data_error();
  return c;
}

// One size field: exactly four characters as a decimal number. Leading
// white space, an optional sign, then digits up to the first character that
// is not one; no digits give 0. Four characters hold at most 9999, so the
// value always fits 16 bits.
int16_t read_size_field(ByteSource& src) {
  int text[4];
  for (int& c : text) c = header_byte(src);
  int i = 0;
  while (i < 4 && is_space(text[i])) ++i;
  bool negative = false;
  if (i < 4 && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t value = 0;
  for (; i < 4 && is_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int16_t>(negative ? -value : value);
}

// The file offset just past the last raster byte of the colour planes;
// nothing for a size that the geometry check refuses.
int64_t color_raster_end() {
  if (aa_height <= 0 || aa_row_bytes <= 0) return raster_offset;
  return raster_offset + int64_t{3} * aa_height * aa_row_bytes;
}

// Loads row `aa_color_row` of the three planes; the data message when the
// file does not hold all three.
void load_plane_rows(ByteSource& src) {
  if (aa_color_row < 0) {
    const auto bytes = static_cast<uint16_t>(aa_row_bytes);
    for (uint8_t*& row : aa_plane_rows) row = static_cast<uint8_t*>(checked_alloc(bytes));
    aa_color_row = 0;
  }
  const int32_t plane_size = int32_t{aa_height} * aa_row_bytes;
  int32_t offset = int32_t{aa_color_row} * aa_row_bytes + raster_offset;
  for (uint8_t* row : aa_plane_rows) {
    if (read_source_at(src, offset, row, aa_row_bytes) != aa_row_bytes) data_error();
    offset += plane_size;
  }
  ++aa_color_row;
}

// The palette index of column c of the loaded rows.
uint8_t color_index(int32_t c) {
  const int32_t at = c >> 3;
  const int shift = 7 - (c & 7);
  const int blue = (aa_plane_rows[0][at] >> shift) & 1;
  const int red = (aa_plane_rows[1][at] >> shift) & 1;
  const int green = (aa_plane_rows[2][at] >> shift) & 1;
  return static_cast<uint8_t>(4 * red + 2 * green + blue);
}

void read_color_row(ByteSource& src, const RowLayout& layout, uint8_t* dest) {
  load_plane_rows(src);
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) dest[x] = color_index(layout.left + step.source);
}

} // namespace

void read_aa_header(ByteSource& src, ImageDesc& desc) {
  const bool color = desc.format == FMT_AA_COLOR;
  if (color) {
    desc.pixel_class = CLASS_INDEXED;
    desc.maxval = 7;
    RgbPixel* palette = source_palette();
    for (int i = 0; i < 8; ++i) {
      palette[i].r = (i & 4) ? 255 : 0;
      palette[i].g = (i & 2) ? 255 : 0;
      palette[i].b = (i & 1) ? 255 : 0;
    }
  } else {
    desc.pixel_class = CLASS_BILEVEL;
    desc.maxval = 1;
  }

  // The stream stands at offset 2, after the magic: the size fields are
  // reached by reading on, which puts the stream exactly where a seek to
  // offset 8 would, on a pipe as on a file.
  for (int i = 2; i < 8; ++i) header_byte(src);
  const int16_t width = read_size_field(src);
  // 32-bit sum: the width is at most 9999, but never let +7 wrap.
  aa_row_bytes = static_cast<int16_t>((int32_t{width} + 7) / 8);
  aa_height = read_size_field(src);
  desc.width = width;
  desc.height = aa_height;

  // Only the colour planes need seeks; the copy of a pipe holds just the
  // raster that the sizes describe, copied before the first row is read.
  if (color && !source_is_seekable(src)) {
    make_source_seekable(src, color_raster_end());
    grow_spool(*src.spool, color_raster_end());
  }
}

void read_aa_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  if (format == FMT_AA_COLOR) {
    read_color_row(src, layout, dest);
    return;
  }
  const uint8_t* row = take_span(src, aa_row_bytes);
  if (row == nullptr) data_error();
  sample_bit_row(row, layout, dest, true);
}

} // namespace rastrel
