// The command line as netpbm and ImageMagick users write it: a value in the
// next argument, numbers that do not fit refused, --help, --version and -q,
// standard input without "-", and a source that exists but cannot be read.
// Whole runs of the binary, in the C locale: arguments, input bytes,
// expected standard output, error stream and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"

using namespace std::string_literals;

namespace {

struct CommandCase {
  const char* name;
  // "FILE" stands for a file that holds `input`; otherwise `input` comes on
  // standard input.
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

// A raw PGM of w x h with these samples, row by row.
std::string pgm(int w, int h, const std::string& samples) {
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + samples;
}
std::string flat_pgm(int w, int h, char v) { return pgm(w, h, std::string(static_cast<size_t>(w * h), v)); }

std::string format_line(const std::string& from, const std::string& to) {
  return "format   : " + from + " -> " + to + "\n";
}
std::string scaling_and_rows(int ws, int hs, int wt, int ht) {
  std::string s = "scaling  : " + std::to_string(ws) + "x" + std::to_string(hs) + " -> " + std::to_string(wt) + "x" +
                  std::to_string(ht) + "\n";
  for (int j = 0; j < ht; j += 10) s += std::to_string(j) + "/" + std::to_string(ht) + "\r";
  return s;
}
// The report of a PGM-to-PGM run that gets through the row loop.
std::string pgm_report(int ws, int hs, int wt, int ht) {
  return format_line("raw PGM", "raw PGM") + scaling_and_rows(ws, hs, wt, ht);
}

const std::string bad_option = sjis("! オプションが不正です > ");
const std::string bad_dither = sjis("! -dither=[ed|th|dt|c3|c4|c6|c8] を指定して下さい \n");
const std::string cannot_open = sjis("! ファイルがオープンできません > ");
const std::string not_pnm = sjis("! PPM/PGM/PBM/GIF 形式ではありません\n");
const std::string bad_data = sjis("! 不正なデータがあります");
const std::string no_memory = sjis("! 必要なメモリーが確保出来ません\n");
std::string bad_trim(int l, int r, int t, int b) {
  return sjis("! -trim オプションの設定値が不正です\n") + "(" + std::to_string(l) + ", " + std::to_string(r) + ", " +
         std::to_string(t) + ", " + std::to_string(b) + ")\n";
}
// The option message for `shown`, then the usage text.
std::string refused(const std::string& shown) { return bad_option + shown + "\n" + usage_text(); }

// Two pixels, 10 and 200, stretched to 4 x 2: columns 0, 0, 0, 1.
const std::string two_pixels = pgm(2, 1, "\x0A\xC8");
const std::string two_pixels_4x2 = pgm(4, 2, "\x0A\x0A\x0A\xC8\x0A\x0A\x0A\xC8");
// A 4 x 3 gray image whose sample is 1 + x + 10 y.
const std::string ramp_4x3 = pgm(4, 3, "\x01\x02\x03\x04\x0B\x0C\x0D\x0E\x15\x16\x17\x18");
// A PPM of two pixels, stretched to 4 x 2.
const std::string two_rgb = "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"s;
const std::string two_rgb_4x2 = "P6\n4 2\n255\n" + std::string("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x04\x05\x06", 12) +
                                std::string("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x04\x05\x06", 12);

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, Run) {
  const CommandCase& c = GetParam();
  std::vector<std::string> args = c.args;
  std::string input = c.input;
  for (std::string& a : args) {
    if (a != "FILE") continue;
    a = write_temp_file(std::string(c.name) + ".src", c.input);
    input.clear();
  }
  RunResult r = run_rastrel(args, input);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, c.status);
}

