// SPDX-License-Identifier: MIT
// The error-diffusion engine behind every diffusing method but the fast
// paths of `ed` (plain, or in linear light alone, from RGB rows for the
// colour table): the noise-seeded Floyd-Steinberg step of `ed` (for
// serpentine scanning, a strength below 100 %, or linear light where the
// fast paths do not run) and the error-diffusion kernels, each given by its
// weights as data. One engine
// serves two-level output, the fixed colour table and any other set of
// levels or colours: the caller says, pixel by pixel, which level or colour
// stands for a wanted value (see KernelDiffuser::diffuse_row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/services.h"
#include "tone/halftone.h"

namespace rastrel {

// One neighbour of a kernel: dx columns along the scan (mirrored on a row
// scanned right to left), dy rows down, and its weight.
struct KernelTap {
  int8_t dx;
  int8_t dy;
  int8_t weight;
};

// A kernel: `count` taps whose weights are shares of `divisor`. The taps
// are listed row by row from the current row down, each row from left to
// right (Atkinson's excepted, see below); the rounding (see KernelDiffuser)
// follows this order.
struct KernelWeights {
  int16_t divisor;
  int8_t count;
  KernelTap taps[12];
};

// The kernels in the order of their -dither= codes, from DITHER_FS.
inline constexpr int kernel_count = 8;
inline constexpr KernelWeights kernel_weights[kernel_count] = {
    // fs: Floyd-Steinberg.          . * 7 / 3 5 1
    {16, 4, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    // atkinson: six eighths, 1/4 of the error dropped by design. Listed in
    // the order right, down-right, down-left, down, two right, two down:
    // with it the share of white in a flat field never falls as the value
    // rises (fields of 32 to 512 square), which row order does not give.
    {8, 6, {{1, 0, 1}, {1, 1, 1}, {-1, 1, 1}, {0, 1, 1}, {2, 0, 1}, {0, 2, 1}}},
    // jjn: Jarvis, Judice and Ninke. . . * 7 5 / 3 5 7 5 3 / 1 3 5 3 1
    {48,
     12,
     {{1, 0, 7},
      {2, 0, 5},
      {-2, 1, 3},
      {-1, 1, 5},
      {0, 1, 7},
      {1, 1, 5},
      {2, 1, 3},
      {-2, 2, 1},
      {-1, 2, 3},
      {0, 2, 5},
      {1, 2, 3},
      {2, 2, 1}}},
    // stucki.                       . . * 8 4 / 2 4 8 4 2 / 1 2 4 2 1
    {42,
     12,
     {{1, 0, 8},
      {2, 0, 4},
      {-2, 1, 2},
      {-1, 1, 4},
      {0, 1, 8},
      {1, 1, 4},
      {2, 1, 2},
      {-2, 2, 1},
      {-1, 2, 2},
      {0, 2, 4},
      {1, 2, 2},
      {2, 2, 1}}},
    // burkes.                       . . * 8 4 / 2 4 8 4 2
    {32, 7, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
    // sierra3.                      . . * 5 3 / 2 4 5 4 2 / . 2 3 2 .
    {32,
     10,
     {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
    // sierra2.                      . . * 4 3 / 1 2 3 2 1
    {16, 7, {{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}}},
    // sierra-lite.                  . * 2 / 1 1 .
    {4, 3, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}},
};

constexpr bool kernels_fit_the_rows() {
  for (const KernelWeights& k : kernel_weights) {
    int sum = 0;
    for (int i = 0; i < k.count; ++i) {
      const KernelTap& t = k.taps[i];
      if (t.dy < 0 || t.dy > 2 || t.dx < -2 || t.dx > 2 || (t.dy == 0 && t.dx <= 0)) return false;
      sum += t.weight;
    }
    if (sum > k.divisor) return false;
  }
  return true;
}
static_assert(kernels_fit_the_rows(), "every tap lies ahead of the pixel, within two rows and two columns");

// How a diffusing method runs, beside its kernel.
struct DiffusionOptions {
  bool serpentine = false; // odd rows (y = 1, 3, ...) right to left, the kernel mirrored
  int16_t strength = 100;  // the share of each residual that is diffused, 0..100 %
};

// The rule that KernelDiffuser runs for a -dither= method: the method's
// kernel (0 .. kernel_count - 1), or for every other method the
// noise-seeded step of ed, as the colour diffusion treats them.
inline constexpr int ed_diffusion_rule = -1;
constexpr int diffusion_rule(DitherMethod m) { return is_kernel(m) ? m - DITHER_FS : ed_diffusion_rule; }

// The residual of one pixel, the share that is diffused: (r x P) / 100,
// truncated toward zero.
constexpr int32_t diffused_share(int32_t r, int32_t strength) { return strength == 100 ? r : r * strength / 100; }

// Error diffusion of rows of `Channels` values a pixel, on any scale (8-bit
// values or linear light), with one of two rules:
//
// - the kernels (Kernel = 0 .. kernel_count - 1, the codes from DITHER_FS):
//   error rows start at zero. The residual r of a pixel (after the
//   strength) goes to its taps in their listed order, tap i receiving
//   trunc(r x C_i / D) - trunc(r x C_(i-1) / D), where C_i is the sum of the
//   weights of taps 0..i, D the divisor and trunc truncation toward zero:
//   the shares add up to trunc(r x C / D) for the sum C of all weights, so
//   every unit of error reaches some tap when C = D. A tap outside the image
//   (left or right of it, or below the last row) loses its share.
// - `ed` (the noise-seeded Floyd-Steinberg step that plain `ed` runs on its
//   fast paths, for its options): the error rows are seeded with noise from
//   next_random times `noise_scale`, and each pixel gathers
//   e = (16 v + 7 left + 1 up-left + 5 up + 3 up-right + 8) / 16 from the
//   residuals of its neighbours already done ("left" being the pixel before
//   it along the scan), truncating toward zero; its residual (after the
//   strength) is stored for the pixels after it.
//
// In both, the caller chooses the level or colour for each wanted value;
// the residual is the wanted value less the chosen one, clamped to
// -clamp..clamp (a bound that no level set containing both ends of the scale
// reaches: it only keeps a set that does not cover the scale from growing
// its error without bound).
template <int Channels> class KernelDiffuser {
public:
  static constexpr int ed_rule = ed_diffusion_rule;

  // Ready for rows of `width` pixels. `rule` is ed_rule or a kernel code
  // (see diffusion_rule);
  // `clamp` bounds the residuals (at least the full scale); the ed rule's
  // noise is multiplied by `noise_scale` (1 for 8-bit values, 257 for linear
  // light). The ed rule draws its noise here, channel by channel, as the
  // plain paths do. Memory: three rows of (width + 4) x Channels values.
  void start(int rule, int width, DiffusionOptions options, int32_t clamp, int32_t noise_scale) {
    rule_ = rule;
    width_ = width;
    options_ = options;
    clamp_ = clamp;
    const size_t entries = (static_cast<size_t>(width) + 4) * Channels;
    for (int32_t*& row : rows_) {
      std::free(row); // a diffuser started again (in tests) drops its old rows
      row = static_cast<int32_t*>(checked_wide_block(entries * sizeof(int32_t)));
      for (size_t i = 0; i < entries; ++i) row[i] = 0;
    }
    if (rule == ed_rule) seed(noise_scale);
  }

  // Row y (rows in order from 0): `values` holds the width x Channels
  // values of the row. For each pixel, in scan order, `choose(x, wanted,
  // chosen)` gets the Channels wanted values of column x and writes the
  // Channels values of the level or colour it picks (recording its own
  // output as it likes).
  template <typename Choose> void diffuse_row(const int32_t* values, int y, Choose&& choose) {
    const bool backward = options_.serpentine && (y & 1) != 0;
    if (rule_ == ed_rule) {
      // The line just done becomes the one above; the older row is rewritten.
      std::swap(rows_[0], rows_[1]);
      if (backward)
        ed_row<-1>(values, choose);
      else
        ed_row<1>(values, choose);
      return;
    }
    if (y > 0) {
      // The row just done is finished with; the next two move up, and the
      // old one comes back, cleared, as the row two down.
      int32_t* done = rows_[0];
      rows_[0] = rows_[1];
      rows_[1] = rows_[2];
      rows_[2] = done;
      const size_t entries = (static_cast<size_t>(width_) + 4) * Channels;
      for (size_t i = 0; i < entries; ++i) done[i] = 0;
    }
    switch (rule_) {
    case 0: kernel_row<0>(values, backward, choose); return;
    case 1: kernel_row<1>(values, backward, choose); return;
    case 2: kernel_row<2>(values, backward, choose); return;
    case 3: kernel_row<3>(values, backward, choose); return;
    case 4: kernel_row<4>(values, backward, choose); return;
    case 5: kernel_row<5>(values, backward, choose); return;
    case 6: kernel_row<6>(values, backward, choose); return;
    case 7: kernel_row<7>(values, backward, choose); return;
    default: return;
    }
  }
  static_assert(kernel_count == 8, "diffuse_row has a case for every kernel");

private:
  // Entry of column x, channel c, in a row: two margin columns each side.
  static size_t at(int x, int c) { return static_cast<size_t>(x + 2) * Channels + static_cast<size_t>(c); }

  int32_t residual(int32_t wanted, int32_t chosen) const {
    int32_t r = wanted - chosen;
    if (r > clamp_) r = clamp_;
    if (r < -clamp_) r = -clamp_;
    return diffused_share(r, options_.strength);
  }

  // The ed rule keeps the residuals of the line before in rows_[1] and of
  // this line in rows_[0] (the Floyd-Steinberg margins: columns -1 and
  // width), seeded as the plain path seeds its two rows: from the right-hand
  // margin, the previous row's entry first, one channel after the other.
  void seed(int32_t noise_scale) {
    for (int c = 0; c < Channels; ++c)
      for (int x = width_; x >= -1; --x) {
        rows_[1][at(x, c)] = diffusion_noise() * noise_scale;
        rows_[0][at(x, c)] = diffusion_noise() * noise_scale;
      }
  }

  template <int Dir, typename Choose> void ed_row(const int32_t* values, Choose& choose) {
    int32_t* cur = rows_[0];
    const int32_t* up = rows_[1];
    for (int i = 0; i < width_; ++i) {
      const int x = Dir > 0 ? i : width_ - 1 - i;
      int32_t wanted[Channels];
      for (int c = 0; c < Channels; ++c) {
        const int32_t n = 16 * values[static_cast<size_t>(x) * Channels + static_cast<size_t>(c)] +
                          7 * cur[at(x - Dir, c)] + up[at(x - Dir, c)] + 5 * up[at(x, c)] + 3 * up[at(x + Dir, c)] + 8;
        wanted[c] = n / 16;
      }
      int32_t chosen[Channels];
      choose(x, static_cast<const int32_t*>(wanted), chosen);
      for (int c = 0; c < Channels; ++c) cur[at(x, c)] = residual(wanted[c], chosen[c]);
    }
  }

  template <int Kernel, typename Choose> void kernel_row(const int32_t* values, bool backward, Choose& choose) {
    if (backward)
      kernel_scan<Kernel, -1>(values, choose);
    else
      kernel_scan<Kernel, 1>(values, choose);
  }

  template <int Kernel, int Dir, typename Choose> void kernel_scan(const int32_t* values, Choose& choose) {
    constexpr KernelWeights k = kernel_weights[Kernel];
    int32_t* const rows[3] = {rows_[0], rows_[1], rows_[2]};
    for (int i = 0; i < width_; ++i) {
      const int x = Dir > 0 ? i : width_ - 1 - i;
      int32_t wanted[Channels];
      for (int c = 0; c < Channels; ++c)
        wanted[c] = values[static_cast<size_t>(x) * Channels + static_cast<size_t>(c)] + rows[0][at(x, c)];
      int32_t chosen[Channels];
      choose(x, static_cast<const int32_t*>(wanted), chosen);
      for (int c = 0; c < Channels; ++c) {
        const int32_t r = residual(wanted[c], chosen[c]);
        int32_t cumulative = 0;
        int32_t given = 0;
#pragma GCC unroll 12
        for (int t = 0; t < k.count; ++t) {
          cumulative += k.taps[t].weight;
          const int32_t upto = r * cumulative / k.divisor;
          rows[k.taps[t].dy][at(x + Dir * k.taps[t].dx, c)] += upto - given;
          given = upto;
        }
      }
    }
  }

  int rule_ = 0;
  int width_ = 0;
  DiffusionOptions options_;
  int32_t clamp_ = 0;
  int32_t* rows_[3] = {};
};

// The index of the level that stands for `wanted` among `n` ascending
// levels: the nearest one, the higher on a tie (level k + 1 from 2 wanted >=
// levels[k] + levels[k + 1] up).
inline int nearest_level(const int32_t* levels, int n, int32_t wanted) {
  int k = 0;
  while (k + 1 < n && 2 * wanted >= levels[k] + levels[k + 1]) ++k;
  return k;
}

} // namespace rastrel
