// SPDX-License-Identifier: MIT
#include "readers/resampler.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/cpu_features.h"
#include "core/services.h"
#include "readers/pnm_reader.h"
#include "readers/source_rows.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// ---- the kernels -----------------------------------------------------------
//
// Distances from a target pixel's centre are fixed point with 16 fraction
// bits, in source pixels divided by the reduction ratio (widened support),
// or in source pixels when enlarging. A kernel value is fixed point with 16
// fraction bits too (1.0 is 65536).

constexpr int32_t distance_one = 1 << 16;

// a / b rounded toward minus infinity, for b > 0.
constexpr int64_t floor_div_64(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// sin(pi x) by its series after reduction to |x| <= 1/2, in double, at
// compile time only: every step is one IEEE operation, which both compilers
// fold exactly, so the table below is the same in every build.
constexpr double sin_pi(double x) {
  const double pi = 3.14159265358979323846;
  double n = 0;
  while (x - n > 0.5) n += 1;
  double r = (x - n) * pi;
  double term = r;
  double sum = r;
  for (int k = 1; k < 14; ++k) {
    term = -term * r * r / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  const int whole = static_cast<int>(n);
  return (whole % 2 == 0) ? sum : -sum;
}

// Lanczos-3 at t = k / 1024 for k = 0 .. 3072, and a zero past the end for
// the interpolation: sinc(t) sinc(t / 3) times 65536, rounded to nearest.
constexpr int32_t lanczos_steps = 1024;
constexpr auto lanczos_table = [] {
  std::array<int32_t, 3 * lanczos_steps + 2> t{};
  t[0] = distance_one;
  const double pi = 3.14159265358979323846;
  for (int k = 1; k <= 3 * lanczos_steps; ++k) {
    const double x = static_cast<double>(k) / lanczos_steps;
    const double v = 3.0 * sin_pi(x) * sin_pi(x / 3.0) / (pi * pi * x * x);
    const double scaled = v * distance_one;
    t[static_cast<size_t>(k)] = static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  }
  t[3 * lanczos_steps] = 0; // sin(3 pi) exactly
  return t;
}();
static_assert(lanczos_table[lanczos_steps] == 0 && lanczos_table[2 * lanczos_steps] == 0);

// Lanczos-3 at a distance 0 .. 3 * distance_one: the table interpolated
// linearly, the fraction truncated toward minus infinity.
int32_t lanczos_at(int64_t d) {
  const int64_t step = distance_one / lanczos_steps; // 64
  const auto i = static_cast<size_t>(d / step);
  const int64_t frac = d % step;
  const int64_t a = lanczos_table[i];
  const int64_t b = lanczos_table[i + 1];
  return static_cast<int32_t>(a + floor_div_64((b - a) * frac, step));
}

// A block of `bytes` that the filter needs, which may be larger than one of
// the run's checked blocks (a row of 64-bit sums); the memory message when
// it cannot be had.
void* filter_block(int64_t bytes) {
  void* p = std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1));
  if (p == nullptr) fail_out_of_memory();
  return p;
}

// The source indices lo .. hi (inclusive) that target index i of the axis
// draws on, before clipping to the axis.
struct TapRange {
  int64_t lo;
  int64_t hi;
};

int64_t kernel_support(ResampleFilter filter) { return filter == FILTER_LANCZOS3 ? 3 : 1; }

// Box reduction covers [i s / t, (i + 1) s / t); box enlargement (and equal
// sizes) is the nearest-neighbour mapping; the other kernels reach every
// source pixel whose distance is below the support.
TapRange tap_range(ResampleFilter filter, int64_t i, int64_t s, int64_t t) {
  if (filter == FILTER_BOX) {
    if (t >= s) {
      const int64_t k = sample_index(static_cast<int32_t>(i), static_cast<int32_t>(s), static_cast<int32_t>(t));
      return {k, k};
    }
    return {i * s / t, ((i + 1) * s + t - 1) / t - 1};
  }
  // The distance of source pixel k is N / D with N = 2 k t - A.
  const int64_t a = (2 * i + 1) * s - t;
  const int64_t reach = kernel_support(filter) * 2 * (s > t ? s : t);
  return {floor_div_64(a - reach, 2 * t) + 1, -floor_div_64(-(a + reach), 2 * t) - 1};
}