std::string case_name(const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    ValueInNextArgument, CommandLine,
    ::testing::Values(
        CommandCase{"hsize", {"-pgm", "-hsize", "4", "-"}, two_pixels, two_pixels_4x2, pgm_report(2, 1, 4, 2), 0},
        CommandCase{"vsize",
                    {"-pgm", "-vsize", "2", "-"},
                    ramp_4x3,
                    pgm(3, 2, "\x01\x02\x04\x15\x16\x18"),
                    pgm_report(4, 3, 3, 2),
                    0},
        CommandCase{"trim",
                    {"-pgm", "-trim", "1;1;2;0", "-"},
                    ramp_4x3,
                    pgm(2, 1, "\x16\x17"),
                    format_line("raw PGM", "raw PGM") + "trimming : 4x3 -> 2x1 (left 1; right 1; top 2; bottom 0)\n" +
                        scaling_and_rows(2, 1, 2, 1),
                    0},
        // Gamma 2.2 lifts 64 to 136.
        CommandCase{
            "gamma", {"-pgm", "-gamma", "2.2", "-"}, flat_pgm(1, 1, 64), pgm(1, 1, "\x88"), pgm_report(1, 1, 1, 1), 0},
        // The 4 x 4 clustered screen on gray 5: two white pixels in 8 x 8.
        CommandCase{"dither",
                    {"-dither", "c4", "-"},
                    flat_pgm(8, 8, 5),
                    "P4\n8 8\n\xFF\xFF\xFB\xFF\xFF\xFF\xBF\xFF"s,
                    format_line("raw PGM", "raw PBM") + scaling_and_rows(8, 8, 8, 8),
                    0},
        CommandCase{"dither_unknown", {"-dither", "xx", "-"}, "", "", bad_dither + usage_text(), 1},
        // The size before the file name, and after it, where "4" was once
        // taken for the name.
        CommandCase{"before_the_name",
                    {"-ppm", "-hsize", "4", "FILE"},
                    two_rgb,
                    two_rgb_4x2,
                    format_line("raw PPM", "raw PPM") + scaling_and_rows(2, 1, 4, 2),
                    0},
        CommandCase{"after_the_name",
                    {"-ppm", "FILE", "-hsize", "4"},
                    two_rgb,
                    two_rgb_4x2,
                    format_line("raw PPM", "raw PPM") + scaling_and_rows(2, 1, 4, 2),
                    0},
        // As the last argument a bare keyword keeps its empty value.
        CommandCase{
            "hsize_last", {"-pgm", "-", "-hsize"}, flat_pgm(3, 2, 9), flat_pgm(3, 2, 9), pgm_report(3, 2, 3, 2), 0},
        CommandCase{"dither_last", {"-", "-dither"}, "", "", bad_dither + usage_text(), 1},
        // Whatever follows a bare keyword is its value: a negative number,
        // an empty argument, even --help.
        CommandCase{"takes_a_negative_number",
                    {"-pgm", "-hsize", "-5", "-"},
                    flat_pgm(3, 2, 9),
                    flat_pgm(3, 2, 9),
                    pgm_report(3, 2, 3, 2),
                    0},
        CommandCase{"takes_an_empty_argument",
                    {"-pgm", "-vsize", "", "-"},
                    flat_pgm(3, 2, 9),
                    flat_pgm(3, 2, 9),
                    pgm_report(3, 2, 3, 2),
                    0},
        CommandCase{"takes_help",
                    {"-pgm", "-hsize", "--help", "-"},
                    flat_pgm(3, 2, 9),
                    flat_pgm(3, 2, 9),
                    pgm_report(3, 2, 3, 2),
                    0},
        // "-hsize=" has its (empty) value and "-r" takes none: "4" stays a
        // file name.
        CommandCase{
            "equals_sign_takes_nothing", {"-pgm", "-hsize=", "4"}, "", "", cannot_open + "4\n" + usage_text(), 1},
        CommandCase{"switch_takes_nothing", {"-r", "4"}, "", "", cannot_open + "4\n" + usage_text(), 1}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    NumbersThatDoNotFit, CommandLine,
    ::testing::Values(
        CommandCase{"hsize_32767",
                    {"-pgm", "-hsize=32767", "-vsize=1", "-"},
                    flat_pgm(1, 1, 7),
                    flat_pgm(32767, 1, 7),
                    pgm_report(1, 1, 32767, 1),
                    0},
        CommandCase{"vsize_32767",
                    {"-pgm", "-hsize=1", "-vsize", "32767", "-"},
                    flat_pgm(1, 1, 7),
                    flat_pgm(1, 32767, 7),
                    pgm_report(1, 1, 1, 32767),
                    0},
        CommandCase{"hsize_32768", {"-hsize=32768", "-"}, "", "", refused("-hsize=32768"), 1},
        // -32768 fits, and like any size of 0 or less requests nothing.
        CommandCase{"hsize_minus_32768",
                    {"-pgm", "-hsize=-32768", "-"},
                    flat_pgm(2, 1, 9),
                    flat_pgm(2, 1, 9),
                    pgm_report(2, 1, 2, 1),
                    0},
        CommandCase{"hsize_minus_32769", {"-hsize=-32769", "-"}, "", "", refused("-hsize=-32769"), 1},
        // 65636 once gave its low 16 bits, a width of 100.
        CommandCase{"hsize_65636", {"-hsize=65636", "-"}, "", "", refused("-hsize=65636"), 1},
        CommandCase{"hsize_glued_40000", {"-hsize40000", "-"}, "", "", refused("-hsize40000"), 1},
        CommandCase{"vsize_40000", {"-vsize=40000", "-"}, "", "", refused("-vsize=40000"), 1},
        // 2^32 + 640: no wrap at 32 bits either.
        CommandCase{"beyond_32_bits", {"-hsize=4294967936", "-"}, "", "", refused("-hsize=4294967936"), 1},
        // The two-argument form is quoted as typed: option, space, value.
        CommandCase{"hsize_next_70000", {"-hsize", "70000", "-"}, "", "", refused("-hsize 70000"), 1},
        CommandCase{"vsize_next_32768", {"-vsize", "32768", "-"}, "", "", refused("-vsize 32768"), 1},
        CommandCase{"trim_first_70000", {"-trim=70000;0;0;0", "-"}, "", "", refused("-trim=70000;0;0;0"), 1},
        CommandCase{"trim_last_32768", {"-trim=0;0;0;32768", "-"}, "", "", refused("-trim=0;0;0;32768"), 1},
        CommandCase{"trim_next_minus_32769", {"-trim", "1;2;3;-32769", "-"}, "", "", refused("-trim 1;2;3;-32769"), 1},
        // Each field as the trim parse reads it: the '-' is not stepped
        // over, so the second field reads 32768.
        CommandCase{"trim_sign_then_32768", {"-trim=-32768;0;0;0", "-"}, "", "", refused("-trim=-32768;0;0;0"), 1},
        // In range: the trim check of the source refuses them instead.
        CommandCase{"trim_32767",
                    {"-trim=32767;0;0;0", "-"},
                    flat_pgm(4, 1, 5),
                    "",
                    format_line("raw PGM", "raw PBM") + bad_trim(32767, 0, 0, 0) + usage_text(),
                    1},
        CommandCase{"trim_minus_32768",
                    {"-trim=0;0;0;-32768", "-"},
                    flat_pgm(4, 1, 5),
                    "",
                    format_line("raw PGM", "raw PBM") + bad_trim(0, 0, 0, -32768) + usage_text(),
                    1},
        // Refusals come in argument order.
        CommandCase{"range_before_unknown", {"-hsize=70000", "-x"}, "", "", refused("-hsize=70000"), 1},
        CommandCase{"unknown_before_range", {"-x", "-hsize=70000"}, "", "", refused("-x"), 1},
        // Gamma values that are no finite float, every spelling.
        CommandCase{"gamma_inf", {"-gamma=inf", "-"}, "", "", refused("-gamma=inf"), 1},
        CommandCase{"gamma_infinity", {"-gamma=INFINITY", "-"}, "", "", refused("-gamma=INFINITY"), 1},
        CommandCase{"gamma_minus_inf", {"-gamma=-inf", "-"}, "", "", refused("-gamma=-inf"), 1},
        CommandCase{"gamma_nan", {"-gamma=nan", "-"}, "", "", refused("-gamma=nan"), 1},
        CommandCase{"gamma_nan_payload", {"-gamma=-NaN(12)", "-"}, "", "", refused("-gamma=-NaN(12)"), 1},
        CommandCase{"gamma_1e39", {"-gamma=1e39", "-"}, "", "", refused("-gamma=1e39"), 1},
        CommandCase{"gamma_minus_1e39", {"-gamma=-1e39", "-"}, "", "", refused("-gamma=-1e39"), 1},
        CommandCase{"gamma_1e4000", {"-gamma=1e4000", "-"}, "", "", refused("-gamma=1e4000"), 1},
        CommandCase{"gamma_next_inf", {"-gamma", "inf", "-"}, "", "", refused("-gamma inf"), 1},
        // 1e-50 underflows to 0: no correction. The largest float is a
        // gamma like any other (every level above 0 becomes white).
        CommandCase{"gamma_underflow",
                    {"-pgm", "-gamma=1e-50", "-"},
                    flat_pgm(1, 1, 64),
                    pgm(1, 1, "\x40"),
                    pgm_report(1, 1, 1, 1),
                    0},
        CommandCase{"gamma_largest_float",
                    {"-pgm", "-gamma=3.4e38", "-"},
                    pgm(2, 1, "\x00\x40"s),
                    pgm(2, 1, "\x00\xFF"s),
                    pgm_report(2, 1, 2, 1),
                    0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    HelpVersionQuiet, CommandLine,
    ::testing::Values(
        CommandCase{"help", {"--help"}, "", usage_text(), "", 0},
        CommandCase{"help_single_dash", {"-help"}, "", usage_text(), "", 0},
        CommandCase{"version", {"--version"}, "", "rastrel 0.3\n", "", 0},
        CommandCase{"version_single_dash", {"-version"}, "", "rastrel 0.3\n", "", 0},
        // They act where they stand: no conversion follows, nothing after
        // them is looked at, and an error before them comes first.
        CommandCase{"help_with_a_conversion", {"-pgm", "--help", "-"}, flat_pgm(2, 1, 9), usage_text(), "", 0},
        CommandCase{"version_with_a_conversion", {"-gif", "-", "--version"}, flat_pgm(2, 1, 9), "rastrel 0.3\n", "", 0},
        CommandCase{"help_then_unknown", {"--help", "-x"}, "", usage_text(), "", 0},
        CommandCase{"unknown_then_help", {"-x", "--help"}, "", "", refused("-x"), 1},
        CommandCase{"range_then_version", {"-vsize=99999", "--version"}, "", "", refused("-vsize=99999"), 1},
        // Exact words only.
        CommandCase{"double_dash_quiet", {"--quiet", "-"}, "", "", refused("--quiet"), 1},
        CommandCase{"qq", {"-qq", "-"}, "", "", refused("-qq"), 1},
        CommandCase{"q_with_value", {"-q=1", "-"}, "", "", refused("-q=1"), 1},
        CommandCase{"help_with_value", {"--help=x"}, "", "", refused("--help=x"), 1},
        // Quiet: no report lines, no comments, no row counter.
        CommandCase{"quiet_conversion",
                    {"-q", "-pgm", "-trim=1;0;0;0", "-"},
                    "P2\n# a comment\n3 1\n255\n1 2 3 ",
                    pgm(2, 1, "\x02\x03"),
                    "",
                    0},
        CommandCase{"quiet_anywhere", {"-pgm", "-", "-quiet"}, flat_pgm(1, 25, 7), flat_pgm(1, 25, 7), "", 0},
        // Messages, and the usage text after them, still appear.
        CommandCase{"quiet_trim_message",
                    {"-q", "-trim=2;2;0;0", "-"},
                    flat_pgm(4, 1, 5),
                    "",
                    bad_trim(2, 2, 0, 0) + usage_text(),
                    1},
        CommandCase{"quiet_data_message", {"-q", "-pgm", "-"}, "P2 1 1 #abc", "", bad_data + usage_text(), 1},
        CommandCase{"quiet_memory_message", {"-q", "-vsize=500", "-"}, flat_pgm(1000, 10, 0), "", no_memory, 1},
        CommandCase{"quiet_option_message", {"-q", "-x"}, "", "", refused("-x"), 1},
        CommandCase{"quiet_then_help", {"-q", "--help"}, "", usage_text(), "", 0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    StandardInputWithoutDash, CommandLine,
    ::testing::Values(CommandCase{"no_name", {"-pgm"}, flat_pgm(2, 1, 9), flat_pgm(2, 1, 9), pgm_report(2, 1, 2, 1), 0},
                      CommandCase{"no_name_value_in_next_argument",
                                  {"-pgm", "-hsize", "2"},
                                  flat_pgm(1, 1, 9),
                                  flat_pgm(2, 2, 9),
                                  pgm_report(1, 1, 2, 2),
                                  0},
                      // No argument at all is still the usage text.
                      CommandCase{"no_argument", {}, flat_pgm(2, 1, 9), "", usage_text(), 1}),
    case_name);

// A directory opens, but its first read fails: the open message with its
// name, not the format message.
const std::string a_directory = std::string(RASTREL_SOURCE_DIR) + "/tests";

INSTANTIATE_TEST_SUITE_P(
    ErrorsThatNameTheirCause, CommandLine,
    ::testing::Values(CommandCase{
        "directory", {"-pgm", a_directory}, "", "", cannot_open + a_directory + "\n" + usage_text(), 1}),
    case_name);

} // namespace
