// SPDX-License-Identifier: MIT
// Micro-benchmarks of the hot loops, so that a regression in one of them
// shows without timing a whole run:
//   lzw_encode    put_gif_row over a noisy row of 4000 indices, the table
//                 running on from call to call
//   lzw_image/*   a whole image through the encoder, start to finish_gif:
//                 gray    1000 x 750 photo-like gray values (m = 8), or the
//                         raw PGM named by RASTREL_MICRO_PGM
//                 mono    the same image at two levels, error-diffused (m = 2)
//                 colour  1000 x 750 photo-like triples through the colour
//                         error diffusion: 256-colour indices (m = 8)
//                 key0    random indices below 16 with 3 % zeros (m = 4):
//                         key 0 is lost often, so most tables are placed
//                         by the classic probe rule too (the slow case)
//   lzw_decode    decode_gif_pixels over a 1000 x 750 GIF held in memory
//                 (written by the project's own encoder at start-up), or
//                 over the GIF file named by RASTREL_MICRO_GIF
//   diffuse_gray  binarize_row with error diffusion, 4000 pixels a row
//   diffuse_gray_rows/K  binarize_rows, K rows of 4000 pixels at once
//   diffuse_color diffuse_color_row, 4000 pixels a row
//
// Build with -DRASTREL_MICRO=ON (or `--target rastrel_micro` when Google
// Benchmark is installed) and run build/rastrel_micro.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_sink.h"
#include "core/byte_source.h"
#include "core/image.h"
#include "readers/gif_reader.h"
#include "tone/color_diffusion.h"
#include "tone/halftone.h"
#include "writers/lzw_encoder.h"

using namespace rastrel;

namespace {

constexpr int32_t row_width = 4000;
constexpr int32_t gif_width = 1000;
constexpr int32_t gif_height = 750;

uint32_t noise_state = 12345;
uint8_t noise() {
  noise_state = noise_state * 1103515245u + 12345u;
  return static_cast<uint8_t>(noise_state >> 16);
}

// A photo-like row: a gradient along the row with a little noise on it.
std::vector<uint8_t> photo_row(int32_t width, int32_t y) {
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    int32_t v = (x * 200 / width + y / 8) % 240 + (noise() & 7);
    row[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
  }
  return row;
}

// Standard output goes to /dev/null while an encoder benchmark runs (the
// encoder writes through the one byte sink); the reporter writes between
// runs, with standard output restored.
struct Redirect {
  int saved = -1;
};
Redirect redirect_stdout(int fd) {
  std::fflush(stdout);
  Redirect r{dup(1)};
  dup2(fd, 1);
  return r;
}
void restore_stdout(Redirect r) {
  flush_output();
  dup2(r.saved, 1);
  close(r.saved);
}

int gif_fd = -1; // the prepared GIF, a memfd

// Writes a GIF87a of gif_width x gif_height with a 256-entry gray table and
// photo-like rows to `fd`, through the project's LZW encoder.
void make_gif(int fd) {
  Redirect r = redirect_stdout(fd);
  const uint8_t header[] = {
      'G',
      'I',
      'F',
      '8',
      '7',
      'a', // signature
      gif_width & 0xFF,
      gif_width >> 8, // screen width
      gif_height & 0xFF,
      gif_height >> 8, // screen height
      0xF7,            // global table of 256 entries
      0,
      0, // background, aspect
  };
  put_bytes(header, sizeof header);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    put8(v);
    put8(v);
    put8(v);
  }
  const uint8_t image[] = {
      ',', // image separator
      0,
      0,
      0,
      0, // left, top
      gif_width & 0xFF,
      gif_width >> 8, // width
      gif_height & 0xFF,
      gif_height >> 8, // height
      0,               // no local table, not interlaced
      8,               // minimum code size
  };
  put_bytes(image, sizeof image);
  start_lzw_encoder(8);
  for (int32_t y = 0; y < gif_height; ++y) {
    std::vector<uint8_t> row = photo_row(gif_width, y);
    put_gif_row(row.data(), gif_width);
  }
  finish_gif();
  restore_stdout(r);
}

