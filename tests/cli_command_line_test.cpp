// SPDX-License-Identifier: MIT
// The command line as netpbm and ImageMagick users write it: a value in the
// next argument, numbers that do not fit refused, --help, --version and -q,
// standard input without "-", and a source that exists but cannot be read.
// Whole runs of the binary, in the C locale: arguments, input bytes,
// expected standard output, error stream and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

using namespace text;
using pnm::flat_pgm;
using pnm::pgm;

// The report of a PGM-to-PGM run that gets through the row loop.
std::string pgm_report(int ws, int hs, int wt, int ht) { return report("raw PGM", "raw PGM", ws, hs, wt, ht); }

// The option message for `shown`, then the usage text.
std::string refused(const std::string& shown) { return bad_option() + shown + "\n" + usage_text(); }

// A run that takes `args` for a conversion of the 3 x 2 image of level 9
// with nothing requested: the image comes back as it was.
CliCase unchanged_3x2(const char* name, std::vector<std::string> args) {
  return {name, std::move(args), flat_pgm(3, 2, 9), flat_pgm(3, 2, 9), pgm_report(3, 2, 3, 2), 0};
}

// Two pixels, 10 and 200, stretched to 4 x 2: columns 0, 0, 0, 1.
const std::string two_pixels = pgm(2, 1, "\x0A\xC8");
const std::string two_pixels_4x2 = pgm(4, 2, "\x0A\x0A\x0A\xC8\x0A\x0A\x0A\xC8");
// A 4 x 3 gray image whose sample is 1 + x + 10 y.
const std::string ramp_4x3 = pgm(4, 3, "\x01\x02\x03\x04\x0B\x0C\x0D\x0E\x15\x16\x17\x18");
// A PPM of two pixels, stretched to 4 x 2.
const std::string two_rgb = "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"s;
const std::string two_rgb_4x2 = "P6\n4 2\n255\n" + std::string("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x04\x05\x06", 12) +
                                std::string("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x04\x05\x06", 12);

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Run) { expect_case(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    ValueInNextArgument, CommandLine,
    ::testing::Values(
        CliCase{"hsize", {"-pgm", "-hsize", "4", "-"}, two_pixels, two_pixels_4x2, pgm_report(2, 1, 4, 2), 0},
        CliCase{"vsize",
                {"-pgm", "-vsize", "2", "-"},
                ramp_4x3,
                pgm(3, 2, "\x01\x02\x04\x15\x16\x18"),
                pgm_report(4, 3, 3, 2),
                0},
        CliCase{"trim",
                {"-pgm", "-trim", "1;1;2;0", "-"},
                ramp_4x3,
                pgm(2, 1, "\x16\x17"),
                format_line("raw PGM", "raw PGM") + "trimming : 4x3 -> 2x1 (left 1; right 1; top 2; bottom 0)\n" +
                    scaling_line(2, 1, 2, 1) + progress(1),
                0},
        // Gamma 2.2 lifts 64 to 136.
        CliCase{
            "gamma", {"-pgm", "-gamma", "2.2", "-"}, flat_pgm(1, 1, 64), pgm(1, 1, "\x88"), pgm_report(1, 1, 1, 1), 0},
        // The 4 x 4 clustered screen on gray 5: two white pixels in 8 x 8.
        CliCase{"dither",
                {"-dither", "c4", "-"},
                flat_pgm(8, 8, 5),
                "P4\n8 8\n\xFF\xFF\xFB\xFF\xFF\xFF\xBF\xFF"s,
                report("raw PGM", "raw PBM", 8, 8, 8, 8),
                0},
        CliCase{"dither_unknown", {"-dither", "xx", "-"}, "", "", bad_dither() + usage_text(), 1},
        // The size before the file name, and after it, where "4" was once
        // taken for the name.
        CliCase{"before_the_name",
                {"-ppm", "-hsize", "4", "FILE"},
                two_rgb,
                two_rgb_4x2,
                report("raw PPM", "raw PPM", 2, 1, 4, 2),
                0},
        CliCase{"after_the_name",
                {"-ppm", "FILE", "-hsize", "4"},
                two_rgb,
                two_rgb_4x2,
                report("raw PPM", "raw PPM", 2, 1, 4, 2),
                0},
        // As the last argument a bare keyword keeps its empty value.
        unchanged_3x2("hsize_last", {"-pgm", "-", "-hsize"}),
        CliCase{"dither_last", {"-", "-dither"}, "", "", bad_dither() + usage_text(), 1},
        // Whatever follows a bare keyword is its value: a negative number,
        // an empty argument, even --help.
        unchanged_3x2("takes_a_negative_number", {"-pgm", "-hsize", "-5", "-"}),
        unchanged_3x2("takes_an_empty_argument", {"-pgm", "-vsize", "", "-"}),
        unchanged_3x2("takes_help", {"-pgm", "-hsize", "--help", "-"}),
        // "-hsize=" has its (empty) value and "-r" takes none: "4" stays a
        // file name.
        CliCase{"equals_sign_takes_nothing", {"-pgm", "-hsize=", "4"}, "", "", cannot_open() + "4\n" + usage_text(), 1},
        CliCase{"switch_takes_nothing", {"-r", "4"}, "", "", cannot_open() + "4\n" + usage_text(), 1}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    NumbersThatDoNotFit, CommandLine,
    ::testing::Values(
        CliCase{"hsize_32767",
                {"-pgm", "-hsize=32767", "-vsize=1", "-"},
                flat_pgm(1, 1, 7),
                flat_pgm(32767, 1, 7),
                pgm_report(1, 1, 32767, 1),
                0},
        CliCase{"vsize_32767",
                {"-pgm", "-hsize=1", "-vsize", "32767", "-"},
                flat_pgm(1, 1, 7),
                flat_pgm(1, 32767, 7),
                pgm_report(1, 1, 1, 32767),
                0},
        CliCase{"hsize_32768", {"-hsize=32768", "-"}, "", "", refused("-hsize=32768"), 1},
        // -32768 fits, and like any size of 0 or less requests nothing.
        CliCase{"hsize_minus_32768",
                {"-pgm", "-hsize=-32768", "-"},
                flat_pgm(2, 1, 9),
                flat_pgm(2, 1, 9),
                pgm_report(2, 1, 2, 1),
                0},
        CliCase{"hsize_minus_32769", {"-hsize=-32769", "-"}, "", "", refused("-hsize=-32769"), 1},
        // 65636 once gave its low 16 bits, a width of 100.
        CliCase{"hsize_65636", {"-hsize=65636", "-"}, "", "", refused("-hsize=65636"), 1},
        CliCase{"hsize_glued_40000", {"-hsize40000", "-"}, "", "", refused("-hsize40000"), 1},
        CliCase{"vsize_40000", {"-vsize=40000", "-"}, "", "", refused("-vsize=40000"), 1},
        // 2^32 + 640: no wrap at 32 bits either.
        CliCase{"beyond_32_bits", {"-hsize=4294967936", "-"}, "", "", refused("-hsize=4294967936"), 1},
        // The two-argument form is quoted as typed: option, space, value.
        CliCase{"hsize_next_70000", {"-hsize", "70000", "-"}, "", "", refused("-hsize 70000"), 1},
        CliCase{"vsize_next_32768", {"-vsize", "32768", "-"}, "", "", refused("-vsize 32768"), 1},
        CliCase{"trim_first_70000", {"-trim=70000;0;0;0", "-"}, "", "", refused("-trim=70000;0;0;0"), 1},
        CliCase{"trim_last_32768", {"-trim=0;0;0;32768", "-"}, "", "", refused("-trim=0;0;0;32768"), 1},
        CliCase{"trim_next_minus_32769", {"-trim", "1;2;3;-32769", "-"}, "", "", refused("-trim 1;2;3;-32769"), 1},
        // Each field as the trim parse reads it: the '-' is not stepped
        // over, so the second field reads 32768.
        CliCase{"trim_sign_then_32768", {"-trim=-32768;0;0;0", "-"}, "", "", refused("-trim=-32768;0;0;0"), 1},
        // In range: the trim check of the source refuses them instead.
        CliCase{"trim_32767",
                {"-trim=32767;0;0;0", "-"},
                flat_pgm(4, 1, 5),
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(32767, 0, 0, 0) + usage_text(),
                1},
        CliCase{"trim_minus_32768",
                {"-trim=0;0;0;-32768", "-"},
                flat_pgm(4, 1, 5),
                "",
                format_line("raw PGM", "raw PBM") + bad_trim(0, 0, 0, -32768) + usage_text(),
                1},
        // Refusals come in argument order.
        CliCase{"range_before_unknown", {"-hsize=70000", "-x"}, "", "", refused("-hsize=70000"), 1},
        CliCase{"unknown_before_range", {"-x", "-hsize=70000"}, "", "", refused("-x"), 1},
        // Gamma values that are no finite float, every spelling.
        CliCase{"gamma_inf", {"-gamma=inf", "-"}, "", "", refused("-gamma=inf"), 1},
        CliCase{"gamma_infinity", {"-gamma=INFINITY", "-"}, "", "", refused("-gamma=INFINITY"), 1},
        CliCase{"gamma_minus_inf", {"-gamma=-inf", "-"}, "", "", refused("-gamma=-inf"), 1},
        CliCase{"gamma_nan", {"-gamma=nan", "-"}, "", "", refused("-gamma=nan"), 1},
        CliCase{"gamma_nan_payload", {"-gamma=-NaN(12)", "-"}, "", "", refused("-gamma=-NaN(12)"), 1},
        CliCase{"gamma_1e39", {"-gamma=1e39", "-"}, "", "", refused("-gamma=1e39"), 1},
        CliCase{"gamma_minus_1e39", {"-gamma=-1e39", "-"}, "", "", refused("-gamma=-1e39"), 1},
        CliCase{"gamma_1e4000", {"-gamma=1e4000", "-"}, "", "", refused("-gamma=1e4000"), 1},
        CliCase{"gamma_next_inf", {"-gamma", "inf", "-"}, "", "", refused("-gamma inf"), 1},
        // 1e-50 underflows to 0: no correction. The largest float is a
        // gamma like any other (every level above 0 becomes white).
        CliCase{"gamma_underflow",
                {"-pgm", "-gamma=1e-50", "-"},
                flat_pgm(1, 1, 64),
                pgm(1, 1, "\x40"),
                pgm_report(1, 1, 1, 1),
                0},
        CliCase{"gamma_largest_float",
                {"-pgm", "-gamma=3.4e38", "-"},
                pgm(2, 1, "\x00\x40"s),
                pgm(2, 1, "\x00\xFF"s),
                pgm_report(2, 1, 2, 1),
                0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    HelpVersionQuiet, CommandLine,
    ::testing::Values(
        CliCase{"help", {"--help"}, "", help_text(), "", 0},
        CliCase{"help_single_dash", {"-help"}, "", help_text(), "", 0},
        CliCase{"version", {"--version"}, "", "rastrel 0.3\n", "", 0},
        CliCase{"version_single_dash", {"-version"}, "", "rastrel 0.3\n", "", 0},
        // They act where they stand: no conversion follows, nothing after
        // them is looked at, and an error before them comes first.
        CliCase{"help_with_a_conversion", {"-pgm", "--help", "-"}, flat_pgm(2, 1, 9), help_text(), "", 0},
        CliCase{"version_with_a_conversion", {"-gif", "-", "--version"}, flat_pgm(2, 1, 9), "rastrel 0.3\n", "", 0},
        CliCase{"help_then_unknown", {"--help", "-x"}, "", help_text(), "", 0},
        CliCase{"unknown_then_help", {"-x", "--help"}, "", "", refused("-x"), 1},
        CliCase{"range_then_version", {"-vsize=99999", "--version"}, "", "", refused("-vsize=99999"), 1},
        // Exact words only.
        CliCase{"double_dash_quiet", {"--quiet", "-"}, "", "", refused("--quiet"), 1},
        CliCase{"qq", {"-qq", "-"}, "", "", refused("-qq"), 1},
        CliCase{"q_with_value", {"-q=1", "-"}, "", "", refused("-q=1"), 1},
        CliCase{"help_with_value", {"--help=x"}, "", "", refused("--help=x"), 1},
        // Quiet: no report lines, no comments, no row counter.
        CliCase{"quiet_conversion",
                {"-q", "-pgm", "-trim=1;0;0;0", "-"},
                "P2\n# a comment\n3 1\n255\n1 2 3 ",
                pgm(2, 1, "\x02\x03"),
                "",
                0},
        CliCase{"quiet_anywhere", {"-pgm", "-", "-quiet"}, flat_pgm(1, 25, 7), flat_pgm(1, 25, 7), "", 0},
        // Messages, and the usage text after them, still appear.
        CliCase{"quiet_trim_message",
                {"-q", "-trim=2;2;0;0", "-"},
                flat_pgm(4, 1, 5),
                "",
                bad_trim(2, 2, 0, 0) + usage_text(),
                1},
        CliCase{"quiet_data_message", {"-q", "-pgm", "-"}, "P2 1 1 #abc", "", bad_data() + usage_text(), 1},
        CliCase{"quiet_memory_message", {"-q", "-vsize=500", "-"}, flat_pgm(1000, 10, 0), "", no_memory(), 1},
        CliCase{"quiet_option_message", {"-q", "-x"}, "", "", refused("-x"), 1},
        CliCase{"quiet_then_help", {"-q", "--help"}, "", help_text(), "", 0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    StandardInputWithoutDash, CommandLine,
    ::testing::Values(CliCase{"no_name", {"-pgm"}, flat_pgm(2, 1, 9), flat_pgm(2, 1, 9), pgm_report(2, 1, 2, 1), 0},
                      CliCase{"no_name_value_in_next_argument",
                              {"-pgm", "-hsize", "2"},
                              flat_pgm(1, 1, 9),
                              flat_pgm(2, 2, 9),
                              pgm_report(1, 1, 2, 2),
                              0},
                      // No argument at all is still the usage text.
                      CliCase{"no_argument", {}, flat_pgm(2, 1, 9), "", usage_text(), 1}),
    case_name);

// A directory opens, but its first read fails: the open message with its
// name, not the format message.
const std::string a_directory = std::string(RASTREL_SOURCE_DIR) + "/tests";

INSTANTIATE_TEST_SUITE_P(
    ErrorsThatNameTheirCause, CommandLine,
    ::testing::Values(CliCase{
        "directory", {"-pgm", a_directory}, "", "", cannot_open() + a_directory + "\n" + usage_text(), 1}),
    case_name);

} // namespace
