#include "tone/color_diffusion.h"

#include "tone/halftone.h"

#include <type_traits>

namespace rastrel {
namespace {

ErrorDiffuser red_diffuser;
ErrorDiffuser green_diffuser;
ErrorDiffuser blue_diffuser;

void init_color_diffusers(int width) {
  // Seeded in this order: red takes the first draws, then green, then blue.
  diffuse_error(red_diffuser, 0, -1, 0, width);
  diffuse_error(green_diffuser, 0, -1, 0, width);
  diffuse_error(blue_diffuser, 0, -1, 0, width);
}

} // namespace

void diffuse_color_row(const uint8_t* rgb, uint8_t* indices, int y, int width) {
  if (y == 0) init_color_diffusers(width);
  if (width <= 0) return;
  start_diffusion_line(red_diffuser);
  start_diffusion_line(green_diffuser);
  start_diffusion_line(blue_diffuser);
  // The three components are independent chains, so they overlap.
  constexpr std::integral_constant<int, 3> four_levels;
  constexpr std::integral_constant<int, 15> sixteen_levels;
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = rgb + 3 * x;
    int q_red = diffusion_step(red_diffuser, p[0], four_levels, x);
    int q_green = diffusion_step(green_diffuser, p[1], sixteen_levels, x);
    int q_blue = diffusion_step(blue_diffuser, p[2], four_levels, x);
    indices[x] = static_cast<uint8_t>(q_red * 64 + q_green * 4 + q_blue);
  }
}

int diffuse_color(RgbPixel pixel, int x, int y, int width) {
  if (x == 0 && y == 0) init_color_diffusers(width);
  int q_red = diffuse_error(red_diffuser, pixel.r, 3, x, width);
  int q_green = diffuse_error(green_diffuser, pixel.g, 15, x, width);
  int q_blue = diffuse_error(blue_diffuser, pixel.b, 3, x, width);
  return q_red * 64 + q_green * 4 + q_blue;
}

} // namespace rastrel
