// SPDX-License-Identifier: MIT
#include "writers/png_writer.h"

#include "core/messages.h"
#include "core/services.h"

#ifdef RASTREL_HAVE_PNG

#include <cstdlib>
#include <cstring>
#include <png.h>

#include "core/byte_sink.h"
#include "core/source_palette.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The encoder's state, one record for the run.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int32_t width = 0;
  bool two_level = false; // rows of levels, packed here to one bit a pixel
  uint8_t* room = nullptr;
  uint8_t* packed = nullptr;
};
PngWriter writer;

// Failures inside libpng: a failed allocation is the memory message;
// anything else can only be a fault in what it was given, reported as a
// failed output.
[[noreturn]] void on_png_error(png_structp, png_const_charp text) {
  if (std::strstr(text, "memory") != nullptr) fail_out_of_memory();
  fail(msg::output_failed, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void write_png_bytes(png_structp, png_bytep data, size_t length) {
  while (length > 0) {
    const int32_t n = length < (1u << 30) ? static_cast<int32_t>(length) : (1 << 30);
    put_bytes(data, n);
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void flush_png_bytes(png_structp) {}

// The least bit depth whose indices reach `entries` colours.
int index_depth(int entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// The encoder and the header of an image of `colour_type` and `depth`.
// zlib level 5 (libpng's own choice of strategy: filtered data for the
// filtered rows) and every filter, chosen row by row, for gray and RGB;
// no filter for palette and 1-bit rows. On the benchmark pictures this
// writes within 5 % of pnmtopng's size (level 6, every filter) in about
// half its time; level 4 or a fixed filter is faster still but more than
// 10 % larger on some of them (see the README).
void start_png(int32_t width, int32_t height, int colour_type, int depth, int32_t pixel_bytes) {
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (writer.png == nullptr) fail_out_of_memory();
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) fail_out_of_memory();
  writer.width = width;
  writer.room = static_cast<uint8_t*>(checked_large_block(static_cast<size_t>(pixel_bytes) * static_cast<size_t>(width) + 1));
  png_set_write_fn(writer.png, nullptr, write_png_bytes, flush_png_bytes);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const bool filtered = colour_type != PNG_COLOR_TYPE_PALETTE && depth == 8;
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_set_compression_level(writer.png, 5);
}

} // namespace

void begin_indexed_png(int32_t width, int32_t height, const RgbPixel* table, int entries) {
  start_png(width, height, PNG_COLOR_TYPE_PALETTE, index_depth(entries), 1);
  png_color colours[256];
  for (int i = 0; i < entries && i < 256; ++i) colours[i] = {table[i].r, table[i].g, table[i].b};
  png_set_PLTE(writer.png, writer.info, colours, entries);
  png_write_info(writer.png, writer.info);
  png_set_packing(writer.png);
}

void begin_png(const ImageDesc& source, ImageDesc& target) {
  const int32_t width = target.width;
  const int32_t height = target.height;
  switch (target.format) {
  case FMT_PNG:
    if (source.pixel_class == CLASS_INDEXED) {
      target.pixel_class = CLASS_INDEXED;
      target.maxval = source.maxval;
      // The source's colours through the tone table, as the colour GIF's.
      const std::array<uint8_t, 256>& tone = tone_table();
      RgbPixel table[256];
      const int entries = target.maxval < 255 ? target.maxval + 1 : 256;
      for (int i = 0; i < entries; ++i) {
        const RgbPixel p = source_palette()[i];
        table[i] = {tone[p.r], tone[p.g], tone[p.b]};
      }
      begin_indexed_png(width, height, table, entries);
      return;
    }
    target.pixel_class = CLASS_RGB;
    target.maxval = 255;
    start_png(width, height, PNG_COLOR_TYPE_RGB, 8, 3);
    break;
  case FMT_PNG_GRAY:
    target.pixel_class = CLASS_GRAY;
    target.maxval = 255;
    start_png(width, height, PNG_COLOR_TYPE_GRAY, 8, 1);
    break;
  default: // FMT_PNG_MONO: never anything else here
    target.pixel_class = CLASS_BILEVEL;
    target.maxval = 1;
    start_png(width, height, PNG_COLOR_TYPE_GRAY, 1, 1);
    writer.two_level = true;
    writer.packed = static_cast<uint8_t*>(checked_large_block(static_cast<size_t>(width + 7) / 8));
    break;
  }
  png_write_info(writer.png, writer.info);
}

uint8_t* png_row_room() { return writer.room; }

void put_png_row(const uint8_t* row) {
  if (!writer.two_level) {
    png_write_row(writer.png, row);
    return;
  }
  // Eight pixels a byte, most significant bit first; a set bit is white.
  const int32_t width = writer.width;
  for (int32_t x0 = 0; x0 < width; x0 += 8) {
    unsigned byte = 0;
    for (int32_t i = 0; i < 8; ++i) byte = byte << 1 | (x0 + i < width && row[x0 + i] >= 128 ? 1u : 0u);
    writer.packed[x0 / 8] = static_cast<uint8_t>(byte);
  }
  png_write_row(writer.png, writer.packed);
}

void finish_png() { png_write_end(writer.png, nullptr); }

} // namespace rastrel

#else // built without libpng

namespace rastrel {

void begin_png(const ImageDesc&, ImageDesc&) { fail_with_usage(msg::format_not_built, "PNG", "libpng"); }
void begin_indexed_png(int32_t, int32_t, const RgbPixel*, int) {
  fail_with_usage(msg::format_not_built, "PNG", "libpng");
}
uint8_t* png_row_room() { return nullptr; }
void put_png_row(const uint8_t*) {}
void finish_png() {}

} // namespace rastrel

#endif
