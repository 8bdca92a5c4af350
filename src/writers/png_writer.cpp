// SPDX-License-Identifier: MIT
#include "writers/png_writer.h"

#include "core/messages.h"
#include "core/services.h"

#ifdef RASTREL_HAVE_PNG

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <zlib.h>

#include "core/byte_sink.h"
#include "core/source_palette.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The row filters, as the bits of a set, in the order they are tried.
enum FilterBit : unsigned {
  FILTER_BIT_NONE = 1,
  FILTER_BIT_SUB = 2,
  FILTER_BIT_UP = 4,
  FILTER_BIT_AVERAGE = 8,
  FILTER_BIT_PAETH = 16,
};

// The compressed data go out in IDAT chunks of this many bytes, the last
// one shorter.
constexpr uInt chunk_data_bytes = 8192;

// The encoder's state, one record for the run.
struct PngWriter {
  z_stream zs{};
  bool compressing = false; // between the first row and the end of the data
  bool ended = false;       // the data ended, or cut short
  bool first_chunk = true;  // no IDAT chunk written yet
  int32_t width = 0;
  int32_t height = 0;
  int32_t rows = 0;      // rows handed to the compressor
  int depth = 0;         // bits a sample
  size_t row_bytes = 0;  // bytes of a row, without its filter byte
  size_t pixel_step = 1; // bytes of a whole pixel, at least 1: the filters' left neighbour
  unsigned filters = FILTER_BIT_NONE;
  int strategy = Z_DEFAULT_STRATEGY;
  int window_bits = 15;
  uint64_t data_size = 0; // the image data before compression, for the window size
  bool two_level = false;  // 1-bit rows of two-level values, not indices
  uint8_t* room = nullptr; // the caller's row
  // The row as given and the one above it, each after a filter byte of
  // 0; and two rows of filtered bytes, the best so far and the one tried.
  uint8_t* raw = nullptr;
  uint8_t* above = nullptr;
  uint8_t* best = nullptr;
  uint8_t* trial = nullptr;
  uint8_t chunk[chunk_data_bytes] = {};
};
PngWriter writer;

void put_be32(uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
  put_bytes(bytes, 4);
}

// One chunk: its length, its type, its data and the CRC of type and data.
void put_chunk(const char* type, const uint8_t* data, uInt length) {
  put_be32(length);
  const uint8_t* type_bytes = reinterpret_cast<const uint8_t*>(type);
  put_bytes(type_bytes, 4);
  uLong crc = crc32(0L, type_bytes, 4);
  if (length > 0) {
    put_bytes(data, static_cast<int32_t>(length));
    crc = crc32(crc, data, length);
  }
  put_be32(static_cast<uint32_t>(crc));
}

// The zlib header of a small image names the least window that covers
// its data (a decoder may then keep less); its check bits follow it.
void fit_zlib_header(uint8_t* data) {
  if (writer.data_size > 16384) return;
  unsigned cmf = data[0];
  if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half_window = 1u << (info + 7);
  if (writer.data_size > half_window) return;
  do {
    half_window >>= 1;
    --info;
  } while (info > 0 && writer.data_size <= half_window);
  cmf = (cmf & 0x0F) | info << 4;
  data[0] = static_cast<uint8_t>(cmf);
  unsigned flags = data[1] & 0xE0u;
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  data[1] = static_cast<uint8_t>(flags);
}

// The compressed bytes gathered so far as an IDAT chunk.
void put_data_chunk() {
  const uInt length = chunk_data_bytes - writer.zs.avail_out;
  if (writer.first_chunk && length >= 2) fit_zlib_header(writer.chunk);
  if (length > 0) put_chunk("IDAT", writer.chunk, length);
  writer.first_chunk = false;
  writer.zs.next_out = writer.chunk;
  writer.zs.avail_out = chunk_data_bytes;
}

