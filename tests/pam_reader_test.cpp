// SPDX-License-Identifier: MIT
// PAM (P7) sources: rastrel's output on a PAM is exactly its output on the
// raw PNM of the same pixels (pamtopnm's), format line apart, for files that
// netpbm writes at test time (pamtopam, pamditherbw, pamstack for the alpha
// forms, pamdepth for other maxvals; skipped when netpbm is missing); and the
// header rules on files built byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

const std::string& bad_data = text::bad_data();

// A raw PPM of w x h in a pattern of many colours and long runs.
std::string pattern_ppm(int w, int h) {
  return pnm::ppm(w, h, [](int x, int y) {
    return pnm::Rgb{static_cast<uint8_t>((x * 7 + y * 3) & 0xFF), static_cast<uint8_t>((x / 5 * 31 + y * 11) & 0xFF),
                    static_cast<uint8_t>((x ^ y) * 13 & 0xFF)};
  });
}

// The error stream of a run on the raw PNM, as the same run on the PAM
// writes it: the format line names the source "PAM".
std::string as_from_pam(const std::string& err) {
  const std::string head = "format   : ";
  if (err.rfind(head, 0) != 0) return err;
  const size_t arrow = err.find(" -> ");
  return head + "PAM" + err.substr(arrow);
}

const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"-pgm"},
    {"-ppm"},
    {"-gif"},
    {"-gifmono", "-r"},
    {"-ppm", "-hsize=33", "-trim=1;2;3;4"},
    {"-pgm", "-gamma=2.2", "-vsize=50"},
};

struct PamRecipe {
  const char* name;
  std::string command; // writes $OUT from $PPM, $PGM or $PBM
  const char* tuple_type;
  int width = 97, height = 61;
};

void PrintTo(const PamRecipe& r, std::ostream* os) { *os << r.name; }

class PamFromNetpbm : public ::testing::TestWithParam<PamRecipe> {};

