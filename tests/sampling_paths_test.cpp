// SPDX-License-Identifier: MIT
// The fast paths of row sampling and conversion against plain models: the
// column table with its byte shuffles (enlarging, where every 16-byte chunk
// comes from one window of the source row) and its pixel-by-pixel path
// (reducing, tails, short rows, toned samples); target rows that repeat a
// source row; luminance sixteen pixels at a time and one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"
#include "core/sampling.h"
#include "pnm_fixtures.h"
#include "readers/row_sampler.h"
#include "tone/tone.h"

using namespace rastrel;

namespace {

// A source sample with structure in both directions and every byte value.
uint8_t sample_at(int x, int y, int c) {
  return static_cast<uint8_t>((x * 37 + y * 101 + c * 71 + (x * y) % 7) & 0xFF);
}

std::string pnm_source(bool rgb, int w, int h) {
  if (!rgb) return pnm::pgm(w, h, [](int x, int y) { return sample_at(x, y, 0); });
  return pnm::ppm(w, h, [](int x, int y) {
    return pnm::Rgb{sample_at(x, y, 0), sample_at(x, y, 1), sample_at(x, y, 2)};
  });
}

using pnm::nearest_index;

struct Geometry {
  const char* name;
  int ws, hs;           // source size
  int wt, ht;           // target size
  int left, right, top; // trimmed margins (bottom: the rest below)
  bool reverse;         // -r: every level v becomes 255 - v
};

// What a raw PGM or PPM target of the geometry holds.
std::string expected_target(const Geometry& g, bool rgb) {
  std::string s = pnm::header(rgb ? "P6" : "P5", g.wt, g.ht);
  const int kept_w = g.ws - g.left - g.right;
  const int kept_h = g.hs - g.top; // no bottom margin in these cases
  for (int j = 0; j < g.ht; ++j)
    for (int x = 0; x < g.wt; ++x)
      for (int c = 0; c < (rgb ? 3 : 1); ++c) {
        const uint8_t v = sample_at(g.left + nearest_index(x, kept_w, g.wt), g.top + nearest_index(j, kept_h, g.ht), c);
        s += static_cast<char>(g.reverse ? 255 - v : v);
      }
  return s;
}

std::vector<std::string> arguments(const Geometry& g, bool rgb) {
  std::vector<std::string> a = {rgb ? "-ppm" : "-pgm", "-hsize=" + std::to_string(g.wt),
                                "-vsize=" + std::to_string(g.ht)};
  if (g.left || g.right || g.top)
    a.push_back("-trim=" + std::to_string(g.left) + ";" + std::to_string(g.right) + ";" + std::to_string(g.top) + ";0");
  if (g.reverse) a.push_back("-r");
  a.push_back("-");
  return a;
}

void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

class Sampling : public ::testing::TestWithParam<Geometry> {};

TEST_P(Sampling, RgbRowsMatchTheMapping) {
  const Geometry& g = GetParam();
  RunResult r = run_rastrel(arguments(g, true), pnm_source(true, g.ws, g.hs));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.out), hex(expected_target(g, true)));
}

TEST_P(Sampling, GrayRowsMatchTheMapping) {
  const Geometry& g = GetParam();
  RunResult r = run_rastrel(arguments(g, false), pnm_source(false, g.ws, g.hs));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.out), hex(expected_target(g, false)));
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, Sampling,
    ::testing::Values(
        // Enlarging: every chunk is one shuffle, the tail pixel by pixel.
        Geometry{"double", 40, 3, 80, 6, 0, 0, 0, false}, Geometry{"one_more_column", 40, 2, 41, 2, 0, 0, 0, false},
        Geometry{"triple_and_a_bit", 37, 2, 115, 5, 0, 0, 0, false},
        // Windows near the end of the row start earlier so as not to read
        // past it; a trimmed left margin moves the row's start.
        Geometry{"six_pixels_wide", 6, 2, 100, 3, 0, 0, 0, false}, Geometry{"margins", 50, 4, 173, 7, 5, 3, 1, false},
        // Rows too short for a window, reductions, and toned samples: pixel
        // by pixel through the table.
        Geometry{"five_pixels_wide", 5, 2, 16, 2, 0, 0, 0, false}, Geometry{"reduce", 100, 5, 37, 3, 0, 0, 0, false},
        Geometry{"reduce_a_little", 100, 2, 99, 2, 0, 0, 0, false},
        Geometry{"reverse_enlarging", 40, 2, 80, 2, 0, 0, 0, true},
        Geometry{"one_column_source", 1, 2, 33, 4, 0, 0, 0, false},
        Geometry{"one_column_target", 30, 2, 1, 2, 0, 0, 0, false},
        // Target rows repeating a source row, and rows long enough to go
        // out straight from the row (18000 bytes a PPM row).
        Geometry{"rows_repeat", 20, 3, 20, 10, 0, 0, 0, false},
        Geometry{"long_rows_repeat", 2000, 2, 6000, 5, 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows that no target row shows are read past without being sampled; with
// 16-bit samples a row of 16500 pixels is longer than one span of the
// stream. The top trim and the rows between the sampled ones are skipped,
// and the rows shown are still the right ones.
TEST(Sampling, WideSixteenBitRowsSkipped) {
  const Geometry g{"wide_16_bit", 16500, 5, 3, 2, 0, 0, 1, false};
  std::string source = "P6\n" + std::to_string(g.ws) + " " + std::to_string(g.hs) + "\n65535\n";
  for (int y = 0; y < g.hs; ++y)
    for (int x = 0; x < g.ws; ++x)
      for (int c = 0; c < 3; ++c) {
        // v * 257 reduces to v exactly.
        source += static_cast<char>(sample_at(x, y, c));
        source += static_cast<char>(sample_at(x, y, c));
      }
  RunResult r = run_rastrel(arguments(g, true), source);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.out), hex(expected_target(g, true)));
}

