#include "readers/row_sampler.h"

#include <array>
#include <cstring>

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

} // namespace

void sample_gray_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const uint8_t* row = file_row + layout.left;
  if (layout.width == layout.target_width) {
    // Samples may be copied as they stand when the table changes nothing.
    if (tone_table_is_identity())
      std::memcpy(dest, row, static_cast<size_t>(layout.width));
    else
      for (int32_t x = 0; x < layout.width; ++x) dest[x] = tone[row[x]];
    return;
  }
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) dest[x] = tone[row[step.source]];
}

void sample_rgb_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const bool copy_samples = tone_table_is_identity();
  const uint8_t* row = file_row + 3 * layout.left;
  if (layout.width == layout.target_width) {
    if (copy_samples)
      std::memcpy(dest, row, static_cast<size_t>(3 * layout.width));
    else
      for (int32_t i = 0; i < 3 * layout.width; ++i) dest[i] = tone[row[i]];
    return;
  }
  SampleStep step = start_sampling(layout.width, layout.target_width);
  int32_t x = 0;
  if (copy_samples) {
    // Each triple goes as one four-byte store that the next pixel's store
    // overlaps; the last pixel, whose fourth byte lies past the row, goes
    // byte by byte below.
    for (; x + 1 < layout.target_width; ++x, next_sample(step)) {
      const uint8_t* p = row + 3 * step.source;
      const uint32_t triple = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      std::memcpy(dest + 3 * x, &triple, 4);
    }
  }
  for (; x < layout.target_width; ++x, next_sample(step)) {
    const uint8_t* p = row + 3 * step.source;
    dest[3 * x] = tone[p[0]];
    dest[3 * x + 1] = tone[p[1]];
    dest[3 * x + 2] = tone[p[2]];
  }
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
