// SPDX-License-Identifier: MIT
// quality_metrics: the picture-quality figures of bench/quality.sh, exact and
// the same on every machine that runs it with the same inputs.
//
//   quality_metrics ramp WIDTH HEIGHT > ramp.pgm
//       a horizontal gray ramp, 0 at the left to 255 at the right: column x
//       has the level floor(256 x / WIDTH), so every level covers the same
//       number of columns when WIDTH is a multiple of 256.
//   quality_metrics score SOURCE OUTPUT
//       SOURCE: a raw PGM (P5, maxval up to 255, scaled to 0..255), the gray
//       the method was given; OUTPUT: the method's two-level result as raw
//       PBM (P4) or raw PGM (P5, below half of maxval black), the same size. Prints one line of five
//       figures:
//         PSNR in linear light after a Gaussian low-pass of sigma 1 and of
//         sigma 2, PSNR of the gamma-encoded values after the same two
//         low-passes (dB, peak 1), and the mean tone error in levels.
//       Both images are filtered by the same separable Gaussian (radius
//       ceil(3 sigma), the edge pixels repeated), the source decoded from
//       sRGB first for the linear figures, black as 0 and white as 1. The
//       tone error is the mean, over the bands of neighbouring columns of
//       the same mean source level s, of |encode(m) - s|: m the linear mean
//       of the output over the band, encode the sRGB encoding to 0..255
//       (meaningful on a ramp, whose columns are flat).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Gray {
  int w = 0;
  int h = 0;
  std::vector<double> v; // row by row
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "quality_metrics: %s\n", what.c_str());
  std::exit(2);
}

int header_number(FILE* f) {
  int c = std::fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(f);
  }
  int n = 0;
  bool any = false;
  while (c >= '0' && c <= '9') {
    n = n * 10 + (c - '0');
    any = true;
    c = std::fgetc(f);
  }
  if (!any) fail("bad header number");
  return n; // the one white-space character after it is consumed
}

// A raw PGM as levels 0..255, or a raw PBM as 0 (black) and 255 (white).
Gray read_pnm(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) fail(std::string("cannot open ") + path);
  char magic[2] = {};
  if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '5'))
    fail(std::string(path) + ": not a raw PGM or PBM");
  Gray g;
  g.w = header_number(f);
  g.h = header_number(f);
  const bool bits = magic[1] == '4';
  const int maxval = bits ? 1 : header_number(f);
  if (maxval < 1 || maxval > 255) fail(std::string(path) + ": maxval above 255");
  g.v.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
  const size_t row_bytes = bits ? static_cast<size_t>((g.w + 7) / 8) : static_cast<size_t>(g.w);
  std::vector<uint8_t> row(row_bytes);
  for (int y = 0; y < g.h; ++y) {
    if (std::fread(row.data(), 1, row_bytes, f) != row_bytes) fail(std::string(path) + ": too short");
    for (int x = 0; x < g.w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(g.w) + static_cast<size_t>(x);
      if (bits)
        g.v[i] = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1) != 0 ? 0.0 : 255.0;
      else
        g.v[i] = 255.0 * row[static_cast<size_t>(x)] / maxval;
    }
  }
  std::fclose(f);
  return g;
}

double decode(double level) {
  const double c = level / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double linear) {
  const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return 255.0 * e;
}

// The separable Gaussian low-pass, edge pixels repeated.
std::vector<double> low_pass(const std::vector<double>& in, int w, int h, double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> k(static_cast<size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) sum += k[static_cast<size_t>(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& x : k) x /= sum;
  const auto clampi = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  std::vector<double> across(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double a = 0.0;
      for (int i = -radius; i <= radius; ++i)
        a += k[static_cast<size_t>(i + radius)] * in[static_cast<size_t>(y * w + clampi(x + i, 0, w - 1))];
      across[static_cast<size_t>(y * w + x)] = a;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double a = 0.0;
      for (int i = -radius; i <= radius; ++i)
        a += k[static_cast<size_t>(i + radius)] * across[static_cast<size_t>(clampi(y + i, 0, h - 1) * w + x)];
      out[static_cast<size_t>(y * w + x)] = a;
    }
  return out;
}

double psnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h, double sigma) {
  const std::vector<double> fa = low_pass(a, w, h, sigma);
  const std::vector<double> fb = low_pass(b, w, h, sigma);
  double se = 0.0;
  for (size_t i = 0; i < fa.size(); ++i) se += (fa[i] - fb[i]) * (fa[i] - fb[i]);
  const double mse = se / static_cast<double>(fa.size());
  return mse <= 0.0 ? 99.99 : 10.0 * std::log10(1.0 / mse);
}

int score(const char* source_path, const char* output_path) {
  const Gray s = read_pnm(source_path);
  const Gray o = read_pnm(output_path);
  if (s.w != o.w || s.h != o.h) fail("the two images differ in size");
  std::vector<double> s_linear(s.v.size()), s_encoded(s.v.size()), o_unit(o.v.size());
  for (size_t i = 0; i < s.v.size(); ++i) {
    s_linear[i] = decode(s.v[i]);
    s_encoded[i] = s.v[i] / 255.0;
    o_unit[i] = o.v[i] >= 128.0 ? 1.0 : 0.0;
  }
  // Columns of the same source level (neighbours) are taken together.
  double tone = 0.0;
  int bands = 0;
  for (int x0 = 0; x0 < s.w;) {
    const auto column_level = [&](int x) {
      double level = 0.0;
      for (int y = 0; y < s.h; ++y) level += s.v[static_cast<size_t>(y * s.w + x)];
      return level / s.h;
    };
    const double level = column_level(x0);
    int x1 = x0 + 1;
    while (x1 < s.w && column_level(x1) == level) ++x1;
    double m = 0.0;
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < s.h; ++y) m += o_unit[static_cast<size_t>(y * s.w + x)];
    tone += std::fabs(encode(m / (static_cast<double>(s.h) * (x1 - x0))) - level);
    ++bands;
    x0 = x1;
  }
  std::printf("%.2f %.2f %.2f %.2f %.2f\n", psnr(s_linear, o_unit, s.w, s.h, 1.0), psnr(s_linear, o_unit, s.w, s.h, 2.0),
              psnr(s_encoded, o_unit, s.w, s.h, 1.0), psnr(s_encoded, o_unit, s.w, s.h, 2.0), tone / bands);
  return 0;
}

int ramp(int w, int h) {
  if (w < 1 || h < 1) fail("bad size");
  std::printf("P5\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(256L * x / w);
  for (int y = 0; y < h; ++y) std::fwrite(row.data(), 1, row.size(), stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "ramp") == 0) return ramp(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "score") == 0) return score(argv[2], argv[3]);
  std::fprintf(stderr, "usage: quality_metrics ramp WIDTH HEIGHT | score SOURCE.pgm OUTPUT.pbm\n");
  return 2;
}