// The samplers read nothing outside the file row they are given: here each
// row is a block of exactly its own size, which the sanitizer build guards.
// The byte shuffles' windows stop at the row's end.
TEST(RowSampler, ReadsOnlyTheFileRow) {
  build_tone_table(1.0f, 255, false);
  for (int32_t kept : {6, 7, 11, 16, 17, 40}) {
    for (int32_t target : {kept + 1, 2 * kept, 3 * kept + 1, 100}) {
      for (int32_t pixel_bytes : {1, 3}) {
        const RowLayout layout{2, kept, 1, target};
        std::vector<uint8_t> file_row(static_cast<size_t>(pixel_bytes * (layout.left + kept + layout.right)));
        for (size_t i = 0; i < file_row.size(); ++i) file_row[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> dest(static_cast<size_t>(pixel_bytes * target));
        const uint8_t* row = pixel_bytes == 3 ? sample_rgb_row(file_row.data(), layout, dest.data())
                                              : sample_gray_row(file_row.data(), layout, dest.data());
        for (int32_t x = 0; x < target; ++x)
          for (int32_t c = 0; c < pixel_bytes; ++c)
            ASSERT_EQ(row[pixel_bytes * x + c],
                      file_row[static_cast<size_t>(pixel_bytes * (layout.left + nearest_index(x, kept, target)) + c)])
                << "kept " << kept << " target " << target << " bytes " << pixel_bytes << " column " << x;
      }
    }
  }
}

// ---- luminance ---------------------------------------------------------

// The n triples from `first` on, in the order of their 24-bit values.
void fill_triples(std::vector<uint8_t>& rgb, uint32_t first, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = first + static_cast<uint32_t>(i);
    rgb[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(v >> 16);
    rgb[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(v >> 8);
    rgb[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(v);
  }
}

// Every triple, in rows whose length is a multiple of 16, so that all of
// them go through the sixteen-at-a-time path where the processor has it.
TEST(LuminanceRow, EveryTripleAsThePixelFormula) {
  constexpr int32_t n = 4096;
  std::vector<uint8_t> rgb(3 * n), gray(n);
  for (uint32_t first = 0; first < (1u << 24); first += n) {
    fill_triples(rgb, first, n);
    luminance_row(rgb.data(), gray.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = &rgb[static_cast<size_t>(3 * i)];
      ASSERT_EQ(gray[static_cast<size_t>(i)], luminance({p[0], p[1], p[2]}))
          << "triple " << first + static_cast<uint32_t>(i);
    }
  }
}

// Rows of every length up to 48: whatever is left after the sixteens goes
// one pixel at a time, and nothing past the row is written.
TEST(LuminanceRow, ShortRowsAndTails) {
  for (int32_t n = 1; n <= 48; ++n) {
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * n));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 89 + static_cast<size_t>(n) * 13);
    std::vector<uint8_t> gray(static_cast<size_t>(n) + 1, 0xA5);
    luminance_row(rgb.data(), gray.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = &rgb[static_cast<size_t>(3 * i)];
      EXPECT_EQ(gray[static_cast<size_t>(i)], luminance({p[0], p[1], p[2]})) << "length " << n << " pixel " << i;
    }
    EXPECT_EQ(gray[static_cast<size_t>(n)], 0xA5) << "length " << n;
  }
}