// The weight of source pixel k before normalisation.
int64_t raw_weight(ResampleFilter filter, int64_t k, int64_t i, int64_t s, int64_t t) {
  if (filter == FILTER_BOX) {
    if (t >= s) return 1;
    const int64_t from = i * s > k * t ? i * s : k * t;
    const int64_t to = (i + 1) * s < (k + 1) * t ? (i + 1) * s : (k + 1) * t;
    return to > from ? to - from : 0;
  }
  const int64_t n_signed = 2 * k * t - ((2 * i + 1) * s - t);
  const int64_t n = n_signed < 0 ? -n_signed : n_signed;
  const int64_t den = 2 * (s > t ? s : t);
  // The distance in 1/65536, rounded half up.
  const int64_t d = (n * 2 * distance_one + den) / (2 * den);
  if (filter == FILTER_TRIANGLE) return d < distance_one ? distance_one - d : 0;
  return d < 3 * distance_one ? lanczos_at(d) : 0;
}

} // namespace

void AxisWeights::release() {
  std::free(first_);
  std::free(count_);
  std::free(offset_);
  std::free(weights_);
  first_ = count_ = offset_ = nullptr;
  weights_ = nullptr;
}

void AxisWeights::build(ResampleFilter filter, int32_t source_size, int32_t target_size) {
  release();
  const int64_t s = source_size;
  const int64_t t = target_size;
  size_ = target_size;
  first_ = static_cast<int32_t*>(filter_block(4 * t));
  count_ = static_cast<int32_t*>(filter_block(4 * t));
  offset_ = static_cast<int32_t*>(filter_block(4 * t));
  int64_t total = 0;
  widest_ = 0;
  for (int64_t i = 0; i < t; ++i) {
    TapRange r = tap_range(filter, i, s, t);
    if (r.lo < 0) r.lo = 0;
    if (r.hi > s - 1) r.hi = s - 1;
    const auto count = static_cast<int32_t>(r.hi - r.lo + 1);
    first_[i] = static_cast<int32_t>(r.lo);
    count_[i] = count;
    offset_[i] = static_cast<int32_t>(total);
    total += padded_taps(count);
    if (count > widest_) widest_ = count;
  }
  weights_ = static_cast<int16_t*>(filter_block(2 * total));
  std::memset(weights_, 0, static_cast<size_t>(2 * total));
  auto* raw = static_cast<int64_t*>(filter_block(8 * int64_t{widest_}));
  for (int64_t i = 0; i < t; ++i) {
    const int32_t count = count_[i];
    int16_t* w = weights_ + offset_[i];
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += raw[k] = raw_weight(filter, first_[i] + k, i, s, t);
    // Cumulative rounding: weight k is the rounded running total after it
    // less the rounded running total before it, so the weights sum to the
    // unit exactly and each is within one unit step of its exact value.
    int64_t running = 0;
    int64_t before = 0;
    int64_t magnitude = 0;
    for (int32_t k = 0; sum > 0 && k < count; ++k) {
      running += raw[k];
      const int64_t after = floor_div_64(2 * running * filter_unit + sum, 2 * sum);
      const int64_t weight = after - before;
      // Stored as 16 bits only within the bound checked below.
      w[k] = static_cast<int16_t>(weight > -32768 && weight < 32768 ? weight : 0);
      magnitude += weight < 0 ? -weight : weight;
      before = after;
    }
    if (sum <= 0 || magnitude >= 2 * filter_unit) {
      // No positive total to normalise by, or weights whose magnitudes add
      // up to two units or more (neither is met by these kernels; the sums
      // of the passes are sized by that bound): the source pixel nearest
      // the centre alone.
      const int64_t nearest = ((2 * i + 1) * s) / (2 * t);
      for (int32_t k = 0; k < count; ++k) w[k] = first_[i] + k == nearest ? int16_t{filter_unit} : int16_t{0};
    }
  }
  std::free(raw);
}

