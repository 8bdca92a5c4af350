// assist art sources. Layout (offsets from the start of the file):
//
//   0   2  magic: 0xFD 'K' (mono) or 0xFD 'B' (colour)
//   2   6  not read
//   8   4  width, four ASCII characters read as a decimal number
//   12  4  height, the same
//   16  .. raster: rows of (width + 7) / 8 bytes, most significant bit first;
//          the bits after the last pixel of a row are unused.
//
// Mono: one plane of `height` rows, bit 1 white. Colour: three such planes
// one after the other (plane 0 blue, 1 red, 2 green); a pixel's palette
// index is 4 red + 2 green + blue. The colour reader holds one row of each
// plane and loads it by absolute seeks, so the stream must be seekable: a
// pipe is first copied to an anonymous temporary file.
#include "readers/aa_reader.h"

#include <cstdio>

#include "driver/messages.h"
#include "driver/services.h"
#include "readers/source_palette.h"

namespace rastrel {
namespace {

int16_t aa_width = 0;
int16_t aa_height = 0;
int16_t aa_row_bytes = 0;

// Mono: position of the next pixel in its row, and the byte being consumed,
// shifted left after each pixel so that the next pixel is always bit 7.
int16_t aa_mono_column = 0;
uint16_t aa_mono_byte = 0;

// Colour: the row being read (-1 until the row buffers exist), the next
// column, the current row of each plane and the byte being consumed from
// each plane.
int16_t aa_color_row = -1;
int16_t aa_color_column = 0;
uint8_t* aa_plane_rows[3] = {nullptr, nullptr, nullptr};
uint8_t aa_plane_bytes[3] = {0, 0, 0};

constexpr int32_t raster_offset = 16;

// A byte past the end of the file counts as all bits set: white pixels.
uint8_t byte_or_white(int c) { return c < 0 ? uint8_t{0xFF} : static_cast<uint8_t>(c); }

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// One size field: exactly four characters as a decimal number. Leading
// white space, an optional sign, then digits up to the first character that
// is not one; no digits give 0. Four characters hold at most 9999, so the
// value always fits 16 bits.
int16_t read_size_field(ByteSource& src) {
  int text[4];
  for (int& c : text) c = byte_or_white(get8(src));
  int i = 0;
  while (i < 4 && is_space(text[i])) ++i;
  bool negative = false;
  if (i < 4 && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t value = 0;
  for (; i < 4 && is_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int16_t>(negative ? -value : value);
}

// The file offset just past the last raster byte the readers can ask for;
// nothing for a size that the geometry check refuses.
int64_t raster_end(int planes) {
  if (aa_height <= 0 || aa_row_bytes <= 0) return raster_offset;
  return raster_offset + int64_t{planes} * aa_height * aa_row_bytes;
}

// Loads row `aa_color_row` of the three planes. Whatever the file does not
// hold (it ends early, or the seek fails) reads as 0xFF.
void load_plane_rows(ByteSource& src) {
  const int32_t plane_size = int32_t{aa_height} * aa_row_bytes;
  int32_t offset = int32_t{aa_color_row} * aa_row_bytes + raster_offset;
  for (uint8_t* row : aa_plane_rows) {
    int32_t got = seek_source(src, offset) ? read_source_block(src, row, aa_row_bytes) : 0;
    for (int32_t i = got < 0 ? 0 : got; i < aa_row_bytes; ++i) row[i] = 0xFF;
    offset += plane_size;
  }
}

} // namespace

void read_aa_header(ByteSource& src, ImageDesc& desc, const char* source_name) {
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

  // The stream stands at offset 2, after the magic. On a pipe the size
  // fields are reached by reading on, which puts the stream exactly where a
  // seek to offset 8 would; the copy then needs only the raster that the
  // sizes describe.
  const bool seekable = source_is_seekable(src);
  if (seekable) {
    seek_source(src, 8);
  } else {
    for (int i = 2; i < 8; ++i) get8(src);
  }
  aa_width = read_size_field(src);
  // 32-bit sum: the width is at most 9999, but never let +7 wrap.
  aa_row_bytes = static_cast<int16_t>((int32_t{aa_width} + 7) / 8);
  aa_height = read_size_field(src);
  desc.width = aa_width;
  desc.height = aa_height;

  if (!seekable && !make_source_seekable(src, raster_end(color ? 3 : 1))) {
    std::fprintf(stderr, msg::cannot_open, source_name);
    print_usage_and_exit();
  }
}

int read_aa_mono_pixel(ByteSource& src) {
  if (aa_mono_column % 8 == 0)
    aa_mono_byte = byte_or_white(get8(src));
  else
    aa_mono_byte = static_cast<uint16_t>(aa_mono_byte << 1);
  const int pixel = (aa_mono_byte & 0x80) ? 255 : 0;
  // ">=" rather than "==": a column can never run past a row, whatever the
  // width.
  if (++aa_mono_column >= aa_width) aa_mono_column = 0;
  return pixel;
}

int read_aa_color_pixel(ByteSource& src) {
  if (aa_row_bytes <= 0) return 7; // no such row; the geometry check refuses it first
  if (aa_color_row < 0) {
    const uint16_t bytes = static_cast<uint16_t>(aa_row_bytes);
    for (uint8_t*& row : aa_plane_rows) row = static_cast<uint8_t*>(checked_alloc(bytes));
    aa_color_row = 0;
  }
  if (aa_color_column == 0) load_plane_rows(src);
  if (aa_color_column % 8 == 0) {
    // aa_color_column < aa_width, so the byte lies inside the row.
    const int16_t at = static_cast<int16_t>(aa_color_column / 8);
    for (int k = 0; k < 3; ++k) aa_plane_bytes[k] = aa_plane_rows[k][at];
  } else {
    for (uint8_t& b : aa_plane_bytes) b = static_cast<uint8_t>(b << 1); // 8-bit shift
  }
  const int index = ((aa_plane_bytes[1] & 0x80) ? 4 : 0)   // red
                    + ((aa_plane_bytes[2] & 0x80) ? 2 : 0) // green
                    + ((aa_plane_bytes[0] & 0x80) ? 1 : 0); // blue
  if (++aa_color_column >= aa_width) {
    ++aa_color_row;
    aa_color_column = 0;
  }
  return index;
}

} // namespace rastrel
