// SPDX-License-Identifier: MIT
// GIF sources written by independent encoders (netpbm's pamtogif/ppmtogif,
// ImageMagick, gifsicle) at test time, read by rastrel and compared pixel
// for pixel with an independent decoder (giftopnm, else ImageMagick). Some
// files are re-packaged after the encoder, without touching their LZW codes:
// the global table moved into the image as a local one, the table replaced
// by nothing (the gray ramp), the data cut into other sub-block lengths.
// Every test skips when a tool it needs is absent.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli_support.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_text.h"
#include "run_checks.h"

namespace {

enum Repack {
  kAsWritten,
  kLocalTable,      // the global table moved behind the image descriptor
  kLocalOverGlobal, // that, and a 256-entry black global table in front
  kNoTable,         // the table left out: the ramp stands in for it
  kBlocksOf1,
  kBlocksOf7,
};

struct ToolCase {
  const char* name;
  std::vector<std::string> tools;
  std::string recipe; // shell: reads $IN (a PPM), writes $OUT (a GIF)
  int width, height, colours;
  Repack repack;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// The first image as an independent decoder sees it, as a raw PPM.
std::string peer_decode(const std::string& gif_path) {
  if (have_program("giftopnm") && have_program("ppmtoppm"))
    return run_shell("giftopnm " + shell_quote(gif_path) + " 2>/dev/null | ppmtoppm 2>/dev/null").out;
  return run_shell("convert " + shell_quote(gif_path + "[0]") + " -depth 8 ppm:- 2>/dev/null").out;
}

class GifTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(GifTools, MatchesPeerDecoder) {
  const ToolCase& c = GetParam();
  for (const auto& tool : c.tools)
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!have_program("giftopnm") && !have_program("convert")) GTEST_SKIP() << "no GIF decoder to compare with";

  const std::string stem = c.name;
  const std::string in = write_temp_file(stem + ".ppm", pnm::pattern_ppm(c.width, c.height, c.colours));
  const std::string made = in.substr(0, in.size() - 4) + ".made.gif";
  RunResult enc = run_shell("IN=" + shell_quote(in) + " OUT=" + shell_quote(made) + "; " + c.recipe);
  ASSERT_EQ(enc.status, 0) << c.recipe;

  GifParts parts = split_gif(read_file(made));
  ASSERT_EQ(parts.structure_error, "") << "no single image in the encoder's file";
  std::string ours, oracle_file;
  unsigned char screen_flags = static_cast<unsigned char>(parts.head[10]);
  switch (c.repack) {
  case kAsWritten: ours = read_file(made); break;
  case kBlocksOf1: ours = join_gif(parts, 1); break;
  case kBlocksOf7: ours = join_gif(parts, 7); break;
  case kLocalTable:
  case kLocalOverGlobal:
    ASSERT_TRUE(parts.local_table.empty());
    parts.descriptor[9] = static_cast<char>(0x80 | (screen_flags & 7));
    parts.local_table = parts.palette;
    parts.palette = c.repack == kLocalOverGlobal ? std::string(768, '\0') : "";
    parts.head[10] =
        static_cast<char>(c.repack == kLocalOverGlobal ? (screen_flags & 0x70) | 0x87 : screen_flags & 0x7F);
    ours = join_gif(parts, 255);
    break;
  case kNoTable: {
    // The oracle keeps a table, holding the ramp i * 255 / maxval.
    int maxval = (2 << (screen_flags & 7)) - 1;
    std::string ramp;
    for (int i = 0; i <= maxval; ++i) ramp += std::string(3, static_cast<char>(i * 255 / maxval));
    parts.palette = ramp;
    oracle_file = write_temp_file(stem + ".ramp.gif", join_gif(parts, 255));
    parts.palette.clear();
    parts.head[10] = static_cast<char>(screen_flags & 0x7F);
    ours = join_gif(parts, 255);
    break;
  }
  }
  const std::string ours_file = write_temp_file(stem + ".gif", ours);
  const std::string expected = peer_decode(oracle_file.empty() ? ours_file : oracle_file);
  ASSERT_EQ(expected.rfind("P6\n", 0), 0u) << "the peer decoder gave no PPM";