TEST_P(PamFromNetpbm, SameAsRawPnmOfSamePixels) {
  for (const char* tool : {"pamtopam", "pamtopnm", "pamditherbw", "pamstack", "pamdepth", "ppmtopgm", "pgmtopbm"})
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const PamRecipe& c = GetParam();
  const std::string stem = std::string("pam-") + c.name;
  const std::string ppm = write_temp_file(stem + ".ppm", pattern_ppm(c.width, c.height));
  const std::string pam = ppm + ".pam";
  RunResult made = run_shell("PPM=" + shell_quote(ppm) + "; PGM=$PPM.pgm; PBM=$PPM.pbm; OUT=" + shell_quote(pam) +
                             "; ppmtopgm $PPM > $PGM && pgmtopbm -threshold $PGM > $PBM && { " + c.command + "; }");
  ASSERT_EQ(made.status, 0) << c.command;
  const std::string pam_bytes = read_file(pam);
  ASSERT_NE(pam_bytes.find("\nTUPLTYPE "s + c.tuple_type + "\n"), std::string::npos) << pam_bytes.substr(0, 80);
  const std::string pnm = pam + ".pnm";
  ASSERT_EQ(run_shell("pamtopnm " + shell_quote(pam) + " > " + shell_quote(pnm)).status, 0);

  // The widest images have RGB rows too long for most targets: those runs
  // end with the memory message, from the PAM as from the PNM.
  int converted = 0;
  for (const auto& options : option_sets) {
    std::vector<std::string> from_pnm = options, from_pam = options, from_pipe = options;
    from_pnm.push_back(pnm);
    from_pam.push_back(pam);
    from_pipe.push_back("-");
    const RunResult expected = run_rastrel(from_pnm);
    if (expected.status == 0) ++converted;
    for (const RunResult& r : {run_rastrel(from_pam), run_rastrel(from_pipe, pam_bytes)}) {
      EXPECT_TRUE(same_bytes(r.out, expected.out)) << (options.empty() ? "" : options[0]);
      EXPECT_EQ(r.err, as_from_pam(expected.err));
      EXPECT_EQ(r.status, expected.status);
    }
  }
  EXPECT_GE(converted, c.width > 10922 ? 1 : static_cast<int>(option_sets.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Netpbm, PamFromNetpbm,
    ::testing::Values(
        PamRecipe{"rgb", "pamtopam < $PPM > $OUT", "RGB"},
        PamRecipe{"grayscale", "pamtopam < $PGM > $OUT", "GRAYSCALE"},
        PamRecipe{"blackandwhite", "pamtopam < $PBM > $OUT", "BLACKANDWHITE"},
        PamRecipe{"dithered", "pamditherbw -fs $PGM > $OUT 2>/dev/null", "BLACKANDWHITE"},
        PamRecipe{"rgb_alpha",
                  "pamtopam < $PPM > $OUT.c && pamstack -tupletype=RGB_ALPHA $OUT.c $PGM > $OUT 2>/dev/null",
                  "RGB_ALPHA"},
        PamRecipe{"grayscale_alpha",
                  "pamtopam < $PGM > $OUT.c && pamstack -tupletype=GRAYSCALE_ALPHA $OUT.c $PGM > $OUT 2>/dev/null",
                  "GRAYSCALE_ALPHA"},
        PamRecipe{
            "blackandwhite_alpha",
            "pamditherbw -fs $PGM > $OUT.c 2>/dev/null && pamstack -tupletype=BLACKANDWHITE_ALPHA $OUT.c $OUT.c > "
            "$OUT 2>/dev/null",
            "BLACKANDWHITE_ALPHA"},
        PamRecipe{"rgb_16bit", "pamtopam < $PPM | pamdepth 65535 > $OUT", "RGB"},
        PamRecipe{"grayscale_maxval_1000", "pamtopam < $PGM | pamdepth 1000 > $OUT", "GRAYSCALE"},
        PamRecipe{"grayscale_maxval_15", "pamtopam < $PGM | pamdepth 15 > $OUT", "GRAYSCALE"},
        PamRecipe{
            "rgb_alpha_16bit",
            "pamtopam < $PPM > $OUT.c && pamstack -tupletype=RGB_ALPHA $OUT.c $PGM 2>/dev/null | pamdepth 65535 > "
            "$OUT",
            "RGB_ALPHA"},
        // Rows longer than the stream hands out in one piece: 8 bytes a pixel.
        PamRecipe{
            "wide_rgb_alpha_16bit",
            "pamtopam < $PPM > $OUT.c && pamstack -tupletype=RGB_ALPHA $OUT.c $PGM 2>/dev/null | pamdepth 65535 > "
            "$OUT",
            "RGB_ALPHA", 16000, 8},
        PamRecipe{"widest_rgb", "pamtopam < $PPM > $OUT", "RGB", 32767, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Headers built byte by byte ---------------------------------------------

class PamHeader : public ::testing::TestWithParam<CliCase> {};

TEST_P(PamHeader, Run) { expect_case(GetParam()); }

std::string report(const char* to, int w, int h) { return text::report("PAM", to, w, h, w, h); }

// A 2 x 1 gray image whose header lines are `lines` (each with its line
// feed), then the samples 0x10 0xF0.
std::string gray_2x1(const std::string& lines) { return "P7\n" + lines + "\x10\xF0"s; }
const std::string gray_2x1_out = pnm::pgm(2, 1, "\x10\xF0"s);
const std::string standard_2x1 = "WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n";

CliCase accepted(const char* name, const std::string& lines, const std::string& echo = "") {
  return {name, {"-pgm", "-"}, gray_2x1(lines), gray_2x1_out, echo + report("raw PGM", 2, 1), 0};
}
CliCase refused(const char* name, const std::string& input) {
  return {name, {"-pgm", "-"}, input, "", bad_data + usage_text(), 1};
}
// A header whose lines are those of the standard 2 x 1 header with `from`
// replaced by `to`.
CliCase refused_edit(const char* name, const std::string& from, const std::string& to) {
  std::string lines = standard_2x1;
  const size_t at = lines.find(from);
  EXPECT_NE(at, std::string::npos) << name;
  return refused(name, gray_2x1(lines.replace(at, from.size(), to)));
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, PamHeader,
    ::testing::Values(
        accepted("standard", standard_2x1),
        accepted("any_order_no_tuple_type", "MAXVAL 255\nDEPTH 1\nHEIGHT 1\nWIDTH 2\nENDHDR\n"),
        accepted("tabs_blanks_and_blank_lines", "\n WIDTH\t 2 \n\t\nHEIGHT\t1\t\nDEPTH 1\nMAXVAL 255\n  \nENDHDR\n"),
        // Comments are echoed as PNM comments are, from '#' through the line feed.
        accepted("comments_echoed", "# made by hand\nWIDTH 2\nHEIGHT 1\n#\nDEPTH 1\nMAXVAL 255\nENDHDR\n",
                 "# made by hand\n#\n"),
        accepted("unknown_tuple_type_depth_1", "WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE DEPTHMAP\nENDHDR\n"),
        // 255 characters fit a line: an unknown tuple type, read by depth.
        accepted("long_tuple_type",
                 "WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE " + std::string(246, 'X') + "\nENDHDR\n"),
        accepted("leading_zeros", "WIDTH 0002\nHEIGHT 01\nDEPTH 1\nMAXVAL 00255\nENDHDR\n"),
        CliCase{"blanks_after_magic",
                {"-pgm", "-"},
                "P7 \t\n" + standard_2x1 + "\x10\xF0"s,
                gray_2x1_out,
                report("raw PGM", 2, 1),
                0},
        // Depth 3 without a tuple type, or with an unknown one, is RGB.
        CliCase{"depth_3_is_rgb",
                {"-ppm", "-"},
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE WHATEVER\nENDHDR\n\x01\x02\x03"s,
                "P6\n1 1\n255\n\x01\x02\x03"s,
                report("raw PPM", 1, 1),
                0},
        // Black and white: 0 is black, anything else white; the alpha sample
        // is skipped.
        CliCase{"blackandwhite_alpha",
                {"-pgm", "-"},
                "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n"
                "\x00\x01\x01\x00\x01\x01"s,
                "P5\n3 1\n255\n\x00\xFF\xFF"s,
                report("raw PGM", 3, 1),
                0},
        // Two bytes a sample above 255, most significant first, reduced as
        // 16-bit PNM samples are; the alpha sample skipped.
        CliCase{"rgb_alpha_16bit",
                {"-ppm", "-"},
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                "\xFF\xFF\x00\x00\x80\x00\x12\x34"
                "\x00\x01\x01\x00\xFF\xFE\xFF\xFF"s,
                "P6\n2 1\n255\n\xFF\x00\x80\x00\x01\xFF"s,
                report("raw PPM", 2, 1),
                0}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Refused, PamHeader,
    ::testing::Values(
        refused_edit("unknown_line", "ENDHDR\n", "DEPTHS 1\nENDHDR\n"),
        refused_edit("lower_case_keyword", "WIDTH", "width"),
        refused_edit("repeated_width", "HEIGHT 1\n", "HEIGHT 1\nWIDTH 2\n"),
        refused_edit("repeated_tuple_type", "ENDHDR\n", "TUPLTYPE GRAYSCALE\nENDHDR\n"),
        refused_edit("no_width", "WIDTH 2\n", ""), refused_edit("no_height", "HEIGHT 1\n", ""),
        refused_edit("no_depth", "DEPTH 1\n", ""), refused_edit("no_maxval", "MAXVAL 255\n", ""),
        refused_edit("no_endhdr", "ENDHDR\n", ""), refused_edit("width_0", "WIDTH 2", "WIDTH 0"),
        refused_edit("height_0", "HEIGHT 1", "HEIGHT 0"), refused_edit("width_32768", "WIDTH 2", "WIDTH 32768"),
        refused_edit("maxval_0", "MAXVAL 255", "MAXVAL 0"), refused_edit("maxval_65536", "MAXVAL 255", "MAXVAL 65536"),
        refused_edit("sign", "WIDTH 2", "WIDTH +2"), refused_edit("not_a_number", "WIDTH 2", "WIDTH 2x"),
        refused_edit("two_values", "WIDTH 2", "WIDTH 2 2"), refused_edit("no_value", "WIDTH 2", "WIDTH"),
        refused_edit("empty_tuple_type", "TUPLTYPE GRAYSCALE", "TUPLTYPE"),
        refused_edit("text_after_endhdr", "ENDHDR", "ENDHDR x"),
        refused_edit("carriage_return", "WIDTH 2\n", "WIDTH 2\r\n"),
        refused_edit("blank_before_comment", "WIDTH 2\n", " # c\nWIDTH 2\n"),
        refused_edit("line_too_long", "TUPLTYPE GRAYSCALE", "TUPLTYPE " + std::string(300, 'X')),
        refused_edit("grayscale_depth_3", "DEPTH 1", "DEPTH 3"), refused_edit("rgb_depth_1", "GRAYSCALE", "RGB"),
        refused("rgb_alpha_depth_3",
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04"s),
        refused_edit("grayscale_alpha_depth_1", "GRAYSCALE", "GRAYSCALE_ALPHA"),
        refused_edit("blackandwhite_maxval_255", "GRAYSCALE", "BLACKANDWHITE"),
        refused("blackandwhite_alpha_maxval_255",
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x01\x01"s),
        refused_edit("unknown_type_depth_2", "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE",
                     "DEPTH 2\nMAXVAL 255\nTUPLTYPE PAIRS"),
        refused_edit("no_type_depth_4", "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "DEPTH 4\nMAXVAL 255\n"),
        refused("text_after_magic", "P7 332\n" + standard_2x1 + "\x10\xF0"s),
        refused("end_of_file_in_header", "P7\nWIDTH 2\nHEIGHT 1\nDEP")),
    [](const auto& info) { return std::string(info.param.name); });

// A comment cut by the end of the file is echoed as far as it goes.
TEST(PamHeaderEcho, EndOfFileInCommentKeepsTheEcho) {
  RunResult r = run_rastrel({"-pgm", "-"}, "P7\nWIDTH 2\n# no end");
  EXPECT_EQ(r.err, "# no end" + bad_data + usage_text());
}

} // namespace