namespace {

// ---- the run ---------------------------------------------------------------

struct Resampler {
  ImageFormat format = FMT_RAW_PBM;
  RowLayout read_layout;   // the kept width, read at that width
  int32_t channels = 1;    // 1 (gray) or 3 (RGB)
  int32_t pixel_bytes = 1; // bytes a pixel in a read row: 3 for RGB, else 1
  int32_t target_width = 0;
  int32_t target_height = 0;
  AxisWeights columns;
  AxisWeights rows;
  // The scale of the averaged values, full_value in stored values and
  // linear_full_scale in linear light, and the centre that every value is
  // taken less of while it is averaged (0, or 32768 in linear light, so that
  // the sums of 16-bit values keep within 32 bits). The weights sum to the
  // unit, so the centre comes back whole at the end.
  int32_t full = full_value;
  int32_t center = 0;
  bool linear = false; // averaged in linear light
  // The value of each byte of a read row, by channel, less the centre: the
  // level times 128, its linear light, or, for an indexed source, the toned
  // palette colour so.
  int32_t values[3][256] = {};
  uint8_t* file_row = nullptr;
  // A PNM source of samples wider than a byte: its rows are read as the
  // samples themselves (clamped to the maxval) and each takes its value from
  // wide_values, one entry a sample 0..wide_maxval.
  bool wide = false;
  int32_t wide_maxval = 0;
  uint16_t* wide_values = nullptr;
  uint16_t* wide_row = nullptr;
  // In linear light, the last target row's values, 0..linear_full_scale.
  int32_t* linear_row = nullptr;
  // Where columns have many taps: the read row's values one plane a
  // channel, each with zeros past its end for the padded taps.
  bool planar = false;
  // Every value is 128 times its byte (no palette).
  bool stored = false;
  int16_t* planes[3] = {};
  // A source row at the target width: the value of each column, its
  // weights applied to its taps, rounded.
  int32_t* across = nullptr;
  // Reducing (target rows no more than source rows): sums of target rows,
  // one ring slot a target row that is open. Enlarging: the last source
  // rows at the target width, one ring slot a source row.
  bool adds_into_targets = true;
  int32_t* ring = nullptr;
  int32_t ring_rows = 1;
  int32_t rows_read = 0;
  int32_t next_target = 0;
};
Resampler run;

int32_t* ring_slot(int32_t index) {
  return run.ring + static_cast<int64_t>(index % run.ring_rows) * run.target_width * run.channels;
}

// The sum of a column in units of filter_unit as a value, rounded half up.
// Every value lies within 32768 of zero (stored values 0..32640, linear ones
// less the centre) and the weights' magnitudes add up to less than two
// units (at most 32767), so the sum stays below 2^30 in magnitude and the
// value within 65534.
inline int32_t column_value(int32_t sum) { return (sum + filter_unit / 2) >> 14; }

// The source row at the target width: out[x * channels + c] is the value of
// column x, its weights applied to its taps, `Step` samples a pixel;
// value(p, c) is the value of component c of the pixel at p, and each sum is
// multiplied by `Scale` before it is rounded.
template <int Channels, int Step, int Scale, typename Sample, typename Value>
[[gnu::always_inline]] inline void weigh_across(const Sample* row, int32_t* out, Value value) {
  const int32_t width = run.target_width;
  for (int32_t x = 0; x < width; ++x) {
    const FilterTaps taps = run.columns.taps(x);
    const Sample* p = row + Step * taps.first;
    int32_t sum[Channels] = {};
    for (int32_t k = 0; k < taps.count; ++k, p += Step)
      for (int c = 0; c < Channels; ++c) sum[c] += taps.weights[k] * value(p, c);
    for (int c = 0; c < Channels; ++c) out[Channels * x + c] = column_value(Scale * sum[c]);
  }
}

// From bytes. Where every value is 128 times its byte (stored levels), the
// bytes are weighed as they are and the sum multiplied by 128 after: the
// same sum.
template <int Channels, int PixelBytes, bool Stored> void reduce_across(const uint8_t* row, int32_t* out) {
  weigh_across<Channels, PixelBytes, Stored ? 128 : 1>(row, out, [](const uint8_t* p, int c) {
    return Stored ? int32_t{p[c]} : int32_t{run.values[c][p[PixelBytes == 1 ? 0 : c]]};
  });
}

// The value of a wide sample, less the centre.
inline int32_t wide_value(uint16_t sample) { return int32_t{run.wide_values[sample]} - run.center; }

// From wide samples, `Channels` a pixel.
template <int Channels> void reduce_wide_across(const uint16_t* row, int32_t* out) {
  weigh_across<Channels, Channels, 1>(row, out, [](const uint16_t* p, int c) { return wide_value(p[c]); });
}

// The planar form: out[stride * x] is the value of column x of `plane`,
// the padded taps taken whole, which the compiler runs as vector
// multiply-adds of 16-bit pairs.
[[gnu::always_inline]] inline void dot_columns_body(const int16_t* plane, int32_t* out, int32_t stride) {
  const int32_t width = run.target_width;
  for (int32_t x = 0; x < width; ++x) {
    const FilterTaps taps = run.columns.taps(x);
    const int16_t* v = plane + taps.first;
    const int32_t n = padded_taps(taps.count);
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += int32_t{taps.weights[k]} * v[k];
    out[stride * x] = column_value(sum);
  }
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, dot_columns, (const int16_t* plane, int32_t* out, int32_t stride),
                   (plane, out, stride))

// Spreads the read row's values into the planes, then reduces each.
template <int Channels, int PixelBytes> void reduce_planes(const uint8_t* row, int32_t* out) {
  const int32_t width = run.read_layout.width;
  for (int32_t i = 0; i < width; ++i)
    for (int c = 0; c < Channels; ++c)
      run.planes[c][i] = static_cast<int16_t>(run.values[c][row[PixelBytes * i + (PixelBytes == 1 ? 0 : c)]]);
  for (int c = 0; c < Channels; ++c) dot_columns(run.planes[c], out + c, Channels);
}

template <int Channels> void reduce_wide_planes(const uint16_t* row, int32_t* out) {
  const int32_t width = run.read_layout.width;
  for (int32_t i = 0; i < width; ++i)
    for (int c = 0; c < Channels; ++c) run.planes[c][i] = static_cast<int16_t>(wide_value(row[Channels * i + c]));
  for (int c = 0; c < Channels; ++c) dot_columns(run.planes[c], out + c, Channels);
}

void reduce_row_across(const uint8_t* row, int32_t* out) {
  if (run.planar) {
    if (run.channels == 3 && run.pixel_bytes == 3)
      reduce_planes<3, 3>(row, out);
    else if (run.channels == 3)
      reduce_planes<3, 1>(row, out);
    else
      reduce_planes<1, 1>(row, out);
    return;
  }
  if (run.channels == 3 && run.pixel_bytes == 3 && run.stored)
    reduce_across<3, 3, true>(row, out);
  else if (run.channels == 3 && run.pixel_bytes == 3)
    reduce_across<3, 3, false>(row, out);
  else if (run.channels == 3)
    reduce_across<3, 1, false>(row, out);
  else if (run.stored)
    reduce_across<1, 1, true>(row, out);
  else
    reduce_across<1, 1, false>(row, out);
}

// Reads the next source row into `out` at the target width.
void read_row_across(const OpenedSource& src, int32_t* out) {
  if (run.wide) {
    read_wide_pnm_row(src.stream, run.format, run.read_layout, run.wide_row);
    if (run.planar && run.channels == 3)
      reduce_wide_planes<3>(run.wide_row, out);
    else if (run.planar)
      reduce_wide_planes<1>(run.wide_row, out);
    else if (run.channels == 3)
      reduce_wide_across<3>(run.wide_row, out);
    else
      reduce_wide_across<1>(run.wide_row, out);
    ++run.rows_read;
    return;
  }
  const uint8_t* row = read_source_row(src, run.read_layout, run.file_row);
  reduce_row_across(row, out);
  ++run.rows_read;
}

void skip_row(const OpenedSource& src) {
  skip_source_row(src, run.read_layout, run.file_row);
  ++run.rows_read;
}

// sums[i] = (or +=, unless `first`) w x row[i]: at most 65534 x 32767 in
// magnitude, below 2^31, as the column values stay within 65534 and the
// weights' magnitudes add up to at most 32767.
[[gnu::always_inline]] inline void add_weighted_body(int32_t* sums, const int32_t* row, int32_t w, int32_t n,
                                                     bool first) {
  if (first)
    for (int32_t i = 0; i < n; ++i) sums[i] = w * row[i];
  else
    for (int32_t i = 0; i < n; ++i) sums[i] += w * row[i];
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, add_weighted,
                   (int32_t * sums, const int32_t* row, int32_t w, int32_t n, bool first), (sums, row, w, n, first))

// Reduction: reads source rows until target row j is complete, adding each
// into every open target row it contributes to.
void add_rows_through(const OpenedSource& src, int32_t j) {
  const FilterTaps target = run.rows.taps(j);
  const int32_t last = target.first + target.count - 1;
  const int32_t n = run.target_width * run.channels;
  while (run.rows_read <= last) {
    const int32_t y = run.rows_read;
    if (y < target.first) {
      skip_row(src); // no target row shows it
      continue;
    }
    read_row_across(src, run.across);
    // Every target row from j on whose taps start by y contains y: their
    // last taps are no earlier than row j's.
    for (int32_t k = j; k < run.target_height; ++k) {
      const FilterTaps taps = run.rows.taps(k);
      if (taps.first > y) break;
      add_weighted(ring_slot(k), run.across, taps.weights[y - taps.first], n, y == taps.first);
    }
  }
}

// Enlargement: reads source rows until the last one that target row j
// shows, each into its ring slot, then sums target row j into `across`.
void sum_rows_for(const OpenedSource& src, int32_t j) {
  const FilterTaps taps = run.rows.taps(j);
  const int32_t last = taps.first + taps.count - 1;
  while (run.rows_read <= last) {
    if (run.rows_read < taps.first)
      skip_row(src);
    else
      read_row_across(src, ring_slot(run.rows_read));
  }
  const int32_t n = run.target_width * run.channels;
  for (int32_t k = 0; k < taps.count; ++k)
    add_weighted(run.across, ring_slot(taps.first + k), taps.weights[k], n, k == 0);
}

// A target sum (values less the centre, in units of filter_unit) as a
// value: rounded half up, the centre added back, clamped to 0 .. full.
inline int32_t target_value(int32_t sum) {
  const int32_t v = ((sum + filter_unit / 2) >> 14) + run.center;
  return v < 0 ? 0 : v > run.full ? run.full : v;
}

} // namespace