void start_compressing() {
  writer.zs.zalloc = Z_NULL;
  writer.zs.zfree = Z_NULL;
  writer.zs.opaque = Z_NULL;
  const int status = deflateInit2(&writer.zs, 5, Z_DEFLATED, writer.window_bits, 8, writer.strategy);
  if (status == Z_MEM_ERROR) fail_out_of_memory();
  if (status != Z_OK) fail(msg::output_failed, 1);
  writer.zs.next_out = writer.chunk;
  writer.zs.avail_out = chunk_data_bytes;
  writer.compressing = true;
}

// Hands `length` bytes to the compressor with `flush`, writing a chunk
// each time one fills; with Z_SYNC_FLUSH or Z_FINISH until the compressor
// has given everything out, the rest left in the chunk being gathered.
void compress(const uint8_t* data, size_t length, int flush) {
  if (!writer.compressing) start_compressing();
  writer.zs.next_in = const_cast<Bytef*>(data);
  writer.zs.avail_in = static_cast<uInt>(length);
  for (;;) {
    const int status = deflate(&writer.zs, flush);
    // Nothing more to give out after a sync flush that filled the chunk.
    if (status == Z_BUF_ERROR && flush == Z_SYNC_FLUSH) return;
    if (status != Z_OK && status != Z_STREAM_END) fail(msg::output_failed, 1);
    if (writer.zs.avail_out == 0) {
      put_data_chunk();
      if (status == Z_OK && flush != Z_NO_FLUSH) continue;
    }
    if (status == Z_STREAM_END) return;
    if (writer.zs.avail_in == 0 && flush != Z_FINISH) return;
    if (flush == Z_FINISH) fail(msg::output_failed, 1); // room left, yet not ended: cannot be
  }
}

// A filtered byte's weight in the choice of filter: its magnitude taken as
// signed.
inline uint32_t cost(uint8_t v) { return static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<int8_t>(v)))); }

// Filters `row` (n bytes) into out + 1, after the filter's type byte, and
// returns the sum of the costs of its bytes; it may stop once that sum has
// reached `bound`, the row being no better than one already tried. The
// first `bpp` bytes, which have no left neighbour, take first(i) as their
// prediction, the others rest(i). The sum is checked a block at a time, so
// that the block loops run as vector code.
template <typename First, typename Rest>
size_t filter_with(uint8_t type, const uint8_t* row, size_t n, size_t bpp, uint8_t* out, size_t bound, First first,
                   Rest rest) {
  constexpr size_t block = 64;
  out[0] = type;
  ++out;
  size_t sum = 0;
  size_t i = 0;
  for (; i < bpp && i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(row[i] - first(i));
    out[i] = v;
    sum += cost(v);
  }
  while (i < n) {
    const size_t end = n - i < block ? n : i + block;
    uint32_t part = 0;
    for (; i < end; ++i) {
      const uint8_t v = static_cast<uint8_t>(row[i] - rest(i));
      out[i] = v;
      part += cost(v);
    }
    sum += part;
    if (sum >= bound) break;
  }
  return sum;
}

// The filters of a row, each tried in the set's order on the row in `raw`
// against the row above: the one whose bytes have the least sum of costs
// (the first of equals) is kept. Returns the filtered row, filter byte
// first.
const uint8_t* filter_row() {
  if (writer.filters == FILTER_BIT_NONE) return writer.raw;
  const size_t n = writer.row_bytes;
  const size_t bpp = writer.pixel_step;
  const uint8_t* row = writer.raw + 1;
  const uint8_t* up = writer.above + 1;
  const uint8_t* chosen = writer.raw;
  size_t least = SIZE_MAX;
  if ((writer.filters & FILTER_BIT_NONE) != 0) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += cost(row[i]);
    least = sum;
  }
  // Keeps the row just filtered into `trial` when it is better.
  const auto keep_if_better = [&](size_t sum) {
    if (sum >= least) return;
    least = sum;
    chosen = writer.trial;
    std::swap(writer.trial, writer.best);
  };
  if ((writer.filters & FILTER_BIT_SUB) != 0)
    keep_if_better(filter_with(
        1, row, n, bpp, writer.trial, least, [](size_t) { return 0; }, [&](size_t i) { return row[i - bpp]; }));
  if ((writer.filters & FILTER_BIT_UP) != 0)
    keep_if_better(filter_with(
        2, row, n, bpp, writer.trial, least, [&](size_t i) { return up[i]; }, [&](size_t i) { return up[i]; }));
  if ((writer.filters & FILTER_BIT_AVERAGE) != 0)
    keep_if_better(filter_with(
        3, row, n, bpp, writer.trial, least, [&](size_t i) { return up[i] / 2; },
        [&](size_t i) { return (row[i - bpp] + up[i]) / 2; }));
  if ((writer.filters & FILTER_BIT_PAETH) != 0)
    // Without a left neighbour the prediction is the byte above.
    keep_if_better(filter_with(
        4, row, n, bpp, writer.trial, least, [&](size_t i) { return up[i]; },
        [&](size_t i) {
          const int a = row[i - bpp];
          const int b = up[i];
          const int c = up[i - bpp];
          const int pa = std::abs(b - c);
          const int pb = std::abs(a - c);
          const int pc = std::abs(a + b - 2 * c);
          return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }));
  return chosen;
}

