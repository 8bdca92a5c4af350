// SPDX-License-Identifier: MIT
#include "readers/row_sampler.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/byte_order.h"
#include "core/cpu_features.h"
#include "core/services.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The eight pixels of one packed byte as output levels, most significant
// bit first, a set bit black (0) and a clear bit white (255).
constexpr auto bit_pixels = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int byte = 0; byte < 256; ++byte)
    for (int i = 0; i < 8; ++i) t[static_cast<size_t>(byte)][static_cast<size_t>(i)] = ((byte << i) & 0x80) ? 0 : 255;
  return t;
}();

// ---- the column table ----------------------------------------------------
//
// A scaled row is sampled through a table of the source column that each
// target column shows, built once for the run's layout. Where every 16-byte
// chunk of the target row comes from within 16 bytes of the source row
// (enlarging, or reducing a little), each chunk is one byte shuffle of a
// 16-byte window of the source row (SSSE3, where the processor has it);
// the rest of the row, and every row elsewhere, goes pixel by pixel through
// the table.

constexpr int32_t max_columns = 32767; // the widest target row
constexpr int32_t chunk_bytes = 16;
constexpr int32_t max_chunks = (3 * max_rgb_row_pixels + chunk_bytes - 1) / chunk_bytes; // the longest target row in bytes
static_assert(max_chunks * chunk_bytes >= max_columns);

struct ColumnTable {
  int32_t width = 0;        // kept source columns
  int32_t target_width = 0; // target columns; 0 until built
  int32_t pixel_bytes = 0;  // 1, or 3 for triples
  int32_t chunks = 0;       // whole chunks of the target row that shuffle; 0 when they do not all fit
};
ColumnTable table;
uint16_t source_column[max_columns];
// The byte offset in the kept source row of each chunk's window, and the
// place in the window of each of the chunk's bytes.
int32_t chunk_window[max_chunks];
alignas(16) uint8_t chunk_shuffle[max_chunks][chunk_bytes];

#if defined(__x86_64__) || defined(__i386__)
// The first `chunks` chunks of the target row, one shuffle each.
__attribute__((target("ssse3"))) void shuffle_chunks(const uint8_t* row, uint8_t* dest, int32_t chunks) {
  for (int32_t c = 0; c < chunks; ++c) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + chunk_window[c]));
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk_shuffle[c]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + chunk_bytes * c), _mm_shuffle_epi8(window, order));
  }
}
#else
void shuffle_chunks(const uint8_t*, uint8_t*, int32_t) {}
#endif

// The chunks of the target row, when each one's source bytes lie within one
// window that does not reach past the kept row; else none.
int32_t plan_chunks(int32_t pixel_bytes, int32_t width, int32_t target_width) {
  const int32_t row_bytes = pixel_bytes * width;
  const int32_t chunks = pixel_bytes * target_width / chunk_bytes;
  if (row_bytes < chunk_bytes) return 0;
  // The source byte of target byte k. Pixels that repeat a source pixel
  // repeat its bytes, so within a chunk the lowest may come after others.
  auto source_byte = [&](int32_t k) { return pixel_bytes * source_column[k / pixel_bytes] + k % pixel_bytes; };
  for (int32_t c = 0; c < chunks; ++c) {
    int32_t lowest = source_byte(chunk_bytes * c);
    int32_t highest = lowest;
    for (int32_t i = 1; i < chunk_bytes; ++i) {
      const int32_t b = source_byte(chunk_bytes * c + i);
      lowest = b < lowest ? b : lowest;
      highest = b > highest ? b : highest;
    }
    if (highest - lowest >= chunk_bytes) return 0;
    const int32_t window = lowest < row_bytes - chunk_bytes ? lowest : row_bytes - chunk_bytes;
    chunk_window[c] = window;
    for (int32_t i = 0; i < chunk_bytes; ++i)
      chunk_shuffle[c][i] = static_cast<uint8_t>(source_byte(chunk_bytes * c + i) - window);
  }
  return chunks;
}

// The table for this layout, built on first use.
const ColumnTable& column_table(const RowLayout& layout, int32_t pixel_bytes) {
  if (table.width == layout.width && table.target_width == layout.target_width && table.pixel_bytes == pixel_bytes)
    return table;
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step))
    source_column[x] = static_cast<uint16_t>(step.source);
  table = {layout.width, layout.target_width, pixel_bytes, 0};
  if (cpu_has_ssse3()) table.chunks = plan_chunks(pixel_bytes, layout.width, layout.target_width);
  return table;
}

} // namespace

const uint8_t* sample_gray_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const uint8_t* row = file_row + layout.left;
  if (layout.width == layout.target_width) {
    // Samples stand as they are when the table changes nothing.
    if (tone_table_is_identity()) return row;
    tone_samples(row, dest, layout.width);
    return dest;
  }
  const ColumnTable& t = column_table(layout, 1);
  int32_t x = 0;
  if (t.chunks > 0 && tone_table_is_identity()) {
    shuffle_chunks(row, dest, t.chunks);
    x = chunk_bytes * t.chunks;
  }
  for (; x < layout.target_width; ++x) dest[x] = tone[row[source_column[x]]];
  return dest;
}

const uint8_t* sample_rgb_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const bool copy_samples = tone_table_is_identity();
  const uint8_t* row = file_row + 3 * layout.left;
  if (layout.width == layout.target_width) {
    if (copy_samples) return row;
    tone_samples(row, dest, 3 * layout.width);
    return dest;
  }
  const ColumnTable& t = column_table(layout, 3);
  int32_t x = 0;
  if (copy_samples) {
    if (t.chunks > 0) {
      shuffle_chunks(row, dest, t.chunks);
      // The pixel that the last chunk cut is written whole below.
      x = chunk_bytes * t.chunks / 3;
    }
    // Each triple goes as one four-byte store that the next pixel's store
    // overlaps; the last pixel, whose fourth byte lies past the row, goes
    // byte by byte below.
    for (; x + 1 < layout.target_width; ++x) {
      const uint8_t* p = row + 3 * source_column[x];
      store_le32(dest + 3 * x, uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
    }
  }
  for (; x < layout.target_width; ++x) {
    const uint8_t* p = row + 3 * source_column[x];
    dest[3 * x] = tone[p[0]];
    dest[3 * x + 1] = tone[p[1]];
    dest[3 * x + 2] = tone[p[2]];
  }
  return dest;
}

void sample_bit_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest, bool set_bit_white) {
  const uint8_t set_level = bilevel_level(set_bit_white);
  const uint8_t clear_level = bilevel_level(!set_bit_white);
  if (layout.width == layout.target_width && layout.left % 8 == 0) {
    // Unscaled and byte-aligned: whole bytes expand to eight pixels at once.
    const uint8_t* bytes = file_row + layout.left / 8;
    const uint8_t flip = clear_level == 255 ? 0 : 255;
    int32_t x = 0;
    for (; x + 8 <= layout.width; x += 8)
      for (int i = 0; i < 8; ++i) dest[x + i] = bit_pixels[bytes[x / 8]][static_cast<size_t>(i)] ^ flip;
    for (int i = 0; x < layout.width; ++x, ++i) dest[x] = bit_pixels[bytes[x / 8]][static_cast<size_t>(i)] ^ flip;
    return;
  }
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) {
    const int32_t c = layout.left + step.source;
    const bool set = (file_row[c >> 3] >> (7 - (c & 7))) & 1;
    dest[x] = set ? set_level : clear_level;
  }
}

} // namespace rastrel
