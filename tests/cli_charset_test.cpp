// The character set of the error stream follows the locale: UTF-8 when the
// codeset of LC_CTYPE is UTF-8, the Shift_JIS bytes in every other case.
// Only the program's own texts change; argument bytes, file names and echoed
// comments go out as they are. Each run gets a locale of its own through
// env -i, whatever the locale of the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <vector>

#include "cli_support.h"

using namespace std::string_literals;

namespace {

std::string quoted(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

// Runs rastrel with nothing in its environment but `assignments` (shell
// words such as "LC_ALL=C.UTF-8"); `redirect` is appended to the command.
RunResult run_with_environment(const std::string& assignments, const std::vector<std::string>& args,
                               const std::string& input, const std::string& redirect = "") {
  std::string command = "exec env -i ";
  command.append(assignments).append(" ").append(quoted(RASTREL_BIN));
  for (const std::string& a : args) command.append(" ").append(quoted(a));
  command.append(" ").append(redirect);
  return run_shell(command, input);
}

// The usage text that the tests know, back from Shift_JIS into UTF-8.
std::string utf8_usage_text() {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  std::string in = usage_text(), out(in.size() * 2, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t in_left = in.size(), out_left = out.size();
  if (iconv(cd, &src, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) std::abort();
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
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

const std::string usage8 = utf8_usage_text();
const std::string report_1x1 = "format   : raw PGM -> raw PGM\nscaling  : 1x1 -> 1x1\n0/1\r";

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
        CharsetCase{"bad_option", {"-x"}, "", "", "", "! オプションが不正です > -x\n" + usage8, 1},
        CharsetCase{"range", {"-hsize", "70000"}, "", "", "", "! オプションが不正です > -hsize 70000\n" + usage8, 1},
        CharsetCase{"bad_dither",
                    {"-dither=xx"},
                    "",
                    "",
                    "",
                    "! -dither=[ed|th|dt|c3|c4|c6|c8] を指定して下さい \n" + usage8,
                    1},
        CharsetCase{"cannot_open",
                    {"/nonexistent/x.pgm"},
                    "",
                    "",
                    "",
                    "! ファイルがオープンできません > /nonexistent/x.pgm\n" + usage8,
                    1},
        CharsetCase{"not_recognised", {"-"}, "xx", "", "", "! PPM/PGM/PBM/GIF 形式ではありません\n" + usage8, 1},
        CharsetCase{"bad_trim",
                    {"-trim=2;2;0;0", "-"},
                    "P5 4 1 255\n\x05\x05\x05\x05",
                    "",
                    "",
                    "format   : raw PGM -> raw PBM\n! -trim オプションの設定値が不正です\n(2, 2, 0, 0)\n" + usage8,
                    1},
        CharsetCase{"bad_data", {"-pgm", "-"}, "P2 +1 1 255 7 ", "", "", "! 不正なデータがあります" + usage8, 1},
        CharsetCase{
            "gif_unsupported", {"-"}, gif_without_image, "", "", "! この GIF ファイルは読めません(未対応)", 255},
        CharsetCase{"gif_data_error",
                    {"-"},
                    gif_bad_code,
                    "",
                    "P4\n1 1\n",
                    "format   : GIF -> raw PBM\nscaling  : 1x1 -> 1x1\n0/1\r! GIF データーエラー\n",
                    255},
        CharsetCase{"no_memory",
                    {"-vsize=500", "-"},
                    "P5 1000 10 255\n" + std::string(10000, '\0'),
                    "",
                    "",
                    "format   : raw PGM -> raw PBM\n! 必要なメモリーが確保出来ません\n",
                    1},
        CharsetCase{"output_failed",
                    {"-pgm", "-"},
                    "P5 1 1 255\n\x07",
                    ">/dev/full",
                    "",
                    report_1x1 + "! 出力に失敗しました\n",
                    1},
        // Bytes from the user and from the source pass unconverted: an
        // argument and a file name holding Shift_JIS bytes, and a comment
        // holding Shift_JIS and UTF-8 bytes.
        CharsetCase{"argument_bytes", {"-\x82\xA0"}, "", "", "", "! オプションが不正です > -\x82\xA0\n" + usage8, 1},
        CharsetCase{"file_name_bytes",
                    {"/nonexistent/\x89\xE6.pgm"},
                    "",
                    "",
                    "",
                    "! ファイルがオープンできません > /nonexistent/\x89\xE6.pgm\n" + usage8,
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
  const std::string utf8 = "! オプションが不正です > -x\n" + usage8;
  const std::string shift_jis = sjis("! オプションが不正です > -x\n") + usage_text();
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
    EXPECT_EQ(r.err, is_utf8 ? utf8 : shift_jis) << assignments;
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
  run_shell("localedef -i ja_JP -f SHIFT_JIS " + quoted(dir + "/ja_JP.SJIS") + " >/dev/null 2>&1");
  run_shell("localedef -i de_DE -f UTF-8 " + quoted(dir + "/de_DE.UTF-8") + " >/dev/null 2>&1");
  if (!std::filesystem::exists(dir + "/ja_JP.SJIS/LC_CTYPE") ||
      !std::filesystem::exists(dir + "/de_DE.UTF-8/LC_NUMERIC"))
    GTEST_SKIP() << "localedef could not make ja_JP.SJIS and de_DE.UTF-8";
  const std::string locpath = "LOCPATH=" + quoted(dir) + " ";

  RunResult sjis_run = run_with_environment(locpath + "LC_ALL=ja_JP.SJIS", {"-x"}, "");
  EXPECT_EQ(sjis_run.err, sjis("! オプションが不正です > -x\n") + usage_text());

  RunResult comma =
      run_with_environment(locpath + "LC_ALL=de_DE.UTF-8", {"-pgm", "-gamma=2.2", "-"}, "P5 1 1 255\n\x40");
  EXPECT_EQ(hex(comma.out), hex("P5\n1 1\n255\n\x88"));
  EXPECT_EQ(comma.status, 0);
  RunResult comma_message = run_with_environment(locpath + "LC_ALL=de_DE.UTF-8", {"-x"}, "");
  EXPECT_EQ(comma_message.err, "! オプションが不正です > -x\n" + usage8);
}

} // namespace