// The least bit depth whose indices reach `entries` colours.
int index_depth(int entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// The signature and the header chunk of an image of `colour_type` and
// `depth`, and the encoder's settings for it. zlib level 5 and, for the
// 8-bit gray and RGB rows, every filter, chosen row by row (without the
// ones that have nothing to work on in a single row or column), compressed
// with the strategy made for filtered data; palette and 1-bit rows are not
// filtered. On the benchmark pictures this writes within 5 % of
// pnmtopng's size (level 6, every filter) in about half its time; level 4
// or a fixed filter is faster still but more than 10 % larger on some of
// them (see the README).
void start_png(int32_t width, int32_t height, int colour_type, int depth, int32_t pixel_bytes) {
  writer.width = width;
  writer.height = height;
  writer.depth = depth;
  const int channels = colour_type == 2 ? 3 : 1;
  writer.row_bytes = (static_cast<size_t>(width) * static_cast<size_t>(channels * depth) + 7) / 8;
  writer.pixel_step = static_cast<size_t>(channels * depth + 7) / 8;
  writer.room = static_cast<uint8_t*>(checked_large_block(static_cast<size_t>(pixel_bytes) * static_cast<size_t>(width) + 1));
  writer.raw = static_cast<uint8_t*>(checked_large_block(writer.row_bytes + 1));
  writer.raw[0] = 0;
  if (colour_type != 3 && depth == 8) {
    unsigned filters = FILTER_BIT_NONE | FILTER_BIT_SUB | FILTER_BIT_UP | FILTER_BIT_AVERAGE | FILTER_BIT_PAETH;
    if (height == 1) filters &= ~(FILTER_BIT_UP | FILTER_BIT_AVERAGE | FILTER_BIT_PAETH);
    if (width == 1) filters &= ~(FILTER_BIT_SUB | FILTER_BIT_AVERAGE | FILTER_BIT_PAETH);
    writer.filters = filters;
    if (filters != FILTER_BIT_NONE) {
      writer.strategy = Z_FILTERED;
      writer.above = static_cast<uint8_t*>(checked_large_block(writer.row_bytes + 1));
      std::memset(writer.above, 0, writer.row_bytes + 1);
      writer.best = static_cast<uint8_t*>(checked_large_block(writer.row_bytes + 1));
      writer.trial = static_cast<uint8_t*>(checked_large_block(writer.row_bytes + 1));
    }
  }
  // A window no larger than the data need (with the compressor's
  // look-ahead of 262 bytes), at least 512 bytes.
  writer.data_size =
      writer.row_bytes < 32768 && height < 32768 ? (writer.row_bytes + 1) * static_cast<uint64_t>(height) : 0xFFFFFFFFu;
  if (writer.data_size <= 16384) {
    unsigned half_window = 1u << (writer.window_bits - 1);
    while (writer.data_size + 262 <= half_window) {
      half_window >>= 1;
      --writer.window_bits;
    }
    if (writer.window_bits < 9) writer.window_bits = 9;
  }

  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_bytes(signature, 8);
  uint8_t header[13];
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const uint8_t fields[13] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(w),       static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                              static_cast<uint8_t>(h >> 8),  static_cast<uint8_t>(h),       static_cast<uint8_t>(depth),
                              static_cast<uint8_t>(colour_type), 0, 0, 0};
  std::memcpy(header, fields, sizeof header);
  put_chunk("IHDR", header, sizeof header);
}

} // namespace

