// SPDX-License-Identifier: MIT
#include "driver/geometry.h"

#include <cstdint>

#include "core/error_stream.h"
#include "core/messages.h"
#include "core/services.h"

namespace rastrel {
namespace {

void check_trim(const Trim& t, const ImageDesc& source) {
  // True sums: amounts near 32767 must not wrap into a small width.
  int32_t across = int32_t{t.left} + t.right;
  int32_t down = int32_t{t.top} + t.bottom;
  if (t.left < 0 || t.right < 0 || t.top < 0 || t.bottom < 0 || across >= source.width || down >= source.height) {
    fail_with_usage(msg::bad_trim, t.left, t.right, t.top, t.bottom, source.width, source.height);
  }
}

void apply_trim(const Trim& t, ImageDesc& source) {
  if (t.top <= 0 && t.bottom <= 0 && t.left <= 0 && t.right <= 0) return;
  int16_t width = static_cast<int16_t>(source.width - t.left - t.right);
  int16_t height = static_cast<int16_t>(source.height - t.top - t.bottom);
  write_report(msg::trimming_line, source.width, source.height, width, height);
  write_report(msg::trimming_amounts, t.left, t.right, t.top, t.bottom);
  source.width = width;
  source.height = height;
}

// The other side of the aspect ratio, rounded half up. The half of the
// divisor is a 16-bit division; the rest is 32-bit. A side that rounds to 0
// becomes 1: an image with no rows or no columns is no image.
int16_t derive_side(int16_t given, int16_t along, int16_t across) {
  int32_t derived = (int32_t{given} * across + along / 2) / along;
  if (derived > INT16_MAX) fail_out_of_memory(); // no row could be that long
  return static_cast<int16_t>(derived < 1 ? 1 : derived);
}

} // namespace

void decide_geometry(ImageDesc& source, ImageDesc& target, const Trim& t) {
  write_report(msg::format_line, format_name(source.format), format_name(target.format));
  check_trim(t, source);
  apply_trim(t, source);

  if (target.width <= 0 && target.height <= 0) {
    target.width = source.width;
    target.height = source.height;
  } else if (target.width <= 0) {
    target.width = derive_side(target.height, source.height, source.width);
  } else if (target.height <= 0) {
    target.height = derive_side(target.width, source.width, source.height);
  }
  write_report(msg::scaling_line, source.width, source.height, target.width, target.height);
}

} // namespace rastrel
