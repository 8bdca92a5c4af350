// SPDX-License-Identifier: MIT
// make_chart: writes a test image as raw PPM (P6, maxval 255) to standard
// output (maxval 65535 for the 16-bit kind), for trying rastrel out and for
// the benchmarks.
//
//   make_chart [width height [kind]]     default 640 x 480, kind "chart"
//
// Kinds:
//   chart  colour bars, gray ramp and steps, a hue sweep, a zone plate,
//          checkerboards, line gratings and primary ramps, framed by a
//          one-pixel white border;
//   photo  a photo-like scene: smooth sky and ground gradients, hard-edged
//          shapes and fine window grids, textured ground and pseudo-random
//          sensor noise;
//   shadowed  the photo with the building's shadow cast over the ground and
//          a steeper tone curve, so that deep shadows clip to 0 and
//          highlights to 255 as in a real exposure;
//   photo16  the photo with 16-bit samples (maxval 65535): each 8-bit level
//          times 257, plus noise in the low byte.
//
// The output depends on the arguments alone (integer arithmetic only, no
// clock or libm), and is made one row at a time, so memory grows with the
// width only and very large images are quick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long max_side = 100000;

enum ChartKind { KIND_CHART, KIND_PHOTO, KIND_SHADOWED, KIND_PHOTO16 };

struct Rgb {
  uint8_t r, g, b;
};

int32_t image_width = 640;
int32_t image_height = 480;
ChartKind kind = KIND_CHART;

// Per-column values of the photo scene that do not change from row to row:
// the row of the horizon and the middle row of the cloud band.
std::vector<int32_t> horizon_row;
std::vector<int32_t> cloud_row;

[[noreturn]] void usage() {
  std::fputs("usage: make_chart [width height [chart|photo|shadowed|photo16]]\n"
             "  writes a raw PPM test image to standard output (default 640 480 chart)\n",
             stderr);
  std::exit(2);
}

int32_t parse_side(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > max_side) usage();
  return static_cast<int32_t>(value);
}

uint8_t clamp8(int32_t v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

// A sine of `phase` (one period is 65536), scaled to -32767..32767, by the
// parabolic approximation with its usual correction: smooth, exact at the
// quarter points, and the same on every machine.
int32_t int_sin(uint32_t phase) {
  phase &= 0xFFFF;
  int32_t sign = phase < 0x8000 ? 1 : -1;
  int64_t t = phase & 0x7FFF;                   // position in the half period
  int64_t s = t * (0x8000 - t) >> 13;           // parabola, 0..32768
  s = (s * 225 + ((s * s) >> 15) * 775) / 1000; // 0.225 s + 0.775 s^2 / 32768
  if (s > 32767) s = 32767;
  return sign * static_cast<int32_t>(s);
}

int32_t int_cos(uint32_t phase) { return int_sin(phase + 0x4000); }

// A well-mixed 32-bit hash of a pixel position and a channel.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// Noise in -amplitude..amplitude for a pixel and channel.
int32_t noise(int32_t x, int32_t y, uint32_t c, int32_t amplitude) {
  uint32_t h = hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c) >> 16;
  // The top 16 bits scaled onto 0..2 * amplitude, without a division.
  return static_cast<int32_t>((h * static_cast<uint32_t>(2 * amplitude + 1)) >> 16) - amplitude;
}