void begin_indexed_png(int32_t width, int32_t height, const RgbPixel* table, int entries) {
  if (entries > 256) entries = 256;
  start_png(width, height, 3, index_depth(entries), 1);
  uint8_t colours[3 * 256];
  for (int i = 0; i < entries; ++i) {
    colours[3 * i] = table[i].r;
    colours[3 * i + 1] = table[i].g;
    colours[3 * i + 2] = table[i].b;
  }
  put_chunk("PLTE", colours, static_cast<uInt>(3 * entries));
}

void begin_png(const ImageDesc& source, ImageDesc& target, const Palette* palette) {
  const int32_t width = target.width;
  const int32_t height = target.height;
  switch (target.format) {
  case FMT_PNG:
    if (palette != nullptr) {
      target.pixel_class = CLASS_INDEXED;
      target.maxval = static_cast<int16_t>(palette->count - 1);
      begin_indexed_png(width, height, palette->colors.data(), palette->count);
      return;
    }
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
    start_png(width, height, 2, 8, 3);
    break;
  case FMT_PNG_GRAY:
    target.pixel_class = CLASS_GRAY;
    target.maxval = 255;
    start_png(width, height, 0, 8, 1);
    break;
  default: // FMT_PNG_MONO: never anything else here
    target.pixel_class = CLASS_BILEVEL;
    target.maxval = 1;
    start_png(width, height, 0, 1, 1);
    writer.two_level = true;
    break;
  }
}

uint8_t* png_row_room() { return writer.room; }

void put_png_row(const uint8_t* row) {
  const int32_t width = writer.width;
  uint8_t* packed = writer.raw + 1;
  if (writer.depth == 8) {
    std::memcpy(packed, row, writer.row_bytes);
  } else {
    // 8 / depth pixels a byte, the first in the most significant bits: a
    // two-level value (below 128 black) as a bit that is set for white, or
    // an index.
    const int depth = writer.depth;
    const int32_t per_byte = 8 / depth;
    for (int32_t x0 = 0; x0 < width; x0 += per_byte) {
      unsigned byte = 0;
      for (int32_t i = 0; i < per_byte; ++i) {
        unsigned v = 0;
        if (x0 + i < width) v = writer.two_level ? (row[x0 + i] >= 128 ? 1u : 0u) : row[x0 + i];
        byte = byte << depth | v;
      }
      packed[x0 / per_byte] = static_cast<uint8_t>(byte);
    }
  }
  compress(filter_row(), writer.row_bytes + 1, Z_NO_FLUSH);
  if (writer.above != nullptr) std::swap(writer.raw, writer.above);
  if (++writer.rows < writer.height) return;
  compress(nullptr, 0, Z_FINISH);
  put_data_chunk();
  writer.ended = true;
  deflateEnd(&writer.zs);
}

void finish_png() { put_chunk("IEND", nullptr, 0); }

void cut_png_short() {
  if (writer.ended || writer.rows == 0) return;
  writer.ended = true;
  compress(nullptr, 0, Z_SYNC_FLUSH);
  put_data_chunk();
}

} // namespace rastrel

#else // built without libpng

namespace rastrel {

void begin_png(const ImageDesc&, ImageDesc&, const Palette*) { fail_with_usage(msg::format_not_built, "PNG", "libpng"); }
void begin_indexed_png(int32_t, int32_t, const RgbPixel*, int) {
  fail_with_usage(msg::format_not_built, "PNG", "libpng");
}
uint8_t* png_row_room() { return nullptr; }
void put_png_row(const uint8_t*) {}
void finish_png() {}
void cut_png_short() {}

} // namespace rastrel

#endif