PixelClass filtered_pixel_class(const ImageDesc& source) {
  switch (source.pixel_class) {
  case CLASS_BILEVEL:
  case CLASS_GRAY: return CLASS_GRAY;
  case CLASS_RGB: return CLASS_RGB;
  case CLASS_INDEXED:
    for (int i = 0; i <= source.maxval && i < 256; ++i) {
      const RgbPixel p = lookup_palette(i);
      if (p.r != p.g || p.g != p.b) return CLASS_RGB;
    }
    return CLASS_GRAY;
  }
  return CLASS_GRAY;
}

void start_resampling(ResampleFilter filter, const ImageDesc& source, const RowLayout& layout, int32_t kept_height,
                      int32_t target_height, bool linear) {
  // A second pass over the same source starts afresh.
  std::free(run.file_row);
  std::free(run.wide_row);
  std::free(run.wide_values);
  std::free(run.linear_row);
  for (int16_t*& plane : run.planes) std::free(plane);
  std::free(run.across);
  std::free(run.ring);
  run.wide_row = nullptr;
  run.wide_values = nullptr;
  run.linear_row = nullptr;
  for (int16_t*& plane : run.planes) plane = nullptr;
  run.format = source.format;
  run.linear = linear;
  run.full = linear ? linear_full_scale : full_value;
  run.center = linear ? 32768 : 0;
  run.read_layout = {layout.left, layout.width, layout.right, layout.width};
  run.channels = filtered_pixel_class(source) == CLASS_RGB ? 3 : 1;
  run.pixel_bytes = source.pixel_class == CLASS_RGB ? 3 : 1;
  run.target_width = layout.target_width;
  run.target_height = target_height;
  run.columns.build(filter, layout.width, layout.target_width);
  run.rows.build(filter, kept_height, target_height);
  // The value of a toned level, less the centre.
  const auto value = [linear](uint8_t level) {
    return linear ? int32_t{linear_of(level)} - run.center : int32_t{level} * 128;
  };
  for (int i = 0; i < 256; ++i) {
    if (source.pixel_class == CLASS_INDEXED) {
      const RgbPixel p = lookup_palette(i);
      run.values[0][i] = value(p.r);
      run.values[1][i] = value(p.g);
      run.values[2][i] = value(p.b);
    } else {
      for (auto& channel : run.values) channel[i] = value(static_cast<uint8_t>(i));
    }
  }
  run.stored = source.pixel_class != CLASS_INDEXED && !linear;
  run.file_row = static_cast<uint8_t*>(filter_block(int64_t{run.pixel_bytes} * layout.width + 16));
  // Wide samples keep their precision: each is toned (and taken to linear
  // light) from the sample itself, not from its byte.
  const bool pnm = source.format <= FMT_RAW_PPM || source.format == FMT_PAM;
  run.wide = pnm && source.pixel_class != CLASS_BILEVEL && pnm_samples_are_wide();
  if (run.wide) {
    run.wide_maxval = pnm_sample_maxval();
    run.wide_values = static_cast<uint16_t*>(filter_block(2 * (int64_t{run.wide_maxval} + 1)));
    wide_tone_values(run.wide_maxval, linear, run.full, run.wide_values);
    run.wide_row = static_cast<uint16_t*>(filter_block(2 * int64_t{run.channels} * layout.width));
  }
  // Few taps a column go pixel by pixel; the planes pay where there are
  // more (the sums are the same either way).
  run.planar = run.columns.widest() > 12;
  for (int c = 0; c < run.channels && run.planar; ++c) {
    const int64_t room = int64_t{layout.width} + filter_tap_block;
    run.planes[c] = static_cast<int16_t*>(filter_block(2 * room));
    std::memset(run.planes[c], 0, static_cast<size_t>(2 * room));
  }
  const int64_t row_sums = int64_t{run.target_width} * run.channels;
  run.across = static_cast<int32_t*>(filter_block(4 * row_sums));
  if (linear) run.linear_row = static_cast<int32_t*>(filter_block(4 * row_sums));
  run.adds_into_targets = target_height <= kept_height;
  if (run.adds_into_targets) {
    // The most target rows open at once: at the first source row of row j,
    // the rows from the first one not yet complete up to j.
    int32_t oldest = 0;
    run.ring_rows = 1;
    for (int32_t j = 0; j < target_height; ++j) {
      const int32_t first = run.rows.taps(j).first;
      while (run.rows.taps(oldest).first + run.rows.taps(oldest).count - 1 < first) ++oldest;
      if (j - oldest + 1 > run.ring_rows) run.ring_rows = j - oldest + 1;
    }
  } else {
    run.ring_rows = run.rows.widest();
  }
  run.ring = static_cast<int32_t*>(filter_block(4 * row_sums * run.ring_rows));
  run.rows_read = 0;
  run.next_target = 0;
}

const uint8_t* next_filtered_row(const OpenedSource& src, uint8_t* dest) {
  const int32_t j = run.next_target++;
  const int32_t* sums = run.across;
  if (run.adds_into_targets) {
    add_rows_through(src, j);
    sums = ring_slot(j);
  } else {
    sum_rows_for(src, j);
  }
  const int32_t n = run.target_width * run.channels;
  if (run.linear) {
    // The nearest sRGB level to each linear value.
    for (int32_t i = 0; i < n; ++i) dest[i] = encode_linear(run.linear_row[i] = target_value(sums[i]));
    return dest;
  }
  // A stored level, rounded half up.
  for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>((target_value(sums[i]) + 64) >> 7);
  return dest;
}

const int32_t* filtered_linear_row() { return run.linear_row; }

} // namespace rastrel
