// SPDX-License-Identifier: MIT
#include "aa_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace aa {

std::string header(char form, const std::string& width_field, const std::string& height_field,
                   const std::string& skipped) {
  // Only the lengths are checked, so a test may pass fields that are no numbers; a wrong length
  // would shift whatever follows it. EXPECT_EQ records the failure and the header is still built.
  EXPECT_EQ(width_field.size(), 4u);
  EXPECT_EQ(height_field.size(), 4u);
  EXPECT_EQ(skipped.size(), 6u);
  return std::string("\xFD") + form // offset 0: magic, 'K' mono or 'B' colour
         + skipped                  // offset 2: not read (digits here must not be taken for sizes)
         + width_field              // offset 8: width
         + height_field;            // offset 12: height
}

std::string size_field(int n) {
  char text[8];
  // The 4 is a minimum width: 7 gives three spaces and a 7, while 10000 gives five characters,
  // which the length check in header reports.
  std::snprintf(text, sizeof text, "%4d", n);
  return text;
}

std::string sized_header(char form, const std::string& sizes) {
  EXPECT_EQ(sizes.size(), 8u);
  return header(form, sizes.substr(0, 4), sizes.substr(4, 4), std::string(6, '\0'));
}

std::string plane(int w, int h, const std::function<bool(int, int)>& bit) {
  std::string bytes;
  for (int y = 0; y < h; ++y) {
    for (int x0 = 0; x0 < w; x0 += 8) {
      unsigned byte = 0;
      // The comparison with w comes first, so bit is not called beyond the row. With w = 10 the
      // second byte holds pixels 8 and 9, then six 1 bits.
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x0 + i >= w || bit(x0 + i, y) ? 1u : 0u);
      bytes += static_cast<char>(byte);
    }
  }
  return bytes;
}

std::string mono_file(int w, int h, const std::function<int(int, int)>& white) {
  return header('K', size_field(w), size_field(h)) + plane(w, h, [&](int x, int y) { return white(x, y) != 0; });
}

std::string color_file(int w, int h, const std::function<int(int, int)>& index) {
  return header('B', size_field(w), size_field(h)) + plane(w, h, [&](int x, int y) { return (index(x, y) & 1) != 0; }) +
         plane(w, h, [&](int x, int y) { return (index(x, y) & 4) != 0; }) +
         plane(w, h, [&](int x, int y) { return (index(x, y) & 2) != 0; });
}

pnm::Rgb color_of(int index) {
  // Index 5 has bits 2 and 0 set, which gives {255, 0, 255}.
  return {uint8_t(index & 4 ? 255 : 0), uint8_t(index & 2 ? 255 : 0), uint8_t(index & 1 ? 255 : 0)};
}

} // namespace aa
