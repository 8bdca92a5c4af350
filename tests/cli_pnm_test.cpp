// SPDX-License-Identifier: MIT
// Whole runs of the binary on PNM sources: arguments, input bytes, expected
// standard output, error stream and exit status.
#include <gtest/gtest.h>

#include "cli_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

using namespace text;
using pnm::flat_pgm;
using pnm::pbm;
using pnm::pgm;

class CliTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTable, Run) { expect_case(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CliTable,
    ::testing::Values(
        CliCase{"no_arguments", {}, "", "", usage_text(), 1},
        // With no name, standard input (here an empty pipe) is the source.
        CliCase{"options_but_no_name", {"-gif"}, "", "", not_pnm() + usage_text(), 1},
        CliCase{
            "missing_file", {"/nonexistent/x.pgm"}, "", "", cannot_open() + "/nonexistent/x.pgm\n" + usage_text(), 1},
        CliCase{"unknown_x", {"-x", "-"}, "", "", bad_option() + "-x\n" + usage_text(), 1},
        CliCase{"partial_keyword", {"-p"}, "", "", bad_option() + "-p\n" + usage_text(), 1},
        CliCase{"double_dash", {"--"}, "", "", bad_option() + "--\n" + usage_text(), 1},
        CliCase{"r_followed_by_letters", {"-reverse"}, "", "", bad_option() + "-reverse\n" + usage_text(), 1},
        CliCase{"dither_glued_to_method", {"-ditherc3"}, "", "", bad_option() + "-ditherc3\n" + usage_text(), 1},
        CliCase{"dither_no_value", {"-dither"}, "", "", bad_dither() + usage_text(), 1},
        CliCase{"dither_empty_value", {"-dither="}, "", "", bad_dither() + usage_text(), 1},
        CliCase{"dither_unknown", {"-dither=xx"}, "", "", bad_dither() + usage_text(), 1},
        CliCase{"dither_digit", {"-dither3"}, "", "", bad_dither() + usage_text(), 1},
        // The first bad option ends the scan: the later one is never seen.
        CliCase{"first_error_wins", {"-dither=zz", "-q"}, "", "", bad_dither() + usage_text(), 1},
        // -hsize640 and -hsize=640x both request the number; 2 x 1 to 4 x 2.
        CliCase{"hsize_glued",
                {"-pgm", "-hsize4", "-"},
                pgm(2, 1, [](int x, int) { return x ? 200 : 10; }),
                "P5\n4 2\n255\n"s + "\x0A\x0A\x0A\xC8\x0A\x0A\x0A\xC8"s,
                report("raw PGM", "raw PGM", 2, 1, 4, 2),
                0},
        CliCase{"hsize_trailing_text",
                {"-pgm", "-hsize=4x", "-"},
                pgm(2, 1, [](int x, int) { return x ? 200 : 10; }),
                "P5\n4 2\n255\n"s + "\x0A\x0A\x0A\xC8\x0A\x0A\x0A\xC8"s,
                report("raw PGM", "raw PGM", 2, 1, 4, 2),
                0},
        // Zero and negative sizes leave the size to the source (an empty
        // one is refused: see the value refusals).
        CliCase{"hsize_zero_negative_empty",
                {"-pgm", "-hsize=0", "-vsize=-5", "-"},
                flat_pgm(3, 2, 9),
                "P5\n3 2\n255\n" + std::string(6, '\x09'),
                report("raw PGM", "raw PGM", 3, 2, 3, 2),
                0},
        // -pbm then -gif would write a GIF; -gif then -pbm writes PBM. -r=1
        // and -pbm=5 ignore their values; -r twice is still reverse.
        CliCase{"later_format_wins",
                {"-gif", "-pbm=5", "-r=1", "-r", "-dither=th", "-"},
                flat_pgm(2, 1, 200),
                pbm(2, 1, "\xC0"),
                report("raw PGM", "raw PBM", 2, 1, 2, 1),
                0},
        // A digit may follow a method keyword: c35 is c3.
        CliCase{"dither_c35_is_c3",
                {"-dither=c35", "-"},
                flat_pgm(6, 6, 8),
                pbm(6, 6, "\xFC\xF4\xFC\xFC\xBC\xFC"),
                report("raw PGM", "raw PBM", 6, 6, 6, 6),
                0},
        // Gamma 0 and -2 give no correction (text without a number is
        // refused); 2.2 lifts a dark gray.
        CliCase{"gamma_ignored_values",
                {"-pgm", "-gamma=0", "-gamma=-2", "-"},
                flat_pgm(1, 1, 64),
                "P5\n1 1\n255\n\x40",
                report("raw PGM", "raw PGM", 1, 1, 1, 1),
                0},
        CliCase{"gamma_glued",
                {"-pgm", "-gamma2.2", "-"},
                flat_pgm(1, 1, 64),
                "P5\n1 1\n255\n\x88",
                report("raw PGM", "raw PGM", 1, 1, 1, 1),
                0},
        CliCase{"reverse_gray",
                {"-pgm", "-r", "-"},
                pgm(3, 1, [](int x, int) { return x * 100; }),
                "P5\n3 1\n255\n\xFF\x9B\x37",
                report("raw PGM", "raw PGM", 3, 1, 3, 1),
                0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Detection, CliTable,
    ::testing::Values(CliCase{"empty_source", {"-"}, "", "", not_pnm() + usage_text(), 1},
                      CliCase{"one_byte", {"-"}, "P", "", not_pnm() + usage_text(), 1},
                      // P7 is PAM, whose header has no bare numbers.
                      CliCase{"p7", {"-"}, "P7\n1 1\n", "", bad_data() + usage_text(), 1},
                      CliCase{"lower_case_p", {"-"}, "p4\n1 1\n\x00"s, "", not_pnm() + usage_text(), 1},
                      CliCase{"gif88a", {"-"}, "GIF88a\x01\x00\x01\x00\x00\x00\x00"s, "", not_pnm() + usage_text(), 1},
                      CliCase{"gi_short", {"-"}, "GIF8", "", not_pnm() + usage_text(), 1}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Geometry, CliTable,
    ::testing::Values(
        // 4 x 2 with -hsize=3: height (3 x 2 + 2) / 4 = 2, the half upwards.
        CliCase{"derived_height_rounds_half_up",
                {"-pgm", "-hsize=3", "-"},
                pgm(4, 2, [](int x, int y) { return 10 * x + y; }),
                "P5\n3 2\n255\n"s + "\x00\x0A\x1E\x01\x0B\x1F"s,
                report("raw PGM", "raw PGM", 4, 2, 3, 2),
                0},
        CliCase{"derived_width",
                {"-pgm", "-vsize=2", "-"},
                pgm(3, 3, [](int x, int y) { return 10 * y + x; }),
                "P5\n2 2\n255\n"s + "\x00\x02\x14\x16"s,
                report("raw PGM", "raw PGM", 3, 3, 2, 2),
                0},
        // Ws = 2 to Wt = 5 shows columns 0, 0, 0, 0, 1; Hs = 3 to Ht = 2
        // shows rows 0 and 2.
        CliCase{"mapping_truncates",
                {"-pgm", "-hsize=5", "-vsize=2", "-"},
                pgm(2, 3, [](int x, int y) { return 1 + x + 10 * y; }),
                "P5\n5 2\n255\n"s + "\x01\x01\x01\x01\x02\x15\x15\x15\x15\x16"s,
                report("raw PGM", "raw PGM", 2, 3, 5, 2),
                0},
        // One target column and row show source column and row 0; the rest
        // of each row is still read, so the next row starts right.
        CliCase{"one_by_one",
                {"-pgm", "-hsize=1", "-vsize=1", "-"},
                pgm(3, 2, [](int x, int y) { return 1 + x + 10 * y; }),
                "P5\n1 1\n255\n\x01",
                report("raw PGM", "raw PGM", 3, 2, 1, 1),
                0},
        CliCase{"one_column",
                {"-pgm", "-hsize=1", "-vsize=2", "-"},
                pgm(3, 2, [](int x, int y) { return 1 + x + 10 * y; }),
                "P5\n1 2\n255\n\x01\x0B",
                report("raw PGM", "raw PGM", 3, 2, 1, 2),
                0},
        CliCase{"trimming",
                {"-pgm", "-trim=1;1;2;0", "-"},
                pgm(4, 3, [](int x, int y) { return 1 + x + 10 * y; }),
                "P5\n2 1\n255\n\x16\x17",
                "format   : raw PGM -> raw PGM\ntrimming : 4x3 -> 2x1 (left 1; right 1; top 2; bottom 0)\n"
                "scaling  : 2x1 -> 2x1\n",
                0},
        // Any one character separates the values; a sign is not stepped over.
        CliCase{"trim_comma_and_sign",
                {"-pgm", "-trim=+1,1,0,0", "-"},
                pgm(4, 3, [](int x, int y) { return 1 + x + 10 * y; }),
                "P5\n2 2\n255\n\x0C\x0D\x16\x17",
                "format   : raw PGM -> raw PGM\ntrimming : 4x3 -> 2x2 (left 1; right 1; top 1; bottom 0)\n"
                "scaling  : 2x2 -> 2x2\n",
                0},
        CliCase{"trim_missing_values_are_zero",
                {"-pgm", "-trim=1", "-"},
                pgm(3, 1, [](int x, int) { return 1 + x; }),
                "P5\n2 1\n255\n\x02\x03",
                "format   : raw PGM -> raw PGM\ntrimming : 3x1 -> 2x1 (left 1; right 0; top 0; bottom 0)\n"
                "scaling  : 2x1 -> 2x1\n",
                0},
        CliCase{"trim_all_zero_no_line",
                {"-pgm", "-trim=0;0;0;0", "-"},
                flat_pgm(1, 1, 5),
                "P5\n1 1\n255\n\x05",
                report("raw PGM", "raw PGM", 1, 1, 1, 1),
                0},
        CliCase{"trim_whole_width",
                {"-trim=2;2;0;0", "-"},
                flat_pgm(4, 1, 5),
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(2, 2, 0, 0) + usage_text(),
                1},
        // The minus sign is read with the first value but not stepped over,
        // so the digit after it becomes the second value.
        CliCase{"trim_negative",
                {"-trim=-1;0;0;0", "-"},
                flat_pgm(4, 1, 5),
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(-1, 1, 0, 0) + usage_text(),
                1},
        CliCase{"trim_sum_beyond_16_bits",
                {"-trim=16384;16384;0;0", "-"},
                flat_pgm(4, 1, 5),
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(16384, 16384, 0, 0) + usage_text(),
                1},
        CliCase{"zero_width_source",
                {"-"},
                "P5 0 3 255\n",
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(0, 0, 0, 0) + usage_text(),
                1},
        // A derived size beyond 16 bits is refused before any output.
        CliCase{"derived_width_too_large",
                {"-vsize=500", "-"},
                flat_pgm(1000, 10, 0),
                "",
                format_line("raw PGM", "raw PBM") + no_memory(),
                1},
        // A derived width that rounds to 0 becomes 1: (10 + 500) / 1000 = 0.
        CliCase{"derived_width_zero",
                {"-vsize=10", "-"},
                flat_pgm(1, 1000, 0),
                pbm(1, 10, std::string(10, '\x80')),
                report("raw PGM", "raw PBM", 1, 1000, 1, 10),
                0},
        // Rows longer than 32767 bytes: an RGB row of 10923 pixels, and the
        // error rows of the diffuser (width + 2 16-bit entries) above 16381.
        CliCase{"rgb_row_too_long",
                {"-ppm", "-hsize=10923", "-vsize=1", "-"},
                "P6 1 1 255\n\x01\x02\x03"s,
                "P6\n10923 1\n255\n" +
                    [] {
                      std::string row;
                      for (int i = 0; i < 10923; ++i) row += "\x01\x02\x03";
                      return row;
                    }(),
                "format   : raw PPM -> raw PPM\nscaling  : 1x1 -> 10923x1\n",
                0},
        CliCase{"diffuser_row_too_long",
                {"-hsize=16382", "-vsize=1", "-"},
                flat_pgm(1, 1, 0),
                "P4\n16382 1\n" + std::string(2047, '\xFF') + "\xFC",
                "format   : raw PGM -> raw PBM\nscaling  : 1x1 -> 16382x1\n",
                0},
        CliCase{"progress_every_ten_rows",
                {"-pgm", "-"},
                flat_pgm(1, 25, 7),
                "P5\n1 25\n255\n" + std::string(25, '\x07'),
                "format   : raw PGM -> raw PGM\nscaling  : 1x25 -> 1x25\n",
                0}),
    case_name);

std::string raw_pbm_10x2() {
  // Row 0: pixels 0 and 9 black; row 1: pixel 1 black. The low 6 bits of
  // each row's second byte are padding and must be skipped.
  return "P4\n10 2\n"s + "\x80\x7F"s + "\x40\x3F"s;
}

INSTANTIATE_TEST_SUITE_P(
    PnmReader, CliTable,
    ::testing::Values(
        CliCase{"comments_echoed",
                {"-pgm", "-"},
                "P2#a\r\n 1\n# b\n1 #c\n255\n7 ",
                "P5\n1 1\n255\n\x07",
                "#a\r\n# b\n#c\n" + report("PGM", "raw PGM", 1, 1, 1, 1),
                0},
        CliCase{"number_then_hash", {"-pgm", "-"}, "P2 1#c\n 1 255 7 ", "", bad_data() + usage_text(), 1},
        CliCase{"eof_in_comment", {"-pgm", "-"}, "P2 1 1 #abc", "", "#abc" + bad_data() + usage_text(), 1},
        CliCase{"signed_number", {"-pgm", "-"}, "P2 +1 1 255 7 ", "", bad_data() + usage_text(), 1},
        CliCase{"vertical_tab_is_no_space", {"-pgm", "-"}, "P2\v1 1 255 7 ", "", bad_data() + usage_text(), 1},
        CliCase{"eof_after_last_digit",
                {"-pgm", "-"},
                "P2 1 1 255 7",
                "P5\n1 1\n255\n",
                report("PGM", "raw PGM", 1, 1, 1, 1) + bad_data() + usage_text(),
                1},
        CliCase{"ctrl_z_is_space",
                {"-pgm", "-"},
                "P2\x1A"
                "1 1 255 7\x1A",
                "P5\n1 1\n255\n\x07",
                report("PGM", "raw PGM", 1, 1, 1, 1),
                0},
        // The carriage return ends the maxval; the line feed is a sample.
        CliCase{"crlf_after_maxval",
                {"-pgm", "-"},
                "P5 2 1 255\r\n\x05"s,
                "P5\n2 1\n255\n\x0A\x05",
                report("raw PGM", "raw PGM", 2, 1, 2, 1),
                0},
        CliCase{"width_above_16_bits", {"-"}, "P5 32768 1 255\n", "", bad_data() + usage_text(), 1},
        CliCase{"maxval_zero", {"-"}, "P5 1 1 0\n\x00"s, "", bad_data() + usage_text(), 1},
        CliCase{"maxval_above_65535", {"-"}, "P5 1 1 65536\n\x00\x00"s, "", bad_data() + usage_text(), 1},
        CliCase{"huge_number_saturates", {"-"}, "P5 99999999999999999999 1 255\n", "", bad_data() + usage_text(), 1},
        CliCase{"raw_pbm_row_padding",
                {"-"},
                raw_pbm_10x2(),
                pbm(10, 2, "\x80\x40\x40\x00"s),
                report("raw PBM", "raw PBM", 10, 2, 10, 2),
                0},
        CliCase{"raw_pbm_reversed",
                {"-r", "-"},
                "P4 3 1\n\xA0"s,
                pbm(3, 1, "\x40"),
                report("raw PBM", "raw PBM", 3, 1, 3, 1),
                0},
        // A raster that ends early: the rows before the first incomplete
        // one, then the data message.
        CliCase{"raw_pbm_short",
                {"-"},
                "P4 3 2\n\x00"s,
                pbm(3, 2, "\x00"s),
                report("raw PBM", "raw PBM", 3, 2, 3, 2) + bad_data() + usage_text(),
                1},
        // "0 1" and "01" are the same pixels; any other character is black.
        CliCase{"plain_pbm_pixels",
                {"-pgm", "-"},
                "P1 3 2 0 1x01#",
                "P5\n3 2\n255\n\xFF\x00\x00\xFF\x00\x00"s,
                report("PBM", "raw PGM", 3, 2, 3, 2),
                0},
        CliCase{"plain_pbm_short",
                {"-pgm", "-"},
                "P1 2 1 0",
                "P5\n2 1\n255\n"s,
                report("PBM", "raw PGM", 2, 1, 2, 1) + bad_data() + usage_text(),
                1},
        // Plain PPM components keep their low 8 bits.
        CliCase{"plain_ppm_low_bits",
                {"-ppm", "-"},
                "P3 1 1 255 256 257 3 ",
                "P6\n1 1\n255\n\x00\x01\x03"s,
                report("PPM", "raw PPM", 1, 1, 1, 1),
                0},
        CliCase{"plain_pgm_above_255",
                {"-pgm", "-"},
                "P2 1 1 255 300 ",
                "P5\n1 1\n255\n\xFF",
                report("PGM", "raw PGM", 1, 1, 1, 1),
                0},
        CliCase{"raw_ppm_short",
                {"-ppm", "-"},
                "P6 2 1 255\n\x01\x02\x03\x04"s,
                "P6\n2 1\n255\n"s,
                report("raw PPM", "raw PPM", 2, 1, 2, 1) + bad_data() + usage_text(),
                1},
        CliCase{"raw_pgm_short",
                {"-pgm", "-"},
                "P5 3 1 255\n\x01"s,
                "P5\n3 1\n255\n"s,
                report("raw PGM", "raw PGM", 3, 1, 3, 1) + bad_data() + usage_text(),
                1},
        // Samples above 255 are 16 bits wide, most significant byte first,
        // clamped to maxval and scaled to 8 bits.
        CliCase{"raw_pgm_16_bit",
                {"-pgm", "-"},
                "P5 4 1 65535\n\x00\x00\x80\x00\xFF\xFF\x01\x00"s,
                "P5\n4 1\n255\n\x00\x80\xFF\x01"s,
                report("raw PGM", "raw PGM", 4, 1, 4, 1),
                0},
        CliCase{"plain_ppm_16_bit_clamped",
                {"-ppm", "-"},
                "P3 1 1 1000 1000 500 5000 ",
                "P6\n1 1\n255\n\xFF\x80\xFF"s,
                report("PPM", "raw PPM", 1, 1, 1, 1),
                0},
        CliCase{"raw_ppm_16_bit",
                {"-ppm", "-"},
                "P6 1 1 256\n\x01\x00\x00\x80\x00\x00"s,
                "P6\n1 1\n255\n\xFF\x80\x00"s,
                report("raw PPM", "raw PPM", 1, 1, 1, 1),
                0},
        // A maxval below 255 stretches through the tone table.
        CliCase{"maxval_15",
                {"-pgm", "-"},
                "P2 3 1 15 0 1 15 ",
                "P5\n3 1\n255\n\x00\x11\xFF"s,
                report("PGM", "raw PGM", 3, 1, 3, 1),
                0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Conversion, CliTable,
    ::testing::Values(
        // Pure red is gray 77; a gray source gives R = G = B.
        CliCase{"ppm_to_pgm_luminance",
                {"-pgm", "-"},
                "P6 2 1 255\n\xFF\x00\x00\x80\x80\x80"s,
                "P5\n2 1\n255\n\x4D\x80"s,
                report("raw PPM", "raw PGM", 2, 1, 2, 1),
                0},
        CliCase{"pgm_to_ppm",
                {"-ppm", "-"},
                "P5 1 1 255\n\x2A"s,
                "P6\n1 1\n255\n\x2A\x2A\x2A",
                report("raw PGM", "raw PPM", 1, 1, 1, 1),
                0},
        // A two-level source is never halftoned: -dither has no effect.
        CliCase{"pbm_not_halftoned",
                {"-dither=c8", "-"},
                "P1 3 1 1 0 1",
                pbm(3, 1, "\xA0"),
                report("PBM", "raw PBM", 3, 1, 3, 1),
                0},
        CliCase{"threshold_127_128",
                {"-dither=th", "-"},
                "P5 2 1 255\n\x7F\x80"s,
                pbm(2, 1, "\x80"),
                report("raw PGM", "raw PBM", 2, 1, 2, 1),
                0},
        // Gray 3 turns white only the pixel whose threshold is 2, at (4, 4).
        CliCase{"ordered_gray_3",
                {"-dither=dt", "-"},
                flat_pgm(8, 8, 3),
                pbm(8, 8, "\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF"),
                report("raw PGM", "raw PBM", 8, 8, 8, 8),
                0},
        // Gray 255 leaves black the two positions whose threshold is 255.
        CliCase{"clustered_c8_gray_255",
                {"-dither=c8", "-"},
                flat_pgm(16, 16, 255),
                pbm(16, 16,
                    std::string(8, '\0') + "\x10\x00"s + std::string(14, '\0') + "\x00\x10"s + std::string(6, '\0')),
                report("raw PGM", "raw PBM", 16, 16, 16, 16),
                0},
        CliCase{"clustered_c4_gray_5",
                {"-dither=c4", "-"},
                flat_pgm(8, 8, 5),
                pbm(8, 8, "\xFF\xFF\xFB\xFF\xFF\xFF\xBF\xFF"),
                report("raw PGM", "raw PBM", 8, 8, 8, 8),
                0},
        CliCase{
            "clustered_c6_gray_3",
            {"-dither=c6", "-"},
            flat_pgm(12, 12, 3),
            pbm(12, 12,
                "\xFF\xF0\xFF\xF0\xFF\xF0\xDF\xF0\xFF\xF0\xFF\xF0\xFF\xF0\xFF\xF0\xFF\xF0\xFF\x70\xFF\xF0\xFF\xF0"s),
            report("raw PGM", "raw PBM", 12, 12, 12, 12),
            0},
        // Error diffusion of gray 128 in 4 x 3: the seeded noise decides the
        // checkerboard's phase.
        CliCase{"error_diffusion_gray_128",
                {"-"},
                flat_pgm(4, 3, 128),
                pbm(4, 3, "\xA0\x50\xA0"),
                report("raw PGM", "raw PBM", 4, 3, 4, 3),
                0},
        CliCase{"error_diffusion_extremes",
                {"-"},
                pgm(9, 2, [](int x, int) { return x % 2 ? 255 : 0; }),
                pbm(9, 2, "\xAA\x80\xAA\x80"s),
                report("raw PGM", "raw PBM", 9, 2, 9, 2),
                0},
        // Width 9: the ninth pixel goes to bit 7 of a second byte.
        CliCase{"pbm_width_9",
                {"-dither=th", "-"},
                pgm(9, 1, [](int x, int) { return x == 8 ? 0 : 255; }),
                pbm(9, 1, "\x00\x80"s),
                report("raw PGM", "raw PBM", 9, 1, 9, 1),
                0}),
    case_name);

// The last of several names wins; "-" selects standard input.
// One image a run: a second name (or "-") is refused, as typed, before
// anything is read.
TEST(SourceName, SecondNameRefused) {
  std::string a = write_temp_file("a.pgm", flat_pgm(1, 1, 1));
  std::string b = write_temp_file("b.pgm", flat_pgm(1, 1, 2));
  const std::string too_many = sjis("! ファイル名が多すぎます > ");
  for (const auto& [args, second] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-pgm", a, "-"}, "-"}, {{"-pgm", "-", a}, a}, {{"-pgm", a, b}, b}}) {
    const RunResult r = run_rastrel(args, flat_pgm(1, 1, 3));
    EXPECT_EQ(r.out, "") << second;
    EXPECT_EQ(r.err, too_many + second + "\n" + usage_text()) << second;
    EXPECT_EQ(r.status, 1) << second;
  }
}

// A name longer than 99 characters is used in full.
TEST(SourceName, LongName) {
  std::string name(120, 'n');
  std::string path = write_temp_file(name, flat_pgm(1, 1, 4));
  EXPECT_EQ(run_rastrel({"-pgm", path}).out, "P5\n1 1\n255\n\x04");
}

TEST(Output, FailedWriteIsReported) {
  std::string a = write_temp_file("fail.pgm", flat_pgm(64, 64, 100));
  RunResult r = run_shell(std::string(RASTREL_BIN) + " -pgm " + a + " >/dev/full");
  EXPECT_EQ(r.status, 1);
  RunResult err = run_shell(std::string(RASTREL_BIN) + " -pgm " + a + " 2>&1 >/dev/full");
  EXPECT_NE(err.out.find(write_failed()), std::string::npos);
}

// A long run through every stage: nothing but the image on standard output,
// and the same bytes from a file and from a pipe.
TEST(Output, FileAndPipeAgree) {
  std::string img = pgm(301, 203, [](int x, int y) { return (x * 7 + y * 13) & 0xFF; });
  std::string path = write_temp_file("big.pgm", img);
  for (const char* dither : {"-dither=ed", "-dither=dt", "-dither=c3"}) {
    RunResult from_file = run_rastrel({dither, "-hsize=157", path});
    RunResult from_pipe = run_rastrel({dither, "-hsize=157", "-"}, img);
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_file.out, from_pipe.out);
    EXPECT_EQ(from_file.out.size(), 11 + 20u * 106);
  }
}

} // namespace