void lzw_encode(benchmark::State& state) {
  static bool started = false;
  const int null_fd = open("/dev/null", O_WRONLY);
  Redirect r = redirect_stdout(null_fd);
  if (!started) {
    start_lzw_encoder(8);
    started = true;
  }
  std::vector<uint8_t> row = photo_row(row_width, 0);
  for (auto _ : state) put_gif_row(row.data(), row_width);
  restore_stdout(r);
  close(null_fd);
  state.SetItemsProcessed(state.iterations() * row_width);
}
BENCHMARK(lzw_encode);

// Whole images for the encoder: m and the indices, row after row.
struct EncoderImage {
  int m = 8;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

EncoderImage gray_image() {
  EncoderImage im;
  im.width = gif_width;
  im.height = gif_height;
  for (int32_t y = 0; y < gif_height; ++y) {
    const std::vector<uint8_t> row = photo_row(gif_width, y);
    im.pixels.insert(im.pixels.end(), row.begin(), row.end());
  }
  return im;
}

// A raw PGM of maxval 255 (no comments), or an empty image.
EncoderImage read_pgm(const char* name) {
  EncoderImage im;
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return im;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f, "P5 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 && h > 0 && std::fgetc(f) != EOF) {
    im.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (std::fread(im.pixels.data(), 1, im.pixels.size(), f) == im.pixels.size()) {
      im.width = w;
      im.height = h;
    } else {
      im.pixels.clear();
    }
  }
  std::fclose(f);
  return im;
}

// Floyd-Steinberg-like two levels of `gray`: index 1 is black.
EncoderImage mono_image(const EncoderImage& gray) {
  EncoderImage im = gray;
  im.m = 2;
  std::vector<int32_t> err(static_cast<size_t>(gray.width) + 2, 0);
  for (int32_t y = 0; y < gray.height; ++y) {
    int32_t carry = 0;
    for (int32_t x = 0; x < gray.width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(gray.width) + static_cast<size_t>(x);
      const int32_t v = gray.pixels[i] + (carry * 7 + err[static_cast<size_t>(x) + 1] * 5) / 16;
      const int32_t out = v < 128 ? 0 : 255;
      im.pixels[i] = out == 0 ? 1 : 0;
      carry = v - out;
      err[static_cast<size_t>(x) + 1] = carry;
    }
  }
  return im;
}

EncoderImage key0_image() {
  EncoderImage im;
  im.m = 4;
  im.width = gif_width;
  im.height = gif_height;
  im.pixels.resize(static_cast<size_t>(gif_width) * gif_height);
  for (uint8_t& p : im.pixels) {
    const uint32_t r = static_cast<uint32_t>(noise()) << 8 | noise();
    p = static_cast<uint8_t>(r % 100 < 3 ? 0 : 1 + r / 100 % 15);
  }
  return im;
}

void encode_image(benchmark::State& state, const EncoderImage& im) {
  if (im.pixels.empty()) {
    state.SkipWithError("no image");
    return;
  }
  const int null_fd = open("/dev/null", O_WRONLY);
  Redirect r = redirect_stdout(null_fd);
  for (auto _ : state) {
    start_lzw_encoder(im.m);
    for (int32_t y = 0; y < im.height; ++y)
      put_gif_row(im.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(im.width), im.width);
    finish_gif();
  }
  restore_stdout(r);
  close(null_fd);
  state.SetItemsProcessed(state.iterations() * im.width * im.height);
}

const EncoderImage& gray_source() {
  static const EncoderImage im = [] {
    const char* name = std::getenv("RASTREL_MICRO_PGM");
    return name != nullptr ? read_pgm(name) : gray_image();
  }();
  return im;
}

void lzw_image_gray(benchmark::State& state) { encode_image(state, gray_source()); }
BENCHMARK(lzw_image_gray)->Name("lzw_image/gray")->Unit(benchmark::kMillisecond);

void lzw_image_mono(benchmark::State& state) {
  static const EncoderImage im = mono_image(gray_source());
  encode_image(state, im);
}
BENCHMARK(lzw_image_mono)->Name("lzw_image/mono")->Unit(benchmark::kMillisecond);

// Palette indices as the colour GIF target makes them: photo-like triples
// through the colour error diffusion, row after row.
EncoderImage colour_image() {
  EncoderImage im;
  im.width = gif_width;
  im.height = gif_height;
  im.pixels.resize(static_cast<size_t>(gif_width) * gif_height);
  for (int32_t y = 0; y < gif_height; ++y) {
    const std::vector<uint8_t> rgb = photo_row(3 * gif_width, y);
    diffuse_color_span(rgb.data(), im.pixels.data() + static_cast<size_t>(y) * gif_width, y, 0, gif_width, gif_width);
  }
  return im;
}

