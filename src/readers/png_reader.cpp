// SPDX-License-Identifier: MIT
#include "readers/png_reader.h"

#include "core/messages.h"
#include "core/services.h"

#ifdef RASTREL_HAVE_PNG

#include <cstdlib>
#include <cstring>
#include <png.h>

#include "core/source_palette.h"
#include "readers/pnm_reader.h"
#include "readers/row_sampler.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The decoder's state, one record for the run.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ByteSource* src = nullptr;
  PixelClass pixel_class = CLASS_GRAY;
  bool wide = false;        // two bytes a sample, most significant first
  int32_t channels = 1;     // samples a pixel in a decoded row: 1, or 3 for RGB
  int16_t max_index = 1;    // the largest index an indexed row may hold
  uint8_t* row = nullptr;   // the decoded row (not interlaced)
  uint8_t* reduced = nullptr; // a row of wide samples reduced to bytes
  uint8_t** rows = nullptr; // every decoded row (interlaced)
  int32_t next_row = 0;
};
PngReader reader;

[[noreturn]] void data_error() { fail_with_usage(msg::bad_data); }

// libpng's errors end the run (this never returns to libpng); a failed
// allocation there is the memory message, anything else the data message.
[[noreturn]] void on_png_error(png_structp, png_const_charp text) {
  if (std::strstr(text, "memory") != nullptr) fail_out_of_memory();
  data_error();
}

// libpng's warnings are its own, not the program's: never shown.
void on_png_warning(png_structp, png_const_charp) {}

// Every byte libpng asks for must be there: a file that ends first is the
// data error at the row being decoded.
void read_png_bytes(png_structp, png_bytep data, size_t length) {
  while (length > 0) {
    const int32_t n = length < (1u << 30) ? static_cast<int32_t>(length) : (1 << 30);
    if (read_source_block(*reader.src, data, n) != n) data_error();
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// 16-bit samples are reduced as those of a PNM of maxval 65535.
constexpr WideScale png_wide_scale = wide_scale_for(65535);

// The palette: its entries into the source palette, the rest black; maxval
// the least 2^k - 1 (k >= 1) that covers them.
void take_palette(ImageDesc& desc) {
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(reader.png, reader.info, &colours, &count) == 0 || count < 1) data_error();
  RgbPixel* palette = source_palette();
  for (int i = 0; i < count && i < 256; ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
  int16_t maxval = 1;
  while (maxval + 1 < count) maxval = static_cast<int16_t>(2 * maxval + 1);
  desc.maxval = maxval;
  reader.max_index = maxval;
}

} // namespace

void read_png_header(ByteSource& src, ImageDesc& desc) {
  reader.src = &src;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (reader.png == nullptr) fail_out_of_memory();
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) fail_out_of_memory();
  png_structp png = reader.png;
  png_set_read_fn(png, nullptr, read_png_bytes);
  png_set_sig_bytes(png, 8);
  // Every chunk but those that make the pixels is skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_user_limits(png, INT16_MAX, INT16_MAX);
  png_read_info(png, reader.info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, reader.info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
  if (width < 1 || width > INT16_MAX || height < 1 || height > INT16_MAX) data_error();
  desc.width = static_cast<int16_t>(width);
  desc.height = static_cast<int16_t>(height);

  if (depth < 8) png_set_packing(png); // one byte a sample, unscaled
  if ((colour_type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  reader.wide = depth == 16;
  reader.channels = (colour_type & PNG_COLOR_MASK_COLOR) != 0 && colour_type != PNG_COLOR_TYPE_PALETTE ? 3 : 1;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    reader.pixel_class = CLASS_INDEXED;
    take_palette(desc);
  } else if (reader.channels == 3) {
    reader.pixel_class = CLASS_RGB;
    desc.maxval = 255;
  } else if (depth == 1) {
    reader.pixel_class = CLASS_BILEVEL;
    desc.maxval = 1;
  } else {
    reader.pixel_class = CLASS_GRAY;
    desc.maxval = static_cast<int16_t>(depth >= 8 ? 255 : (1 << depth) - 1);
  }
  desc.pixel_class = reader.pixel_class;

  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  if (interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, reader.info);
  const size_t row_bytes = png_get_rowbytes(png, reader.info);
  if (reader.wide) reader.reduced = static_cast<uint8_t*>(checked_large_block(row_bytes / 2));
  if (!interlaced) {
    reader.row = static_cast<uint8_t*>(checked_large_block(row_bytes));
    return;
  }
  // The passes fill the rows of the whole image in turn: every row is held,
  // as libpng gives it (after the transformations above).
  const int64_t rows = desc.height;
  check_held_image("PNG", rows * static_cast<int64_t>(row_bytes + sizeof(uint8_t*)));
  reader.rows = static_cast<uint8_t**>(checked_large_block(static_cast<size_t>(rows) * sizeof(uint8_t*)));
  uint8_t* image = static_cast<uint8_t*>(checked_large_block(static_cast<size_t>(rows) * row_bytes));
  for (int64_t y = 0; y < rows; ++y) reader.rows[y] = image + static_cast<size_t>(y) * row_bytes;
  png_read_image(png, reader.rows);
}

const uint8_t* read_png_row(const RowLayout& layout, uint8_t* dest) {
  const uint8_t* row = reader.row;
  if (reader.rows != nullptr)
    row = reader.rows[reader.next_row++];
  else
    png_read_row(reader.png, reader.row, nullptr);
  const int32_t pixels = layout.left + layout.width + layout.right;
  if (reader.wide) {
    reduce_wide_samples(row, pixels * reader.channels, png_wide_scale, reader.reduced);
    row = reader.reduced;
  }
  switch (reader.pixel_class) {
  case CLASS_GRAY: return sample_gray_row(row, layout, dest);
  case CLASS_RGB: return sample_rgb_row(row, layout, dest);
  case CLASS_BILEVEL: {
    const uint8_t* p = row;
    sample_pixels(layout, dest, [&] { return bilevel_level(*p++ != 0); });
    return dest;
  }
  case CLASS_INDEXED: {
    // An index past the (padded) colour table is a broken file.
    for (int32_t x = 0; x < pixels; ++x)
      if (row[x] > reader.max_index) data_error();
    const uint8_t* p = row;
    sample_pixels(layout, dest, [&] { return *p++; });
    return dest;
  }
  }
  return dest;
}

} // namespace rastrel

#else // built without libpng

namespace rastrel {

void read_png_header(ByteSource&, ImageDesc&) { fail_with_usage(msg::format_not_built, "PNG", "libpng"); }

const uint8_t* read_png_row(const RowLayout&, uint8_t* dest) { return dest; }

} // namespace rastrel

#endif
