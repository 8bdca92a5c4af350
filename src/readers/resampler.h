// SPDX-License-Identifier: MIT
// Filtered resampling: box (area average), triangle and Lanczos-3, in one
// pass over the source. Each source row is read whole (the kept part, as
// read_source_row gives it at the source width), reduced or enlarged to the
// target width, and added into the target rows it contributes to; a target
// row is handed out as soon as its last source row has been added. Memory is
// a few rows of the target width whatever the ratio.
//
// Weights are made once per run for every target column and every target
// row, in fixed point with a unit of filter_unit, and sum exactly to it. The
// averaged values run from 0 to full_value in stored values (a stored level
// enters as 128 times itself, so that the means of blocks of up to 128
// pixels are exact), and from 0 to linear_full_scale in linear light.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"
#include "readers/source_rows.h"

namespace rastrel {

// The codes of the -filter= names, in the order they are listed.
enum ResampleFilter : int16_t {
  FILTER_NEAREST = 0, // the row sampler's nearest-neighbour mapping (default)
  FILTER_BOX = 1,
  FILTER_TRIANGLE = 2,
  FILTER_LANCZOS3 = 3,
};

// One weight a unit of 2^14.
inline constexpr int32_t filter_unit = 1 << 14;

// The value of full white: 255 x 128.
inline constexpr int32_t full_value = 255 * 128;

// The source pixels that one target index averages: `count` consecutive
// source indices from `first`, with `count` weights that sum to filter_unit,
// followed by zeros up to a multiple of filter_tap_block.
struct FilterTaps {
  int32_t first = 0;
  int32_t count = 0;
  const int16_t* weights = nullptr;
};

inline constexpr int32_t filter_tap_block = 16;
inline constexpr int32_t padded_taps(int32_t count) {
  return (count + filter_tap_block - 1) / filter_tap_block * filter_tap_block;
}

// The weights of one axis: `taps(i)` for each target index i.
class AxisWeights {
public:
  AxisWeights() = default;
  AxisWeights(const AxisWeights&) = delete;
  AxisWeights& operator=(const AxisWeights&) = delete;
  ~AxisWeights() { release(); }
  // Builds the weights of `filter` (not FILTER_NEAREST) for an axis of
  // `source_size` kept pixels shown as `target_size`; both 1..32767.
  void build(ResampleFilter filter, int32_t source_size, int32_t target_size);
  FilterTaps taps(int32_t i) const { return {first_[i], count_[i], weights_ + offset_[i]}; }
  int32_t size() const { return size_; }
  // The most taps of any target index.
  int32_t widest() const { return widest_; }

private:
  void release();
  int32_t size_ = 0;
  int32_t widest_ = 0;
  int32_t* first_ = nullptr;
  int32_t* count_ = nullptr;
  int32_t* offset_ = nullptr;
  int16_t* weights_ = nullptr;
};

// What a filtered source shows: gray for two-level and gray sources and for
// an indexed source whose toned colours are all gray, else RGB; never
// indexed. Needs the tone table and, for an indexed source, its palette.
PixelClass filtered_pixel_class(const ImageDesc& source);

// Readies a run: `source` as open_source found it, `layout` with the kept
// width and the target width, `kept_height` source rows below the trimmed
// top, `target_height` target rows. Samples wider than a byte are toned
// from their own values by wide_tone_values (on the scale of the average).
// With `linear`, the values averaged are the samples in linear light
// (linear_of of each toned level, or wide_tone_values in linear light), and
// each result goes back to a stored level by encode_linear.
void start_resampling(ResampleFilter filter, const ImageDesc& source, const RowLayout& layout, int32_t kept_height,
                      int32_t target_height, bool linear);

// The next target row, from the top: reads the source rows it needs (the
// first row below the trimmed top comes next in `src`) and fills `dest` with
// one byte a pixel for a gray result, three for RGB. Gives `dest`.
const uint8_t* next_filtered_row(const OpenedSource& src, uint8_t* dest);

// In linear light, the row that next_filtered_row made last, before its
// encoding: one value a pixel or three, 0..linear_full_scale, valid until
// the next row is made. nullptr when the run is not in linear light.
const int32_t* filtered_linear_row();

} // namespace rastrel
