// SPDX-License-Identifier: MIT
// PNG and JPEG sources written by other programs at test time (netpbm,
// ImageMagick, Pillow; cjpeg and ImageMagick for JPEG), read by rastrel and
// compared byte for byte with rastrel's conversion of the picture they were
// made from (PNG, lossless) or of djpeg's decoding (JPEG, the same library
// and settings). Each PNG case first checks that the tool wrote the colour
// type, depth and interlace the case is about. Every case skips when a
// tool it needs is absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"
#include "png_jpeg_support.h"

namespace {

// Neither side is a multiple of 8, so rows end inside a byte and JPEG blocks are cut at the edges.
// A 1-bit row of 37 pixels takes 5 bytes with 3 bits unused, and a 2-bit row takes 74 bits, or 10
// bytes with 6 bits unused. In 16x16 JPEG units the picture is 3 across and 2 down, the last ones
// only partly filled.
constexpr int kW = 37;
constexpr int kH = 23;

// One row of the test tables, shared by the PNG and JPEG suites. The name becomes part of the
// test's name and of its temporary file names, so it must be unique within a suite and hold only
// letters, digits and underscores.
struct ToolCase {
  const char* name;
  std::vector<std::string> tools; // "pil" stands for a Python with Pillow
  Picture picture;                // what the tool is given, as $IN
  // The shell expands the variables, so recipes keep them in double quotes to survive spaces in
  // paths.
  std::string recipe;             // shell: reads $IN, writes $OUT (also $ALPHA, $PY)
  // In the order depth, colour type, interlace, the last two as PNG numbers them: {8, 2, 0} is
  // 8-bit RGB without interlace, {4, 3, 1} a 4-bit palette with Adam7. JPEG cases leave it as {}
  // because their test does not read it.
  PngKind kind;                   // PNG: what the tool must have written
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }
std::string case_name(const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; }

// The tools of the case, or why it is skipped.
std::string missing_tool(const ToolCase& c) {
  // Stops at the first absent tool. The reason is returned as text because GTEST_SKIP returns from
  // the function it stands in, so it has to be used in the test body.
  for (const auto& tool : c.tools) {
    if (tool == "pil") {
      if (pillow_python().empty()) return "no Python with Pillow";
    } else if (!have_program(tool)) {
      return tool + " is not installed";
    }
  }
  return "";
}

// Runs the recipe on the case's picture; gives the file it made.
std::string make_with_tool(const ToolCase& c, const std::string& in, const std::string& suffix) {
  const std::string out = in + suffix;
  // Written for every case, though only the recipes with -alpha read it. It has the picture's own
  // size, which pnmtopng requires of an alpha mask.
  const std::string alpha = write_temp_file(std::string(c.name) + ".alpha.pgm", picture_bytes(kAlphaPgm, kW, kH));
  // The semicolon matters: the assignments must be finished before the shell expands $IN and the
  // others in the recipe. As a prefix to the same command they would be expanded too early. PY is
  // simply empty when no Python has Pillow.
  RunResult r = run_shell("IN=" + shell_quote(in) + " OUT=" + shell_quote(out) + " ALPHA=" + shell_quote(alpha) +
                          " PY=" + shell_quote(pillow_python()) + "; " + c.recipe + " 2>/dev/null");
  // An ASSERT cannot be used in a function that returns a value, so after a failed recipe the path
  // is still returned and the caller goes on to its own checks.
  EXPECT_EQ(r.status, 0) << c.recipe;
  return out;
}

// The targets each source is converted to: colour, gray, two-level by error
// diffusion and by an ordered screen, a scaled and gamma-corrected colour.
const std::vector<std::vector<std::string>> target_sets = {
    {"-ppm"}, {"-pgm"}, {}, {"-dither=c4"}, {"-ppm", "-hsize=50", "-vsize=9", "-gamma=2.2", "-r"}};

// rastrel's conversion of `file` to each target set is that of `reference`,
// byte for byte, with nothing on the error stream.
void expect_same_conversions(const std::string& file, const std::string& reference) {
  for (const auto& targets : target_sets) {
    const RunResult ours = run_quietly(targets, file);
    const RunResult expected = run_quietly(targets, reference);
    // Guards the comparison: if the reference cannot be read, its output proves nothing. The
    // ASSERT leaves only this helper, not the calling test, so callers make this their last step.
    ASSERT_EQ(expected.status, 0) << "the reference is no PNM";
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
    // Comparing inside EXPECT_TRUE keeps the binary images out of the failure message, which names
    // the target set instead.
    EXPECT_TRUE(ours.out == expected.out) << "targets " << ::testing::PrintToString(targets);
  }
}

class PngTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(PngTools, SameAsThePictureItWasMadeFrom) {
  SKIP_WITHOUT_PNG();
  const ToolCase& c = GetParam();
  if (const std::string why = missing_tool(c); !why.empty()) GTEST_SKIP() << why;
  const std::string in = write_temp_file(std::string(c.name) + ".pnm", picture_bytes(c.picture, kW, kH));
  const std::string png = make_with_tool(c, in, ".png");
  const std::string bytes = read_file(png);
  // An encoder may store the same pixels in another form, such as a palette for a picture with few
  // colours. The comparison would then pass without testing the format in the case's name, so the
  // kind is checked first.
  ASSERT_EQ(png_kind(bytes), c.kind) << "the tool wrote another kind of PNG: " << describe(png_kind(bytes));
  // The reference is the picture without alpha, so the alpha cases pass only if the alpha samples
  // leave the output unchanged.
  expect_same_conversions(png, in);
}

// Opens a single-quoted Python program that each recipe must finish and close with its own single
// quote. The shell expands nothing inside it, so the paths follow as arguments, sys.argv[1] and
// sys.argv[2], and Python strings in it need double quotes.
const std::string pil_save = "\"$PY\" -c 'import sys; from PIL import Image; ";

// Options such as -force, the PNG24: prefix and the png: defines hold the encoder to the wanted
// kind. Palette depth follows the number of colours: five are too many for 2-bit indexes, and PNG
// has no 3-bit depth, so 4 is expected.
INSTANTIATE_TEST_SUITE_P(
    Sources, PngTools,
    ::testing::Values(
        ToolCase{"pnmtopng_gray1", {"pnmtopng"}, kPbm, "pnmtopng \"$IN\" >\"$OUT\"", {1, 0, 0}},
        ToolCase{"pnmtopng_gray2", {"pnmtopng"}, kPgm3, "pnmtopng \"$IN\" >\"$OUT\"", {2, 0, 0}},
        ToolCase{"pnmtopng_gray4", {"pnmtopng"}, kPgm15, "pnmtopng \"$IN\" >\"$OUT\"", {4, 0, 0}},
        ToolCase{"pnmtopng_gray8", {"pnmtopng"}, kPgm255, "pnmtopng \"$IN\" >\"$OUT\"", {8, 0, 0}},
        ToolCase{"pnmtopng_gray16", {"pnmtopng"}, kPgm65535, "pnmtopng \"$IN\" >\"$OUT\"", {16, 0, 0}},
        ToolCase{"pnmtopng_rgb8", {"pnmtopng"}, kPpm255, "pnmtopng -force \"$IN\" >\"$OUT\"", {8, 2, 0}},
        ToolCase{"pnmtopng_rgb16", {"pnmtopng"}, kPpm65535, "pnmtopng \"$IN\" >\"$OUT\"", {16, 2, 0}},
        ToolCase{"pnmtopng_gray_alpha8", {"pnmtopng"}, kPgm255, "pnmtopng -alpha=\"$ALPHA\" \"$IN\" >\"$OUT\"",
                 {8, 4, 0}},
        ToolCase{"pnmtopng_rgb_alpha8", {"pnmtopng"}, kPpm255, "pnmtopng -force -alpha=\"$ALPHA\" \"$IN\" >\"$OUT\"",
                 {8, 6, 0}},
        ToolCase{"pnmtopng_palette1", {"pnmtopng"}, kPalette2, "pnmtopng \"$IN\" >\"$OUT\"", {1, 3, 0}},
        ToolCase{"pnmtopng_palette2", {"pnmtopng"}, kPalette4, "pnmtopng \"$IN\" >\"$OUT\"", {2, 3, 0}},
        ToolCase{"pnmtopng_palette4", {"pnmtopng"}, kPalette5, "pnmtopng \"$IN\" >\"$OUT\"", {4, 3, 0}},
        ToolCase{"pnmtopng_palette8", {"pnmtopng"}, kPalette200, "pnmtopng \"$IN\" >\"$OUT\"", {8, 3, 0}},
        ToolCase{"pnmtopng_interlaced_rgb8", {"pnmtopng"}, kPpm255, "pnmtopng -force -interlace \"$IN\" >\"$OUT\"",
                 {8, 2, 1}},
        ToolCase{"pnmtopng_interlaced_gray1", {"pnmtopng"}, kPbm, "pnmtopng -interlace \"$IN\" >\"$OUT\"", {1, 0, 1}},
        ToolCase{"pnmtopng_interlaced_palette4", {"pnmtopng"}, kPalette5, "pnmtopng -interlace \"$IN\" >\"$OUT\"",
                 {4, 3, 1}},
        ToolCase{"magick_rgb8", {"convert"}, kPpm255, "convert \"$IN\" PNG24:\"$OUT\"", {8, 2, 0}},
        ToolCase{"magick_rgb16", {"convert"}, kPpm65535, "convert \"$IN\" PNG48:\"$OUT\"", {16, 2, 0}},
        ToolCase{"magick_rgb_alpha8", {"convert"}, kPpm255, "convert \"$IN\" PNG32:\"$OUT\"", {8, 6, 0}},
        ToolCase{"magick_rgb_alpha16", {"convert"}, kPpm65535, "convert \"$IN\" PNG64:\"$OUT\"", {16, 6, 0}},
        ToolCase{"magick_palette8", {"convert"}, kPalette200, "convert \"$IN\" PNG8:\"$OUT\"", {8, 3, 0}},
        ToolCase{"magick_gray8", {"convert"}, kPgm255,
                 "convert \"$IN\" -define png:color-type=0 -define png:bit-depth=8 PNG:\"$OUT\"", {8, 0, 0}},
        ToolCase{"magick_gray16", {"convert"}, kPgm65535,
                 "convert \"$IN\" -define png:color-type=0 -define png:bit-depth=16 PNG:\"$OUT\"", {16, 0, 0}},
        ToolCase{"magick_gray_alpha16", {"convert"}, kPgm65535,
                 "convert \"$IN\" -alpha on -define png:color-type=4 -define png:bit-depth=16 PNG:\"$OUT\"",
                 {16, 4, 0}},
        ToolCase{"magick_interlaced_rgb16", {"convert"}, kPpm65535, "convert \"$IN\" -interlace PNG PNG48:\"$OUT\"",
                 {16, 2, 1}},
        ToolCase{"pillow_gray1", {"pil"}, kPbm, pil_save + "Image.open(sys.argv[1]).save(sys.argv[2])' \"$IN\" \"$OUT\"",
                 {1, 0, 0}},
        ToolCase{"pillow_gray8", {"pil"}, kPgm255,
                 pil_save + "Image.open(sys.argv[1]).save(sys.argv[2])' \"$IN\" \"$OUT\"", {8, 0, 0}},
        ToolCase{"pillow_gray_alpha8", {"pil"}, kPgm255,
                 pil_save + "Image.open(sys.argv[1]).convert(\"LA\").save(sys.argv[2])' \"$IN\" \"$OUT\"", {8, 4, 0}},
        ToolCase{"pillow_rgb8", {"pil"}, kPpm255,
                 pil_save + "Image.open(sys.argv[1]).save(sys.argv[2])' \"$IN\" \"$OUT\"", {8, 2, 0}},
        ToolCase{"pillow_rgb_alpha8", {"pil"}, kPpm255,
                 pil_save + "Image.open(sys.argv[1]).convert(\"RGBA\").save(sys.argv[2])' \"$IN\" \"$OUT\"",
                 {8, 6, 0}}),
    case_name);

class JpegTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(JpegTools, SameAsDjpeg) {
  SKIP_WITHOUT_JPEG();
  const ToolCase& c = GetParam();
  if (const std::string why = missing_tool(c); !why.empty()) GTEST_SKIP() << why;
  // Checked apart from the case's tools, which name only the encoder; every case needs djpeg for
  // its reference.
  if (!have_program("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  const std::string in = write_temp_file(std::string(c.name) + ".pnm", picture_bytes(c.picture, kW, kH));
  const std::string jpeg = make_with_tool(c, in, ".jpg");
  // The exit status is not examined here; a reference that is not a readable PNM is left to the
  // ASSERT in expect_same_conversions.
  const std::string decoded = write_temp_file(std::string(c.name) + ".djpeg.pnm",
                                              run_shell("djpeg " + shell_quote(jpeg) + " 2>/dev/null").out);
  expect_same_conversions(jpeg, decoded);
}

// The cases vary chroma sampling, scan order, entropy coding and colour space. With cjpeg's
// default 2x2 sampling the 37x23 picture has 19x12 chroma samples, with 2x1 it has 19x23, and with
// 1x1 the full size, so odd edges are upsampled in different ways.
INSTANTIATE_TEST_SUITE_P(
    Sources, JpegTools,
    ::testing::Values(ToolCase{"cjpeg_420", {"cjpeg"}, kPpm255, "cjpeg \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_444", {"cjpeg"}, kPpm255, "cjpeg -sample 1x1 \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_422", {"cjpeg"}, kPpm255, "cjpeg -sample 2x1 \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_gray", {"cjpeg"}, kPgm255, "cjpeg \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_grayscale_of_colour", {"cjpeg"}, kPpm255, "cjpeg -grayscale \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_progressive", {"cjpeg"}, kPpm255, "cjpeg -progressive \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_progressive_gray", {"cjpeg"}, kPgm255, "cjpeg -progressive \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_restart_every_row", {"cjpeg"}, kPpm255, "cjpeg -restart 1 \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_arithmetic", {"cjpeg"}, kPpm255, "cjpeg -arithmetic \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_best", {"cjpeg"}, kPpm255, "cjpeg -optimize -quality 100 \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"cjpeg_rgb", {"cjpeg"}, kPpm255, "cjpeg -rgb \"$IN\" >\"$OUT\"", {}},
                      ToolCase{"magick", {"convert"}, kPpm255, "convert \"$IN\" -quality 90 JPEG:\"$OUT\"", {}},
                      ToolCase{"pillow_progressive", {"pil"}, kPpm255,
                               pil_save + "Image.open(sys.argv[1]).save(sys.argv[2], \"JPEG\", progressive=True)' "
                                          "\"$IN\" \"$OUT\"",
                               {}}),
    case_name);

} // namespace