  RunResult r = run_rastrel({"-ppm", ours_file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(same_bytes(r.out, expected)) << "against the peer decoder";

  // Gray and two-level targets: the same as from the peer's PPM, which takes
  // the PNM reader's path.
  const std::string peer_ppm = write_temp_file(stem + ".peer.ppm", expected);
  for (const char* target : {"-pgm", "-pbm"}) {
    RunResult from_gif = run_rastrel({target, ours_file});
    RunResult from_ppm = run_rastrel({target, peer_ppm});
    EXPECT_EQ(from_gif.status, 0);
    EXPECT_TRUE(same_bytes(from_gif.out, from_ppm.out)) << target;
  }
}

std::string tool_case_name(const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; }

const std::vector<std::string> kNetpbm = {"pamtogif"};
const std::vector<std::string> kMagick = {"convert"};
const std::vector<std::string> kGifsicle = {"pamtogif", "gifsicle"};
const std::string kPamtogif = "pamtogif \"$IN\" > \"$OUT\" 2>/dev/null";
const std::string kPpmtogif = "ppmtogif \"$IN\" > \"$OUT\" 2>/dev/null";
const std::string kConvert = "convert \"$IN\" \"gif:$OUT\"";
// gifsicle decodes pamtogif's file and writes its own LZW data.
std::string gifsicle(const std::string& options) {
  return "pamtogif \"$IN\" 2>/dev/null | gifsicle " + options + " > \"$OUT\"";
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, GifTools,
    ::testing::Values(
        ToolCase{"pamtogif_2", kNetpbm, kPamtogif, 37, 23, 2, kAsWritten},
        ToolCase{"pamtogif_3", kNetpbm, kPamtogif, 37, 23, 3, kAsWritten},
        ToolCase{"pamtogif_5", kNetpbm, kPamtogif, 37, 23, 5, kAsWritten},
        ToolCase{"pamtogif_16", kNetpbm, kPamtogif, 64, 40, 16, kAsWritten},
        ToolCase{"pamtogif_33", kNetpbm, kPamtogif, 64, 40, 33, kAsWritten},
        ToolCase{"pamtogif_128", kNetpbm, kPamtogif, 101, 67, 128, kAsWritten},
        ToolCase{"pamtogif_256", kNetpbm, kPamtogif, 300, 97, 256, kAsWritten},
        ToolCase{"ppmtogif_7", {"ppmtogif"}, kPpmtogif, 45, 31, 7, kAsWritten},
        ToolCase{"ppmtogif_200", {"ppmtogif"}, kPpmtogif, 120, 80, 200, kAsWritten},
        ToolCase{"convert_2", kMagick, kConvert, 37, 23, 2, kAsWritten},
        ToolCase{"convert_4", kMagick, kConvert, 37, 23, 4, kAsWritten},
        ToolCase{"convert_9", kMagick, kConvert, 50, 30, 9, kAsWritten},
        ToolCase{"convert_64", kMagick, kConvert, 80, 60, 64, kAsWritten},
        ToolCase{"convert_256", kMagick, kConvert, 200, 150, 256, kAsWritten},
        ToolCase{"gifsicle_8", kGifsicle, gifsicle(""), 37, 23, 8, kAsWritten},
        ToolCase{"gifsicle_optimised_100", kGifsicle, gifsicle("-O3"), 90, 70, 100, kAsWritten},
        ToolCase{"gifsicle_256", kGifsicle, gifsicle(""), 160, 120, 256, kAsWritten},
        ToolCase{"gifsicle_comment", kGifsicle, gifsicle("--comment 'one extension block'"), 40, 30, 12, kAsWritten},
        ToolCase{"gifsicle_transparency", kGifsicle, gifsicle("-t '#000000'"), 40, 30, 12, kAsWritten},
        ToolCase{"gifsicle_smaller_than_screen", kGifsicle, gifsicle("-S 200x150 -p 17,9"), 40, 30, 12, kAsWritten},
        // Read since the reader takes interlaced images and any number of
        // extension blocks.
        ToolCase{"gifsicle_interlaced", kGifsicle, gifsicle("-i"), 40, 30, 12, kAsWritten},
        ToolCase{"gifsicle_comment_and_transparency", kGifsicle, gifsicle("--comment x -t '#000000'"), 40, 30, 12,
                 kAsWritten}),
    tool_case_name);

INSTANTIATE_TEST_SUITE_P(Repackaged, GifTools,
                         ::testing::Values(ToolCase{"local_table_4", kNetpbm, kPamtogif, 37, 23, 4, kLocalTable},
                                           ToolCase{"local_table_256", kMagick, kConvert, 64, 48, 256, kLocalTable},
                                           ToolCase{"local_over_global_16", kGifsicle, gifsicle(""), 50, 30, 16,
                                                    kLocalOverGlobal},
                                           ToolCase{"no_table_2", kNetpbm, kPamtogif, 37, 23, 2, kNoTable},
                                           ToolCase{"no_table_16", kNetpbm, kPamtogif, 37, 23, 16, kNoTable},
                                           ToolCase{"no_table_256", kMagick, kConvert, 64, 48, 256, kNoTable},
                                           ToolCase{"blocks_of_1", kNetpbm, kPamtogif, 64, 40, 50, kBlocksOf1},
                                           ToolCase{"blocks_of_7", kGifsicle, gifsicle(""), 64, 40, 50, kBlocksOf7},
                                           ToolCase{"blocks_of_1_convert", kMagick, kConvert, 33, 17, 5, kBlocksOf1}),
                         tool_case_name);

} // namespace
