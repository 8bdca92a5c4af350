// SPDX-License-Identifier: MIT
// GIF test material from other projects, read from the shared conformance
// folder at test time (skipped when it is absent): the pygif suite with its
// composited RGBA frames, giflib's classic pictures with their RGB dumps,
// and Pillow's GIF edge cases. Each file has a verdict under this program's
// rules; accepted files are compared pixel by pixel with an oracle.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"
#include "gif_test_support.h"
#include "run_text.h"
#include "run_checks.h"

namespace {

enum Verdict {
  kPixels,      // decodes; compared with the set's own expected pixels
  kDecodes,     // decodes; compared with giftopnm's decoding where it gives one
  kUnsupported, // refused while the header is read
  kDataError,   // the decoder reports a data error
  kSizeRefused, // a size above 32767 reads as negative; the trim check refuses it
};

struct ConformanceCase {
  const char* path; // below the conformance folder
  Verdict verdict;
};

void PrintTo(const ConformanceCase& c, std::ostream* os) { *os << c.path; }

// Why a conformance file cannot be read, "" when it can: the folder, or the
// set holding the file (so that a missing set is one reason), or the file.
std::string missing(const std::string& dir, const std::string& path) {
  if (dir.empty()) return no_conformance_reason();
  const std::string set = path.substr(0, path.rfind('/'));
  if (!std::filesystem::is_directory(dir + "/" + set)) return "no " + set + " in " + dir;
  if (read_file(dir + "/" + path).empty()) return "missing " + dir + "/" + path;
  return "";
}

// The value of "key = value" in the given section of a pygif .conf file.
std::string conf_value(const std::string& conf, const std::string& section, const std::string& key) {
  size_t s = conf.find("[" + section + "]");
  if (s == std::string::npos) return "";
  size_t end = conf.find("\n[", s + 1);
  size_t k = conf.find("\n" + key + " = ", s);
  if (k == std::string::npos || k > end) return "";
  k += key.size() + 4;
  return conf.substr(k, conf.find('\n', k) - k);
}

// Compares the decoded first image with a screen-sized oracle (3 or 4 bytes
// per pixel) wherever the image covers the screen and the oracle is opaque.
void compare_with_screen(const PpmImage& got, const GifParts& p, const std::string& oracle, int bytes_per_pixel) {
  ASSERT_EQ(oracle.size(),
            static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * static_cast<size_t>(bytes_per_pixel));
  ASSERT_EQ(got.width, p.image_width);
  ASSERT_EQ(got.height, p.image_height);
  int mismatches = 0, compared = 0;
  for (int y = 0; y < p.image_height && p.top + y < p.height; ++y) {
    for (int x = 0; x < p.image_width && p.left + x < p.width; ++x) {
      size_t o = (static_cast<size_t>(p.top + y) * static_cast<size_t>(p.width) + static_cast<size_t>(p.left + x)) *
                 static_cast<size_t>(bytes_per_pixel);
      if (bytes_per_pixel == 4 && static_cast<unsigned char>(oracle[o + 3]) != 255) continue;
      ++compared;
      size_t g = (static_cast<size_t>(y) * static_cast<size_t>(p.image_width) + static_cast<size_t>(x)) * 3;
      if (got.pixels.compare(g, 3, oracle, o, 3) != 0 && ++mismatches <= 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Only an image placed wholly off the screen leaves nothing to compare.
  if (p.left < p.width && p.top < p.height) {
    EXPECT_GT(compared, 0);
  }
}

// The expected pixels that come with the file, and their form.
std::string own_oracle(const std::string& dir, const std::string& path, int& bytes_per_pixel) {
  std::string stem = path.substr(0, path.size() - 4);
  if (path.rfind("pygif/", 0) == 0) {
    bytes_per_pixel = 4;
    std::string conf = read_file(dir + "/" + stem + ".conf");
    std::string frame = conf_value(conf, "frame0", "pixels");
    return frame.empty() ? "" : read_file(dir + "/pygif/test-suite/" + frame);
  }
  bytes_per_pixel = 3; // giflib: pic/NAME.gif -> tests/NAME.rgb
  return read_file(dir + "/giflib/tests/" + stem.substr(stem.rfind('/') + 1) + ".rgb");
}

class GifConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(GifConformance, Verdict) {
  const std::string dir = conformance_dir();
  const ConformanceCase& c = GetParam();
  if (const std::string why = missing(dir, c.path); !why.empty()) GTEST_SKIP() << why;
  const std::string file = dir + "/" + c.path;
  const std::string bytes = read_file(file);

  RunResult r = run_rastrel({"-ppm", file});
  switch (c.verdict) {
  case kUnsupported:
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, text::gif_unsupported());
    EXPECT_EQ(r.status, 255);
    return;
  case kDataError: {
    const std::string& message = text::gif_data_error();
    EXPECT_EQ(r.out.rfind("P6\n", 0), 0u);
    ASSERT_GE(r.err.size(), message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
    EXPECT_EQ(r.status, 255);
    return;
  }
  case kSizeRefused:
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, text::format_line("GIF", "raw PPM") + text::bad_trim(0, 0, 0, 0) + usage_text());
    EXPECT_EQ(r.status, 1);
    return;
  case kPixels:
  case kDecodes: break;
  }

  ASSERT_EQ(r.status, 0) << r.err;
  PpmImage got = parse_ppm(r.out);
  ASSERT_EQ(got.error, "");
  GifParts p = split_gif(bytes);
  ASSERT_FALSE(p.descriptor.empty()) << "no image descriptor: " << p.structure_error;
  if (c.verdict == kPixels) {
    int bytes_per_pixel = 3;
    std::string oracle = own_oracle(dir, c.path, bytes_per_pixel);
    ASSERT_FALSE(oracle.empty()) << "no expected pixels for " << c.path;
    compare_with_screen(got, p, oracle, bytes_per_pixel);
    return;
  }
  EXPECT_EQ(got.width, p.image_width);
  EXPECT_EQ(got.height, p.image_height);
  if (!have_program("giftopnm") || !have_program("ppmtoppm"))
    GTEST_SKIP() << "giftopnm is not installed: only the size of the image was checked";
  RunResult peer = run_shell("giftopnm '" + file + "' 2>/dev/null | ppmtoppm 2>/dev/null");
  PpmImage expected = parse_ppm(peer.out);
  if (!expected.error.empty()) return; // giftopnm does not read it: the size is all there is to check
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_TRUE(same_bytes(got.pixels, expected.pixels)) << "against giftopnm";
}

std::string case_name(const ::testing::TestParamInfo<ConformanceCase>& info) {
  std::string path = info.param.path, name;
  path = path.substr(path.rfind('/') + 1);
  for (char ch : path.substr(0, path.size() - 4)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

#define PYGIF(name, verdict)                                                                                           \
  ConformanceCase { "pygif/test-suite/" name ".gif", verdict }
#define PILLOW(name, verdict)                                                                                          \
  ConformanceCase { "pillow/Tests/images/" name ".gif", verdict }

INSTANTIATE_TEST_SUITE_P(
    Pygif, GifConformance,
    ::testing::Values(
        PYGIF("depth1", kPixels), PYGIF("depth2", kPixels), PYGIF("depth3", kPixels), PYGIF("depth4", kPixels),
        PYGIF("depth5", kPixels), PYGIF("depth6", kPixels), PYGIF("depth7", kPixels), PYGIF("depth8", kPixels),
        PYGIF("four-colors", kPixels), PYGIF("all-reds", kPixels), PYGIF("all-greens", kPixels),
        PYGIF("all-blues", kPixels), PYGIF("255-codes", kPixels), PYGIF("4095-codes", kPixels),
        PYGIF("4095-codes-clear", kPixels), PYGIF("large-codes", kPixels), PYGIF("many-clears", kPixels),
        PYGIF("double-clears", kPixels), PYGIF("no-clear", kPixels), PYGIF("local-color-table", kPixels),
        PYGIF("no-global-color-table", kPixels), PYGIF("high-color", kPixels), PYGIF("gif87a", kPixels),
        PYGIF("comment", kPixels), PYGIF("large-comment", kPixels), PYGIF("nul-comment", kPixels),
        PYGIF("invalid-ascii-comment", kPixels), PYGIF("invalid-utf8-comment", kPixels),
        PYGIF("unknown-extension", kPixels), PYGIF("unknown-application-extension", kPixels),
        PYGIF("nul-application-extension", kPixels), PYGIF("xmp-data", kPixels), PYGIF("xmp-data-empty", kPixels),
        PYGIF("icc-color-profile", kPixels), PYGIF("icc-color-profile-empty", kPixels), PYGIF("loop-animexts", kPixels),
        PYGIF("loop-buffer", kPixels), PYGIF("loop-buffer_max", kPixels), PYGIF("loop-infinite", kPixels),
        PYGIF("loop-max", kPixels), PYGIF("loop-once", kPixels), PYGIF("transparent", kPixels),
        PYGIF("invalid-transparent", kPixels), PYGIF("disabled-transparent", kPixels),
        PYGIF("unset-transparent", kPixels), PYGIF("invalid-background", kPixels), PYGIF("image-inside-bg", kPixels),
        PYGIF("image-outside-bg", kPixels), PYGIF("image-overlap-bg", kPixels), PYGIF("missing-pixels", kPixels),
        PYGIF("images-combine", kPixels), PYGIF("extra-pixels", kPixels), PYGIF("extra-data", kPixels),
        PYGIF("no-eoi", kPixels), PYGIF("no-clear-and-eoi", kPixels), PYGIF("max-codes", kPixels),
        PYGIF("animation-no-delays", kPixels), PYGIF("gif87a-animation", kPixels),
        // Frames composited from later images, or no frame listed.
        PYGIF("plain-text", kDecodes), PYGIF("images-overlap", kDecodes), PYGIF("dispose-restore-previous", kDecodes),
        PYGIF("max-width", kSizeRefused), PYGIF("max-height", kSizeRefused),
        // Interlaced, and animations whose first image has several extension
        // blocks before it.
        PYGIF("interlace", kPixels), PYGIF("animation", kPixels), PYGIF("animation-speed", kPixels),
        PYGIF("animation-zero-delays", kPixels), PYGIF("animation-multi-image", kPixels),
        PYGIF("animation-multi-image-explicit-zero-delay", kPixels), PYGIF("dispose-keep", kPixels),
        PYGIF("dispose-none", kPixels), PYGIF("dispose-restore-background", kPixels), PYGIF("no-data", kUnsupported),
        PYGIF("zero-width", kUnsupported), PYGIF("zero-height", kUnsupported), PYGIF("zero-size", kUnsupported),
        PYGIF("max-size", kUnsupported), PYGIF("overflow-codes", kUnsupported),
        PYGIF("overflow-codes-max", kUnsupported),
        // The file ends where the minimum code size should stand (or a ';'
        // stands there): no code size from 2 to 11.
        PYGIF("image-zero-width", kUnsupported), PYGIF("image-zero-height", kUnsupported),
        PYGIF("image-zero-size", kUnsupported), PYGIF("invalid-code", kDataError), PYGIF("invalid-colors", kDataError)),
    case_name);

INSTANTIATE_TEST_SUITE_P(Giflib, GifConformance,
                         ::testing::Values(ConformanceCase{"giflib/pic/gifgrid.gif", kPixels},
                                           ConformanceCase{"giflib/pic/porsche.gif", kPixels},
                                           ConformanceCase{"giflib/pic/solid2.gif", kPixels},
                                           ConformanceCase{"giflib/pic/treescap.gif", kPixels},
                                           ConformanceCase{"giflib/tests/wedge.gif", kDecodes},
                                           ConformanceCase{"giflib/pic/treescap-interlaced.gif", kPixels},
                                           ConformanceCase{"giflib/pic/x-trans.gif", kPixels},
                                           // Animations: their dumps show every frame composited.
                                           ConformanceCase{"giflib/pic/fire.gif", kDecodes},
                                           ConformanceCase{"giflib/pic/welcome2.gif", kDecodes}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(
    Pillow, GifConformance,
    ::testing::Values(PILLOW("background_outside_palette", kDecodes), PILLOW("comment_after_only_frame", kDecodes),
                      PILLOW("no_palette", kDecodes), PILLOW("no_palette_with_background", kDecodes),
                      PILLOW("test.colors", kDecodes), PILLOW("test_extents", kDecodes), PILLOW("issue_2811", kDecodes),
                      PILLOW("hopper", kDecodes), PILLOW("chi", kDecodes), PILLOW("iss634", kDecodes),
                      PILLOW("missing_background", kDecodes), PILLOW("multiple_comments", kDecodes),
                      PILLOW("transparent", kDecodes), PILLOW("text_mono", kDecodes),
                      PILLOW("hopper_zero_comment_subblocks", kDecodes),
                      // Both give a minimum code size of 143.
                      PILLOW("decompression_bomb", kUnsupported), PILLOW("zero_width", kUnsupported)),
    case_name);

// No colour table at all, screen size field 0: the ramp 0, 255; the one
// pixel is index 0, black.
TEST(GifConformanceRamp, PillowNoPaletteIsBlack) {
  const std::string dir = conformance_dir();
  const std::string path = "pillow/Tests/images/no_palette.gif";
  if (const std::string why = missing(dir, path); !why.empty()) GTEST_SKIP() << why;
  const std::string file = dir + "/" + path;
  RunResult r = run_rastrel({"-ppm", file});
  EXPECT_EQ(hex(r.out), hex(std::string("P6\n1 1\n255\n\0\0\0", 14)));
  EXPECT_EQ(r.status, 0);
}

} // namespace
