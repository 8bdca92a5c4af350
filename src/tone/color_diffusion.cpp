#include "tone/color_diffusion.h"

#include "tone/halftone.h"

namespace rastrel {
namespace {

ErrorDiffuser red_diffuser;
ErrorDiffuser green_diffuser;
ErrorDiffuser blue_diffuser;

void init_color_diffusers(int width) {
  // Seeded in this order: red takes the first draws, then green, then blue.
  init_diffuser(red_diffuser, width);
  init_diffuser(green_diffuser, width);
  init_diffuser(blue_diffuser, width);
}

} // namespace

void diffuse_color_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n, int width) {
  if (x0 == 0) {
    if (y == 0) init_color_diffusers(width);
    start_diffusion_line(red_diffuser);
    start_diffusion_line(green_diffuser);
    start_diffusion_line(blue_diffuser);
  }
  // Local copies, which the index stores cannot alias.
  const ErrorDiffuser red = red_diffuser;
  const ErrorDiffuser green = green_diffuser;
  const ErrorDiffuser blue = blue_diffuser;
  // The residual left of x0: the margin at the start of the row, else the
  // one the previous span stored.
  int32_t left_red = red.cur_row[x0];
  int32_t left_green = green.cur_row[x0];
  int32_t left_blue = blue.cur_row[x0];
  // The three components are independent chains, so they overlap.
  for (int i = 0; i < n; ++i) {
    const int x = x0 + i;
    const uint8_t* p = rgb + 3 * i;
    const int32_t q_red = diffusion_step<3>(red, p[0], left_red, x);
    const int32_t q_green = diffusion_step<15>(green, p[1], left_green, x);
    const int32_t q_blue = diffusion_step<3>(blue, p[2], left_blue, x);
    indices[i] = static_cast<uint8_t>(q_red * 64 + q_green * 4 + q_blue);
  }
}

} // namespace rastrel
