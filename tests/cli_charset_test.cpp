// SPDX-License-Identifier: MIT
// The character set of the error stream follows the locale: UTF-8 when the
// codeset of LC_CTYPE is UTF-8, the Shift_JIS bytes in every other case.
// Only the program's own texts change; argument bytes, file names and echoed
// comments go out as they are. Each run gets a locale of its own through
// env -i, whatever the locale of the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

// Runs rastrel with nothing in its environment but `assignments` (shell
// words such as "LC_ALL=C.UTF-8"); `redirect` is appended to the command.
RunResult run_with_environment(const std::string& assignments, const std::vector<std::string>& args,
                               const std::string& input, const std::string& redirect = "") {
  std::string command = "exec env -i ";
  command.append(assignments).append(" ").append(shell_quote(RASTREL_BIN));
  for (const std::string& a : args) command.append(" ").append(shell_quote(a));
  command.append(" ").append(redirect);
  return run_shell(command, input);
}

struct CharsetCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string redirect;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

// The texts as a UTF-8 locale gets them: the Shift_JIS bytes that the tests
// know, converted.
const std::string usage8 = utf8(usage_text());

const std::string report_1x1 = text::report("raw PGM", "raw PGM", 1, 1, 1, 1);

// "GIF87a", a 1 x 1 screen without a colour table, and the trailer where
// the first image descriptor should be.
const std::string gif_without_image = "GIF87a\x01\x00\x01\x00\x00\x00\x00;"s;
// A 1 x 1 image, two colours, minimum code size 2; its one data byte holds
// the clear code 4 and then 7, which no table holds yet.
const std::string gif_bad_code = "GIF87a\x01\x00\x01\x00\x80\x00\x00"s    // screen, 2-colour table
                                 "\x00\x00\x00\xFF\xFF\xFF"s              // black, white
                                 ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"s // image 1 x 1
                                 "\x02\x01\x3C\x00;"s;                    // size 2; 4, 7; end