// In linear light: every triple through linear_luminance_row and
// linear_planes_row (rows of a multiple of 64, the wide path where the
// processor has it) against the pixel formula and the table.
TEST(LuminanceRow, LinearEveryTripleAsThePixelFormula) {
  constexpr int32_t n = 4096;
  std::vector<uint8_t> rgb(3 * n);
  std::vector<uint16_t> gray(n), planes(3 * n), levels(3 * n);
  for (uint32_t first = 0; first < (1u << 24); first += n) {
    fill_triples(rgb, first, n);
    linear_luminance_row(rgb.data(), gray.data(), n);
    linear_planes_row(rgb.data(), planes.data(), n);
    linear_levels_row(rgb.data(), levels.data(), 3 * n);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = &rgb[static_cast<size_t>(3 * i)];
      ASSERT_EQ(gray[static_cast<size_t>(i)], linear_luminance({p[0], p[1], p[2]}))
          << "triple " << first + static_cast<uint32_t>(i);
      for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(planes[static_cast<size_t>(c * n + i)], linear_of(p[c]))
            << "triple " << first + static_cast<uint32_t>(i);
        ASSERT_EQ(levels[static_cast<size_t>(3 * i + c)], linear_of(p[c])) << "level " << int{p[c]};
      }
    }
  }
}

// Rows of every length up to 200 in linear light: the tails after the
// wide rounds, and nothing past the row (or its planes) is written.
TEST(LuminanceRow, LinearShortRowsAndTails) {
  for (int32_t n = 1; n <= 200; ++n) {
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * n));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 89 + static_cast<size_t>(n) * 13);
    std::vector<uint16_t> gray(static_cast<size_t>(n) + 1, 0xA5A5), planes(static_cast<size_t>(3 * n) + 1, 0xA5A5),
        levels(static_cast<size_t>(n) + 1, 0xA5A5);
    linear_luminance_row(rgb.data(), gray.data(), n);
    linear_planes_row(rgb.data(), planes.data(), n);
    linear_levels_row(rgb.data(), levels.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = &rgb[static_cast<size_t>(3 * i)];
      EXPECT_EQ(gray[static_cast<size_t>(i)], linear_luminance({p[0], p[1], p[2]})) << "length " << n << " pixel " << i;
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(planes[static_cast<size_t>(c * n + i)], linear_of(p[c])) << "length " << n << " pixel " << i;
      EXPECT_EQ(levels[static_cast<size_t>(i)], linear_of(rgb[static_cast<size_t>(i)])) << "length " << n;
    }
    EXPECT_EQ(gray[static_cast<size_t>(n)], 0xA5A5) << "length " << n;
    EXPECT_EQ(planes[static_cast<size_t>(3 * n)], 0xA5A5) << "length " << n;
    EXPECT_EQ(levels[static_cast<size_t>(n)], 0xA5A5) << "length " << n;
  }
}

} // namespace

// The screen on RGB rows in linear light against the luminance and the
// comparison it stands for: thresholds just below, at and just above each
// pixel's luminance (where dropping the division could go wrong), at the
// ends of the scale, every period and row lengths around the rounds of 64.
TEST(LuminanceRow, LinearScreenAsTheLuminanceAgainstItsThreshold) {
  for (int32_t period : {64, 128, 192})
    for (int32_t n : {1, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 257, 450, 1001}) {
      std::vector<uint8_t> rgb(static_cast<size_t>(3 * n));
      for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 167 + (i >> 7) * 29 + 3);
      for (int32_t x = 0; x < 9 && 3 * x + 2 < 3 * n; ++x) { // the darkest and the lightest pixels
        const uint8_t v = x % 2 == 0 ? 0 : 255;
        rgb[static_cast<size_t>(3 * x)] = rgb[static_cast<size_t>(3 * x + 1)] = rgb[static_cast<size_t>(3 * x + 2)] = v;
      }
      for (int shift : {-1, 0, 1, 2}) {
        std::vector<uint16_t> thresholds(static_cast<size_t>(period));
        for (int32_t i = 0; i < period; ++i) {
          const uint8_t* p = &rgb[static_cast<size_t>(3 * (i % n))];
          const int32_t t = linear_luminance({p[0], p[1], p[2]}) + (shift == 2 ? 7 * i : shift);
          thresholds[static_cast<size_t>(i)] = static_cast<uint16_t>(t < 0 ? 0 : t > 65534 ? 65534 : t);
        }
        std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xA5);
        const int32_t m = screen_linear_luminance(rgb.data(), thresholds.data(), period, out.data(), n);
        ASSERT_TRUE(m == 0 || m == n / 64 * 64) << "length " << n << " took " << m;
        for (int32_t x = 0; x < m; ++x) {
          const uint8_t* p = &rgb[static_cast<size_t>(3 * x)];
          const bool white = linear_luminance({p[0], p[1], p[2]}) > thresholds[static_cast<size_t>(x % period)];
          ASSERT_EQ(out[static_cast<size_t>(x)], white ? 255 : 0)
              << "period " << period << " length " << n << " shift " << shift << " pixel " << x;
        }
        for (int32_t x = m; x <= n; ++x) ASSERT_EQ(out[static_cast<size_t>(x)], 0xA5) << "length " << n;
      }
    }
}
