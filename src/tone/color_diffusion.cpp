#include "tone/color_diffusion.h"

#include "tone/halftone.h"

namespace rastrel {
namespace {

ErrorDiffuser red_diffuser;
ErrorDiffuser green_diffuser;
ErrorDiffuser blue_diffuser;

} // namespace

int diffuse_color(RgbPixel pixel, int x, int y, int width) {
  if (x == 0 && y == 0) {
    // Seeded in this order: red takes the first draws, then green, then blue.
    diffuse_error(red_diffuser, 0, -1, 0, width);
    diffuse_error(green_diffuser, 0, -1, 0, width);
    diffuse_error(blue_diffuser, 0, -1, 0, width);
  }
  int q_red = diffuse_error(red_diffuser, pixel.r, 3, x, width);
  int q_green = diffuse_error(green_diffuser, pixel.g, 15, x, width);
  int q_blue = diffuse_error(blue_diffuser, pixel.b, 3, x, width);
  return q_red * 64 + q_green * 4 + q_blue;
}

} // namespace rastrel
