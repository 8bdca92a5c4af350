// SPDX-License-Identifier: MIT
// area_psnr: how close a resampled image is to the area average of its
// source, for bench/resample_quality.sh.
//
//   area_psnr SOURCE CANDIDATE
//
// Both are raw PGM or PPM (P5 or P6, maxval 255, the same kind). The
// reference is the area average of SOURCE at the size of CANDIDATE: each
// target pixel (x, y) covers [x Ws / Wt, (x + 1) Ws / Wt) x [y Hs / Ht,
// (y + 1) Hs / Ht) of the source, each source pixel weighted by the area it
// shares with it. It is made twice: averaging the stored values as they are
// (gamma-encoded), and averaging in linear light (through the sRGB transfer
// function and back). Prints the PSNR of CANDIDATE against each, in dB, over
// every sample: "linear L gamma G".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
  int w = 0, h = 0, channels = 0;
  std::vector<double> samples; // 0..1
};

bool read_number(FILE* f, int& n) {
  int c = std::fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(f);
  }
  if (c < '0' || c > '9') return false;
  n = 0;
  for (; c >= '0' && c <= '9'; c = std::fgetc(f)) n = n * 10 + (c - '0');
  return true; // the one white-space character after the number is consumed
}

Image read_pnm(const char* path) {
  Image im;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "area_psnr: cannot open %s\n", path);
    std::exit(2);
  }
  const int p = std::fgetc(f);
  const int kind = std::fgetc(f);
  int maxval = 0;
  if (p != 'P' || (kind != '5' && kind != '6') || !read_number(f, im.w) || !read_number(f, im.h) ||
      !read_number(f, maxval) || maxval != 255 || im.w < 1 || im.h < 1) {
    std::fprintf(stderr, "area_psnr: %s is not a raw PGM or PPM of maxval 255\n", path);
    std::exit(2);
  }
  im.channels = kind == '6' ? 3 : 1;
  std::vector<unsigned char> bytes(static_cast<size_t>(im.w) * static_cast<size_t>(im.h) *
                                   static_cast<size_t>(im.channels));
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "area_psnr: %s ends early\n", path);
    std::exit(2);
  }
  std::fclose(f);
  im.samples.reserve(bytes.size());
  for (unsigned char b : bytes) im.samples.push_back(b / 255.0);
  return im;
}

double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double from_linear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The share of source pixel k in target pixel i of an axis, in source pixels.
struct Cover {
  size_t first = 0;
  std::vector<double> share;
};

std::vector<Cover> covers(int s, int t) {
  std::vector<Cover> out(static_cast<size_t>(t));
  for (int i = 0; i < t; ++i) {
    const double lo = static_cast<double>(i) * s / t;
    const double hi = static_cast<double>(i + 1) * s / t;
    Cover& c = out[static_cast<size_t>(i)];
    const int first = static_cast<int>(std::floor(lo));
    c.first = static_cast<size_t>(first);
    for (int k = first; k < s && k < hi; ++k) c.share.push_back(std::fmin(hi, k + 1.0) - std::fmax(lo, k));
  }
  return out;
}

// The weighted mean of cover `cv`, sample k of it given by `at`.
template <typename At> double mean_over(const Cover& cv, At at) {
  double sum = 0, area = 0;
  for (size_t k = 0; k < cv.share.size(); ++k) {
    sum += cv.share[k] * at(cv.first + k);
    area += cv.share[k];
  }
  return sum / area;
}

std::vector<double> area_average(const Image& src, int wt, int ht, bool linear) {
  const std::vector<Cover> across = covers(src.w, wt);
  const std::vector<Cover> down = covers(src.h, ht);
  const auto ch = static_cast<size_t>(src.channels);
  const auto sw = static_cast<size_t>(src.w);
  const auto tw = static_cast<size_t>(wt);
  // Across first: each source row at the target width.
  std::vector<double> rows(static_cast<size_t>(src.h) * tw * ch);
  for (size_t y = 0; y < static_cast<size_t>(src.h); ++y)
    for (size_t x = 0; x < tw; ++x)
      for (size_t c = 0; c < ch; ++c)
        rows[(y * tw + x) * ch + c] = mean_over(across[x], [&](size_t k) {
          const double v = src.samples[(y * sw + k) * ch + c];
          return linear ? to_linear(v) : v;
        });
  std::vector<double> out(static_cast<size_t>(ht) * tw * ch);
  for (size_t y = 0; y < static_cast<size_t>(ht); ++y)
    for (size_t x = 0; x < tw; ++x)
      for (size_t c = 0; c < ch; ++c) {
        const double v = mean_over(down[y], [&](size_t k) { return rows[(k * tw + x) * ch + c]; });
        out[(y * tw + x) * ch + c] = linear ? from_linear(v) : v;
      }
  return out;
}

double psnr(const std::vector<double>& ref, const std::vector<double>& cand) {
  double se = 0;
  for (size_t i = 0; i < ref.size(); ++i) se += (ref[i] - cand[i]) * (ref[i] - cand[i]);
  const double mse = se / static_cast<double>(ref.size());
  return mse <= 0 ? 99.0 : 10 * std::log10(1 / mse);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: area_psnr SOURCE CANDIDATE\n");
    return 2;
  }
  const Image src = read_pnm(argv[1]);
  const Image cand = read_pnm(argv[2]);
  if (src.channels != cand.channels) {
    std::fprintf(stderr, "area_psnr: %s and %s are not the same kind\n", argv[1], argv[2]);
    return 2;
  }
  std::printf("linear %.1f gamma %.1f\n", psnr(area_average(src, cand.w, cand.h, true), cand.samples),
              psnr(area_average(src, cand.w, cand.h, false), cand.samples));
  return 0;
}