class Utf8Texts : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Utf8Texts, UnderCUtf8) {
  const CharsetCase& c = GetParam();
  RunResult r = run_with_environment("LC_ALL=C.UTF-8", c.args, c.input, c.redirect);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    EveryText, Utf8Texts,
    ::testing::Values(
        CharsetCase{"usage", {}, "", "", "", usage8, 1},
        // Asked for, the usage text goes to standard output in the same set.
        CharsetCase{"help", {"--help"}, "", "", usage8, "", 0},
        CharsetCase{"version", {"--version"}, "", "", "rastrel 0.3\n", "", 0},
        CharsetCase{"bad_option", {"-x"}, "", "", "", utf8(text::bad_option()) + "-x\n" + usage8, 1},
        CharsetCase{"range", {"-hsize", "70000"}, "", "", "", utf8(text::bad_option()) + "-hsize 70000\n" + usage8, 1},
        CharsetCase{"bad_dither", {"-dither=xx"}, "", "", "", utf8(text::bad_dither()) + usage8, 1},
        CharsetCase{"cannot_open",
                    {"/nonexistent/x.pgm"},
                    "",
                    "",
                    "",
                    utf8(text::cannot_open()) + "/nonexistent/x.pgm\n" + usage8,
                    1},
        CharsetCase{"not_recognised", {"-"}, "xx", "", "", utf8(text::not_pnm()) + usage8, 1},
        CharsetCase{"bad_trim",
                    {"-trim=2;2;0;0", "-"},
                    "P5 4 1 255\n\x05\x05\x05\x05",
                    "",
                    "",
                    text::format_line("raw PGM", "raw PBM") + utf8(text::bad_trim(2, 2, 0, 0)) + usage8,
                    1},
        CharsetCase{"bad_data", {"-pgm", "-"}, "P2 +1 1 255 7 ", "", "", utf8(text::bad_data()) + usage8, 1},
        CharsetCase{"gif_unsupported", {"-"}, gif_without_image, "", "", utf8(text::gif_unsupported()), 255},
        CharsetCase{"gif_data_error",
                    {"-"},
                    gif_bad_code,
                    "",
                    "P4\n1 1\n",
                    text::report("GIF", "raw PBM", 1, 1, 1, 1) + utf8(text::gif_data_error()),
                    255},
        CharsetCase{"no_memory",
                    {"-vsize=500", "-"},
                    "P5 1000 10 255\n" + std::string(10000, '\0'),
                    "",
                    "",
                    text::format_line("raw PGM", "raw PBM") + utf8(text::no_memory()),
                    1},
        CharsetCase{"output_failed",
                    {"-pgm", "-"},
                    "P5 1 1 255\n\x07",
                    ">/dev/full",
                    "",
                    report_1x1 + utf8(text::write_failed()),
                    1},
        // Bytes from the user and from the source pass unconverted: an
        // argument and a file name holding Shift_JIS bytes, and a comment
        // holding Shift_JIS and UTF-8 bytes.
        CharsetCase{"argument_bytes", {"-\x82\xA0"}, "", "", "", utf8(text::bad_option()) + "-\x82\xA0\n" + usage8, 1},
        CharsetCase{"file_name_bytes",
                    {"/nonexistent/\x89\xE6.pgm"},
                    "",
                    "",
                    "",
                    utf8(text::cannot_open()) + "/nonexistent/\x89\xE6.pgm\n" + usage8,
                    1},
        CharsetCase{"comment_bytes",
                    {"-pgm", "-"},
                    "P2\n# \x82\xA0 \xE3\x81\x82\n1 1 255 7 ",
                    "",
                    "P5\n1 1\n255\n\x07",
                    "# \x82\xA0 \xE3\x81\x82\nformat   : PGM -> raw PGM\nscaling  : 1x1 -> 1x1\n0/1\r",
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// Which environments give which set. Only LC_CTYPE counts, with the usual
// precedence LC_ALL, then LC_CTYPE, then LANG; a locale that is not
// installed is the C locale.
TEST(MessageCharset, FollowsTheCodesetOfLcCtype) {
  const std::string in_utf8 = utf8(text::bad_option()) + "-x\n" + usage8;
  const std::string in_shift_jis = text::bad_option() + "-x\n" + usage_text();
  const std::pair<const char*, bool> environments[] = {
      {"LC_ALL=C.UTF-8", true},
      {"LC_ALL=C.utf8", true},
      {"LANG=C.UTF-8", true},
      {"LC_CTYPE=C.UTF-8", true},
      {"LANG=C LC_CTYPE=C.UTF-8", true},
      {"", false},
      {"LC_ALL=C", false},
      {"LC_ALL=POSIX", false},
      {"LC_ALL=C LANG=C.UTF-8", false},
      {"LANG=C.UTF-8 LC_CTYPE=C", false},
      {"LC_MESSAGES=C.UTF-8", false},
      {"LANG=xx_NOWHERE.UTF-8", false},
  };
  for (const auto& [assignments, is_utf8] : environments) {
    RunResult r = run_with_environment(assignments, {"-x"}, "");
    EXPECT_EQ(r.err, is_utf8 ? in_utf8 : in_shift_jis) << assignments;
    EXPECT_EQ(r.status, 1) << assignments;
  }
}

// Two locales made for the test with localedef: a Shift_JIS locale gets
// the Shift_JIS bytes; a UTF-8 locale with a decimal comma gets UTF-8, and
// -gamma=2.2 is still 2.2 there (2 would give 0x80 instead of 0x88).
TEST(MessageCharset, ShiftJisLocaleAndDecimalComma) {
  if (!have_program("localedef")) GTEST_SKIP() << "localedef is not installed";
  const std::string marker = write_temp_file("locales", "");
  const std::string dir = marker.substr(0, marker.rfind('/')) + "/locales.d";
  std::filesystem::create_directories(dir);
  run_shell("localedef -i ja_JP -f SHIFT_JIS " + shell_quote(dir + "/ja_JP.SJIS") + " >/dev/null 2>&1");
  run_shell("localedef -i de_DE -f UTF-8 " + shell_quote(dir + "/de_DE.UTF-8") + " >/dev/null 2>&1");
  if (!std::filesystem::exists(dir + "/ja_JP.SJIS/LC_CTYPE") ||
      !std::filesystem::exists(dir + "/de_DE.UTF-8/LC_NUMERIC"))
    GTEST_SKIP() << "localedef could not make ja_JP.SJIS and de_DE.UTF-8";
  const std::string locpath = "LOCPATH=" + shell_quote(dir) + " ";

  RunResult sjis_run = run_with_environment(locpath + "LC_ALL=ja_JP.SJIS", {"-x"}, "");
  EXPECT_EQ(sjis_run.err, text::bad_option() + "-x\n" + usage_text());

  RunResult comma =
      run_with_environment(locpath + "LC_ALL=de_DE.UTF-8", {"-pgm", "-gamma=2.2", "-"}, "P5 1 1 255\n\x40");
  EXPECT_EQ(hex(comma.out), hex("P5\n1 1\n255\n\x88"));
  EXPECT_EQ(comma.status, 0);
  RunResult comma_message = run_with_environment(locpath + "LC_ALL=de_DE.UTF-8", {"-x"}, "");
  EXPECT_EQ(comma_message.err, utf8(text::bad_option()) + "-x\n" + usage8);
}

} // namespace
