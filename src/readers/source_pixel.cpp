#include "readers/source_pixel.h"

#include <array>
#include <cstring>

#include "driver/services.h"
#include "driver/settings.h"
#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/pnm_reader.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

int16_t source_format = FMT_RAW_PBM;

// Two-level values carry the reverse option here; they skip the tone table.
int16_t bilevel(int v) { return static_cast<int16_t>(reverse_output() == 1 ? 255 - v : v); }

} // namespace

void select_source_format(int16_t format) { source_format = format; }

bool source_reads_whole_rows() {
  switch (source_format) {
  case FMT_RAW_PBM:
  case FMT_GIF: return true;
  case FMT_RAW_PGM:
  case FMT_RAW_PPM: return pnm_samples_are_bytes();
  default: return false;
  }
}

namespace {

void sample_gray_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  // Samples may be copied as they stand when the table changes nothing.
  const bool copy_samples = tone_table_is_identity();
  const uint8_t* row = file_row + layout.left;
  if (layout.width == layout.target_width) {
    if (copy_samples)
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

// The eight pixels of one raw PBM byte as output levels, most significant
// bit first, a set bit black (0).
constexpr auto bit_pixels = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int byte = 0; byte < 256; ++byte)
    for (int i = 0; i < 8; ++i) t[static_cast<size_t>(byte)][static_cast<size_t>(i)] = ((byte << i) & 0x80) ? 0 : 255;
  return t;
}();

// Raw PBM rows are packed most significant bit first, a set bit black.
void sample_bit_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest) {
  const uint8_t white = reverse_output() == 1 ? 0 : 255;
  if (layout.width == layout.target_width && layout.left % 8 == 0) {
    // Unscaled and byte-aligned: whole bytes expand to eight pixels at once.
    const uint8_t* bytes = file_row + layout.left / 8;
    const uint8_t flip = white == 255 ? 0 : 255;
    int32_t x = 0;
    for (; x + 8 <= layout.width; x += 8)
      for (int i = 0; i < 8; ++i) dest[x + i] = bit_pixels[bytes[x / 8]][static_cast<size_t>(i)] ^ flip;
    for (int i = 0; x < layout.width; ++x, ++i)
      dest[x] = bit_pixels[bytes[x / 8]][static_cast<size_t>(i)] ^ flip;
    return;
  }
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) {
    int32_t c = layout.left + step.source;
    bool black = (file_row[c >> 3] >> (7 - (c & 7))) & 1;
    dest[x] = black ? static_cast<uint8_t>(255 - white) : white;
  }
}

// GIF rows are decoded a run at a time into a small buffer, and the sampled
// pixels are picked out as their columns go by; a row kept whole at its own
// width is decoded straight into place.
void sample_gif_row(ByteSource& src, const RowLayout& layout, uint8_t* dest) {
  if (layout.left == 0 && layout.right == 0 && layout.width == layout.target_width) {
    if (!decode_gif_pixels(src, dest, layout.width)) end_run(255); // the decoder has written its message
    return;
  }
  constexpr int32_t run_size = 4096;
  static uint8_t run[run_size];
  const int32_t pixels = layout.left + layout.width + layout.right;
  SampleStep step = start_sampling(layout.width, layout.target_width);
  int32_t x = 0;
  for (int32_t start = 0; start < pixels; start += run_size) {
    const int32_t n = pixels - start < run_size ? pixels - start : run_size;
    if (!decode_gif_pixels(src, run, n)) end_run(255); // the decoder has written its message
    // Columns start .. start + n - 1 of the file row are in the run.
    for (; x < layout.target_width && layout.left + step.source < start + n; ++x, next_sample(step))
      dest[x] = run[layout.left + step.source - start];
  }
}

} // namespace

void read_sampled_row(ByteSource& src, const RowLayout& layout, uint8_t* dest) {
  int32_t pixels = layout.left + layout.width + layout.right;
  switch (source_format) {
  case FMT_GIF: sample_gif_row(src, layout, dest); break;
  case FMT_RAW_PBM: sample_bit_row(take_span(src, (pixels + 7) / 8), layout, dest); break;
  case FMT_RAW_PGM: sample_gray_row(take_span(src, pixels), layout, dest); break;
  default: sample_rgb_row(take_span(src, 3 * pixels), layout, dest); break;
  }
}

RgbPixel read_rgb_pixel(ByteSource& src) {
  RgbPixel p = source_format == FMT_PPM ? read_ppm_triple(src) : read_raw_ppm_triple(src);
  const auto& tone = tone_table();
  return {tone[p.r], tone[p.g], tone[p.b]};
}

int16_t read_source_pixel(ByteSource& src) {
  const auto& tone = tone_table();
  switch (source_format) {
  case FMT_PBM: return bilevel(read_pbm_pixel(src));
  case FMT_PGM: return tone[static_cast<size_t>(read_pgm_sample(src))];
  case FMT_RAW_PBM: return bilevel(read_raw_pbm_pixel(src));
  case FMT_RAW_PGM: return tone[static_cast<size_t>(read_raw_pgm_sample(src))];
  case FMT_GIF: {
    int index = decode_gif_pixel(src);
    if (index < 0) end_run(255); // the decoder has written its message
    return static_cast<int16_t>(index);
  }
  case FMT_AA_MONO: return bilevel(read_aa_mono_pixel(src));
  case FMT_AA_COLOR: return static_cast<int16_t>(read_aa_color_pixel(src));
  default: return 0;
  }
}

} // namespace rastrel