void lzw_image_colour(benchmark::State& state) {
  static const EncoderImage im = colour_image();
  encode_image(state, im);
}
BENCHMARK(lzw_image_colour)->Name("lzw_image/colour")->Unit(benchmark::kMillisecond);

void lzw_image_key0(benchmark::State& state) {
  static const EncoderImage im = key0_image();
  encode_image(state, im);
}
BENCHMARK(lzw_image_key0)->Name("lzw_image/key0")->Unit(benchmark::kMillisecond);

void lzw_decode(benchmark::State& state) {
  static ByteSource src;
  static bool attached = false;
  if (!attached) {
    attach_source(src, gif_fd);
    attached = true;
  }
  std::vector<uint8_t> row(32768);
  int64_t pixels = 0;
  for (auto _ : state) {
    seek_source(src, 6); // past the signature, as open_source leaves it
    ImageDesc desc;
    desc.format = FMT_GIF;
    read_gif_header(src, desc);
    pixels += int64_t{desc.width} * desc.height;
    const RowLayout layout{0, desc.width, 0, desc.width};
    for (int32_t y = 0; y < desc.height; ++y) read_gif_row(layout, row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(lzw_decode)->Unit(benchmark::kMillisecond);

// The diffusers seed themselves on row 0; later rows continue from there.
int32_t next_row(int32_t& y) {
  const int32_t row = y;
  y = y == 32767 ? 1 : y + 1;
  return row;
}

void diffuse_gray(benchmark::State& state) {
  static int32_t y = 0;
  std::vector<uint8_t> in = photo_row(row_width, 3);
  std::vector<uint8_t> out(row_width);
  for (auto _ : state) {
    binarize_row(in.data(), out.data(), static_cast<int>(next_row(y)), row_width, DITHER_ED);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * row_width);
}
BENCHMARK(diffuse_gray);

// binarize_rows with error diffusion over groups of 1 .. max_binarized_rows
// rows of 4000 pixels (the argument): the wavefront against one row at a
// time.
void diffuse_gray_rows(benchmark::State& state) {
  static int32_t y = 0;
  const auto count = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> in;
  for (int k = 0; k < count; ++k) in.push_back(photo_row(row_width, 3 + k));
  std::vector<std::vector<uint8_t>> rows = in;
  uint8_t* row_pointers[max_binarized_rows];
  for (int k = 0; k < count; ++k) row_pointers[k] = rows[static_cast<size_t>(k)].data();
  for (auto _ : state) {
    // Fresh gray values each time; the copy is part of the cost, as the
    // row loop copies a row of gray values in too.
    for (int k = 0; k < count; ++k) std::memcpy(row_pointers[k], in[static_cast<size_t>(k)].data(), row_width);
    const int first = static_cast<int>(next_row(y));
    for (int k = 1; k < count; ++k) next_row(y);
    binarize_rows(row_pointers, first, first == 0 ? 1 : count, row_width, DITHER_ED);
    benchmark::DoNotOptimize(row_pointers[0]);
  }
  state.SetItemsProcessed(state.iterations() * row_width * count);
}
BENCHMARK(diffuse_gray_rows)->DenseRange(1, max_binarized_rows);

void diffuse_color(benchmark::State& state) {
  static int32_t y = 0;
  std::vector<uint8_t> rgb = photo_row(3 * row_width, 5); // packed triples
  std::vector<uint8_t> indices(row_width);
  for (auto _ : state) {
    diffuse_color_span(rgb.data(), indices.data(), static_cast<int>(next_row(y)), 0, row_width, row_width);
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetItemsProcessed(state.iterations() * row_width);
}
BENCHMARK(diffuse_color);

} // namespace

int main(int argc, char** argv) {
  if (const char* name = std::getenv("RASTREL_MICRO_GIF")) {
    gif_fd = open(name, O_RDONLY);
    if (gif_fd < 0) {
      std::perror(name);
      return 1;
    }
  } else {
    gif_fd = memfd_create("rastrel-micro.gif", 0);
    if (gif_fd < 0) {
      std::perror("memfd_create");
      return 1;
    }
    make_gif(gif_fd);
    // A source is read from where its descriptor stands: the start.
    lseek(gif_fd, 0, SEEK_SET);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