// Linear blend of two colours, t in 0..256.
Rgb blend(Rgb a, Rgb b, int32_t t) {
  auto mix = [t](uint8_t p, uint8_t q) { return clamp8((p * (256 - t) + q * t) >> 8); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// A fully saturated hue, h in 0..1535.
Rgb hue(int32_t h) {
  int32_t f = h % 256;
  switch (h / 256) {
  case 0: return {255, clamp8(f), 0};
  case 1: return {clamp8(255 - f), 255, 0};
  case 2: return {0, 255, clamp8(f)};
  case 3: return {0, clamp8(255 - f), 255};
  case 4: return {clamp8(f), 0, 255};
  default: return {255, 0, clamp8(255 - f)};
  }
}

// Position of `v` in 0..n-1 scaled to 0..top (0 when n is 1).
int32_t ramp(int32_t v, int32_t n, int32_t top) {
  return n > 1 ? static_cast<int32_t>(static_cast<int64_t>(v) * top / (n - 1)) : 0;
}

// ---- chart ---------------------------------------------------------------

Rgb chart_pixel(int32_t x, int32_t y) {
  const int32_t w = image_width;
  const int32_t h = image_height;
  if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return {255, 255, 255};

  // Bands, in sixteenths of the height.
  const int32_t band = static_cast<int32_t>(static_cast<int64_t>(y) * 16 / h);
  // The first row of band k is the first y with y * 16 / h >= k.
  const int32_t band_top_b = (3 * h + 15) / 16, band_top_c = (5 * h + 15) / 16, band_top_d = (8 * h + 15) / 16,
                band_top_e = (12 * h + 15) / 16, band_top_f = (14 * h + 15) / 16;

  if (band < 3) {
    // Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
    static constexpr Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    return bars[static_cast<int64_t>(x) * 8 / w];
  }
  if (band < 5) {
    // Upper half: a smooth gray ramp; lower half: sixteen gray steps.
    const int32_t mid = (band_top_b + band_top_c) / 2;
    const int32_t g = y < mid ? ramp(x, w, 255) : static_cast<int32_t>(static_cast<int64_t>(x) * 16 / w) * 17;
    return {clamp8(g), clamp8(g), clamp8(g)};
  }
  if (band < 8) {
    // A hue sweep, fading to white at the top and to black at the bottom.
    const Rgb c = hue(static_cast<int32_t>(static_cast<int64_t>(x) * 1536 / w));
    const int32_t rows = band_top_d - band_top_c;
    const int32_t t = ramp(y - band_top_c, rows, 512); // 0..512
    return t < 256 ? blend(Rgb{255, 255, 255}, c, t) : blend(c, Rgb{0, 0, 0}, t - 256);
  }
  if (band < 12) {
    // A zone plate in a square at the left, checkerboards of 1, 2, 4 and 8
    // pixels to the right of it.
    const int32_t rows = band_top_e - band_top_d;
    const int32_t side = rows < w ? rows : w;
    if (x < side) {
      const int64_t radius = side / 2 > 0 ? side / 2 : 1;
      const int64_t dx = 2 * static_cast<int64_t>(x) + 1 - side;
      const int64_t dy = 2 * static_cast<int64_t>(y - band_top_d) + 1 - side;
      // Phase in 1/65536 of a cycle; the frequency reaches half a cycle per
      // pixel at the radius: phase = r^2 / (4 R) cycles, r = d / 2.
      const int64_t r2 = dx * dx + dy * dy; // (2 r)^2
      const uint32_t phase = static_cast<uint32_t>(r2 * 4096 / radius);
      const int32_t g = 128 + int_cos(phase) * 127 / 32767;
      return {clamp8(g), clamp8(g), clamp8(g)};
    }
    const int32_t rest = w - side;
    const int32_t cell = 1 << (static_cast<int64_t>(x - side) * 4 / rest); // 1, 2, 4, 8
    const bool on = (((x - side) / cell) + ((y - band_top_d) / cell)) % 2 != 0;
    return on ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  }
  if (band < 14) {
    // Line gratings, one-pixel lines: vertical at periods 2, 3, 4 and 6,
    // horizontal at periods 2, 3 and 4, and diagonal at period 4.
    const int32_t group = static_cast<int32_t>(static_cast<int64_t>(x) * 8 / w);
    const int32_t yy = y - band_top_e;
    bool on = false;
    switch (group) {
    case 0: on = x % 2 == 0; break;
    case 1: on = x % 3 == 0; break;
    case 2: on = x % 4 == 0; break;
    case 3: on = x % 6 == 0; break;
    case 4: on = yy % 2 == 0; break;
    case 5: on = yy % 3 == 0; break;
    case 6: on = yy % 4 == 0; break;
    default: on = (x + yy) % 4 == 0; break;
    }
    return on ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  }
  // Red, green and blue ramps, one third of the band each.
  const int32_t third =
      static_cast<int32_t>(static_cast<int64_t>(y - band_top_f) * 3 / (h - band_top_f > 0 ? h - band_top_f : 1));
  const uint8_t v = clamp8(ramp(x, w, 255));
  switch (third) {
  case 0: return {v, 0, 0};
  case 1: return {0, v, 0};
  default: return {0, 0, v};
  }
}

// ---- photo ---------------------------------------------------------------

void prepare_photo() {
  // A rolling horizon: two long hills and a shorter ripple, a little above
  // the middle of the image.
  const int32_t w = image_width;
  const int32_t h = image_height;
  horizon_row.resize(static_cast<size_t>(w));
  cloud_row.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t u = static_cast<uint32_t>(static_cast<int64_t>(x) * 65536 / w);
    const int64_t wave = int_sin(u * 2 + 9000) * 5 + int_sin(u * 5 + 20000) * 2 + int_sin(u * 17) / 2;
    const int64_t row = h * 58 / 100 + wave * h / (32767 * 100);
    horizon_row[static_cast<size_t>(x)] = static_cast<int32_t>(row);
    const int64_t cloud =
        static_cast<int64_t>(h) * 30 / 100 + int_sin(u * 3 + 5000) * static_cast<int64_t>(h) / (32767 * 25);
    cloud_row[static_cast<size_t>(x)] = static_cast<int32_t>(cloud);
  }
}

bool in_ellipse(int64_t dx, int64_t dy, int64_t rx, int64_t ry) {
  if (rx <= 0 || ry <= 0) return false;
  return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

Rgb photo_pixel(int32_t x, int32_t y) {
  const int32_t w = image_width;
  const int32_t h = image_height;
  const int64_t m = w < h ? w : h; // the shorter side, the unit of the shapes
  const int32_t horizon = horizon_row[static_cast<size_t>(x)];
  Rgb c{};
  int32_t grain = 3; // sensor noise amplitude

  // Sun: a hard-edged disc with a soft glow around it.
  const int64_t sun_dx = x - static_cast<int64_t>(w) * 72 / 100;
  const int64_t sun_dy = y - static_cast<int64_t>(h) * 20 / 100;
  const int64_t sun_r = m * 7 / 100;
  const int64_t sun_d2 = sun_dx * sun_dx + sun_dy * sun_dy;

  if (y < horizon) {
    // Sky: deep blue at the top to a pale haze at the horizon, warmer
    // toward the sun.
    const int64_t haze_row = static_cast<int64_t>(h) * 62 / 100 + 1;
    const int32_t t = static_cast<int32_t>(y < haze_row ? y * 256 / haze_row : 256);
    c = blend(Rgb{28, 64, 150}, Rgb{206, 218, 236}, t);
    const int64_t glow_r2 = (sun_r * 6) * (sun_r * 6);
    if (sun_d2 < glow_r2 && glow_r2 > 0) {
      const int32_t g = static_cast<int32_t>(96 - sun_d2 * 96 / glow_r2);
      c = blend(c, Rgb{255, 214, 150}, g);
    }
    if (sun_d2 <= sun_r * sun_r) c = Rgb{255, 246, 214};
    // Two soft clouds: bands of light that follow a slow wave.
    const int64_t cloud_dy = y - cloud_row[static_cast<size_t>(x)];
    const int64_t cloud_half = h / 30 + 1;
    if (cloud_dy > -cloud_half && cloud_dy < cloud_half && x < w * 55 / 100) {
      const int64_t a = cloud_half - (cloud_dy < 0 ? -cloud_dy : cloud_dy);
      c = blend(c, Rgb{245, 245, 250}, static_cast<int32_t>(a * 160 / cloud_half));
    }
  } else {
    // Ground: dark green to ochre with depth, heavily textured.
    const int32_t depth =
        h - horizon > 1 ? static_cast<int32_t>(static_cast<int64_t>(y - horizon) * 256 / (h - horizon)) : 0;
    c = blend(Rgb{92, 120, 60}, Rgb{60, 82, 30}, depth);
    const int32_t tex = noise(x / 3, y / 2, 7, 22);
    c = Rgb{clamp8(c.r + tex), clamp8(c.g + tex), clamp8(c.b + tex / 2)};
    // A lake: an ellipse holding a reflection of the sky, with ripples.
    const int64_t lake_dx = x - static_cast<int64_t>(w) * 30 / 100;
    const int64_t lake_dy = y - static_cast<int64_t>(h) * 80 / 100;
    if (in_ellipse(lake_dx, lake_dy, static_cast<int64_t>(w) * 22 / 100, static_cast<int64_t>(h) * 9 / 100)) {
      const int32_t t = static_cast<int32_t>(128 + lake_dy * 128 / (h * 9 / 100 + 1));
      c = blend(Rgb{170, 190, 222}, Rgb{30, 60, 120}, t);
      const uint32_t ripple = static_cast<uint32_t>(y * 2600 + int_sin(static_cast<uint32_t>(x * 300)) / 8);
      const int32_t r = int_sin(ripple) / 2048; // -16..16
      c = Rgb{clamp8(c.r + r), clamp8(c.g + r), clamp8(c.b + r)};
      grain = 2;
    }
  }

  // A building on the right: a hard-edged block, shaded left to right, with
  // a grid of lit windows, and a darker roof.
  const int32_t bx0 = w * 80 / 100, bx1 = w * 93 / 100;
  const int32_t by0 = h * 36 / 100, by1 = h * 74 / 100;
  if (x >= bx0 && x < bx1 && y >= by0 && y < by1) {
    const int32_t t = bx1 - bx0 > 1 ? ramp(x - bx0, bx1 - bx0, 256) : 0;
    c = blend(Rgb{168, 74, 52}, Rgb{84, 36, 28}, t);
    const int32_t cell = static_cast<int32_t>(m / 60 > 2 ? m / 60 : 2);
    const int32_t wx = (x - bx0) % cell, wy = (y - by0) % cell;
    if (y - by0 > cell && wx > cell / 3 && wy > cell / 3) c = Rgb{250, 226, 140};
    if (y - by0 < cell / 2 + 1) c = Rgb{40, 30, 34};
    grain = 2;
  }
  // A post and a wire: one-pixel-wide hard lines against the sky.
  const int32_t post_x = w * 12 / 100;
  if (x >= post_x && x < post_x + 1 + w / 400 && y > h * 25 / 100 && y < horizon + h / 20) c = Rgb{22, 18, 16};
  const int64_t wire_y = static_cast<int64_t>(h) * 25 / 100 +
                         static_cast<int64_t>(x - post_x) * (x - post_x) * h / (static_cast<int64_t>(w) * w * 3);
  if (x > post_x && y == wire_y) c = Rgb{30, 26, 24};

  return {clamp8(c.r + noise(x, y, 0, grain)), clamp8(c.g + noise(x, y, 1, grain)),
          clamp8(c.b + noise(x, y, 2, grain))};
}

// The photo in hard light: the building casts a shadow down and to the left
// over the ground (half of the light), and the tone curve 3 v / 2 - 44
// clips everything below 30 to black and above 199 to white.
Rgb shadowed_pixel(int32_t x, int32_t y) {
  Rgb c = photo_pixel(x, y);
  const int32_t w = image_width;
  const int32_t h = image_height;
  const int64_t shadow_x0 = static_cast<int64_t>(w) * 52 / 100 - (static_cast<int64_t>(y) - h * 74 / 100) * 3 / 4;
  if (y >= h * 74 / 100 && y < h * 96 / 100 && x >= shadow_x0 && x < w * 93 / 100)
    c = Rgb{static_cast<uint8_t>(c.r * 2 / 5), static_cast<uint8_t>(c.g * 2 / 5), static_cast<uint8_t>(c.b * 2 / 5)};
  auto curve = [](uint8_t v) { return clamp8(v * 3 / 2 - 44); };
  return {curve(c.r), curve(c.g), curve(c.b)};
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 || argc > 4) usage();
  if (argc >= 3) {
    image_width = parse_side(argv[1]);
    image_height = parse_side(argv[2]);
  }
  if (argc == 4) {
    if (std::strcmp(argv[3], "chart") == 0)
      kind = KIND_CHART;
    else if (std::strcmp(argv[3], "photo") == 0)
      kind = KIND_PHOTO;
    else if (std::strcmp(argv[3], "shadowed") == 0)
      kind = KIND_SHADOWED;
    else if (std::strcmp(argv[3], "photo16") == 0)
      kind = KIND_PHOTO16;
    else
      usage();
  }
  if (kind != KIND_CHART) prepare_photo();

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  const bool wide = kind == KIND_PHOTO16;
  std::printf("P6\n%d %d\n%d\n", static_cast<int>(image_width), static_cast<int>(image_height), wide ? 65535 : 255);

  std::vector<uint8_t> row(static_cast<size_t>(image_width) * (wide ? 6 : 3));
  for (int32_t y = 0; y < image_height; ++y) {
    uint8_t* p = row.data();
    for (int32_t x = 0; x < image_width; ++x) {
      const Rgb c = kind == KIND_CHART      ? chart_pixel(x, y)
                    : kind == KIND_SHADOWED ? shadowed_pixel(x, y)
                                            : photo_pixel(x, y);
      for (int32_t i = 0; i < 3; ++i) {
        const uint8_t v = i == 0 ? c.r : i == 1 ? c.g : c.b;
        if (!wide) {
          *p++ = v;
          continue;
        }
        // 257 v spans 0..65535; the noise moves it by less than half a level.
        int32_t s = v * 257 + noise(x, y, 3 + static_cast<uint32_t>(i), 127);
        s = s < 0 ? 0 : s > 65535 ? 65535 : s;
        *p++ = static_cast<uint8_t>(s >> 8);
        *p++ = static_cast<uint8_t>(s);
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
