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
#include "gif_fixtures.h"
#include "png_jpeg_support.h"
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
        CharsetCase{"help", {"--help"}, "", "", utf8(help_text()), "", 0},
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

// Which environments give which set. The language of messages (LC_ALL,
// then LC_MESSAGES, then LANG) chooses Japanese or English; for Japanese,
// the codeset of LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG) chooses UTF-8
// or Shift_JIS. An empty value counts as unset, LANGUAGE is never read, and
// a locale that is not installed is read from its name.
TEST(MessageCharset, FollowsTheCodesetOfLcCtype) {
  enum Set { shift_jis, in_utf8, english };
  const std::string expected[] = {
      text::bad_option() + "-x\n" + usage_text(),
      utf8(text::bad_option()) + "-x\n" + usage8,
      "rastrel: invalid option '-x'\n" + try_help(),
  };
  const std::pair<const char*, Set> environments[] = {
      {"LC_ALL=C.UTF-8", in_utf8},
      {"LC_ALL=C.utf8", in_utf8},
      {"LANG=C.UTF-8", in_utf8},
      {"LC_CTYPE=C.UTF-8", in_utf8},
      {"LANG=C LC_CTYPE=C.UTF-8", in_utf8},
      {"", shift_jis},
      {"LC_ALL=C", shift_jis},
      {"LC_ALL=POSIX", shift_jis},
      {"LC_ALL=C LANG=C.UTF-8", shift_jis},
      {"LANG=C.UTF-8 LC_CTYPE=C", shift_jis},
      {"LC_MESSAGES=C.UTF-8", shift_jis},
      // Not installed: the language and the codeset come from the name.
      {"LANG=ja_JP.UTF-8", in_utf8},
      {"LANG=ja_JP.utf8", in_utf8},
      {"LANG=ja_JP.Utf-8@x", in_utf8},
      {"LANG=ja_JP.SJIS", shift_jis},
      {"LANG=ja", shift_jis},
      {"LC_MESSAGES=ja LANG=xx_NOWHERE.UTF-8", in_utf8},
      {"LANG=xx_NOWHERE.UTF-8", english},
      {"LANG=de_DE", english},
      {"LANG=fr_FR.ISO-8859-1", english},
      {"LC_MESSAGES=en", english},
      {"LC_ALL=en_GB LC_MESSAGES=C", english},
      {"LC_MESSAGES=en LC_ALL=C", shift_jis},
      {"LC_ALL= LC_MESSAGES=en_US.UTF-8", english},
      {"LC_ALL= LC_MESSAGES= LANG=C.UTF-8", in_utf8},
      {"LANGUAGE=en LANG=C", shift_jis},
      {"LANGUAGE=ja LANG=en_US.UTF-8", english},
  };
  for (const auto& [assignments, set] : environments) {
    RunResult r = run_with_environment(assignments, {"-x"}, "");
    EXPECT_EQ(r.err, expected[set]) << assignments;
    EXPECT_EQ(r.status, 1) << assignments;
  }
}

// Two locales made for the test with localedef: a Shift_JIS locale gets
// the Shift_JIS bytes; a German UTF-8 locale, with a decimal comma, gets
// the English set, and -gamma=2.2 is still 2.2 there (2 would give 0x80
// instead of 0x88).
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
  EXPECT_EQ(comma_message.err, "rastrel: invalid option '-x'\n" + try_help());
}

} // namespace

namespace {

// Every message of both sets, under each kind of environment. `err_j` is
// the Japanese set in Shift_JIS (a UTF-8 locale gets it converted), `err_e`
// the English set; standard output differs between the sets only for
// --help.
struct SetCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string redirect;
  std::string out_j;
  std::string err_j;
  std::string out_e;
  std::string err_e;
  int status;
};

// A case whose standard output is the same in both sets.
SetCase same_out(const char* name, std::vector<std::string> args, std::string input, std::string out, std::string err_j,
                 std::string err_e, int status, std::string redirect = "") {
  return {name,  std::move(args), std::move(input), std::move(redirect), out, std::move(err_j), out, std::move(err_e),
          status};
}

// A refused command line: the message, then the usage text or the hint.
SetCase refused(const char* name, std::vector<std::string> args, const std::string& japanese,
                const std::string& english) {
  return same_out(name, std::move(args), "", "", japanese + usage_text(), english + try_help(), 1);
}

const std::string header_2x3 = "P5\n2 3\n255\n";

const std::vector<SetCase>& set_cases() {
  static const std::vector<SetCase> cases = {
      same_out("bare", {}, "", "", usage_text(), english_help(), 1),
      SetCase{"help", {"--help"}, "", "", help_text(), "", english_help(), "", 0},
      same_out("version", {"--version"}, "", "rastrel 0.3\n", "", "", 0),
      refused("bad_option", {"-x"}, text::bad_option() + "-x\n", "rastrel: invalid option '-x'\n"),
      refused("range", {"-hsize", "70000"}, text::bad_option() + "-hsize 70000\n",
              "rastrel: -hsize: 70000 is outside -32768..32767\n"),
      refused("range_trim", {"-trim=1;-40000x;0;0"}, text::bad_option() + "-trim=1;-40000x;0;0\n",
              "rastrel: -trim: -40000 is outside -32768..32767\n"),
      refused("not_finite", {"-gamma=1e39"}, text::bad_option() + "-gamma=1e39\n",
              "rastrel: -gamma: '1e39' is not a finite number\n"),
      refused("bad_dither", {"-dither", "xx"}, text::bad_dither(),
              "rastrel: -dither: 'xx' is not one of ed, th, dt, c3, c4, c6, c8, fs, atkinson, jjn, "
              "stucki, burkes, sierra3, sierra2, sierra-lite, bn, b2, b4, b8, b16\n"),
      refused("bad_strength", {"-strength", "101"}, text::bad_strength(),
              "rastrel: -strength: '101' is not a whole number from 0 to 100\n"),
      refused("cannot_open", {"/nonexistent/x.pgm"}, text::cannot_open() + "/nonexistent/x.pgm\n",
              "rastrel: cannot open '/nonexistent/x.pgm': No such file or directory\n"),
      refused("directory", {"/"}, text::cannot_open() + "/\n", "rastrel: cannot open '/': Is a directory\n"),
      same_out("not_recognised", {"-"}, "xx", "", text::not_pnm() + usage_text(),
               "rastrel: not a PBM, PGM, PPM, PAM, GIF, PNG, JPEG or assist art image\n" + try_help(), 1),
      same_out("bad_trim", {"-trim=2;2;0;0", "-"}, "P5 4 1 255\n\x05\x05\x05\x05", "",
               text::format_line("raw PGM", "raw PBM") + text::bad_trim(2, 2, 0, 0) + usage_text(),
               text::format_line("raw PGM", "raw PBM") +
                   "rastrel: -trim: left 2, right 2, top 0, bottom 0 do not fit the 4x1 image\n" + try_help(),
               1),
      same_out("bad_data_header", {"-pgm", "-"}, "P2 +1 1 255 7 ", "", text::bad_data() + usage_text(),
               "rastrel: invalid image data in the header\n" + try_help(), 1),
      // The row counts from 1 in file order, the trimmed top row included.
      same_out("bad_data_row", {"-pgm", "-trim=0,0,1,0", "-"}, header_2x3 + "\x01\x02\x03", "P5\n2 2\n255\n",
               text::format_line("raw PGM", "raw PGM") + "trimming : 2x3 -> 2x2 (left 0; right 0; top 1; bottom 0)\n" +
                   text::scaling_line(2, 2, 2, 2) + "0/2\r" + text::bad_data() + usage_text(),
               text::format_line("raw PGM", "raw PGM") + "trimming : 2x3 -> 2x2 (left 0; right 0; top 1; bottom 0)\n" +
                   text::scaling_line(2, 2, 2, 2) + "0/2\rrastrel: invalid image data in row 2\n" + try_help(),
               1),
      same_out("gif_unsupported", {"-"}, gif_without_image, "", text::gif_unsupported(),
               "rastrel: unsupported GIF in the header\n", 255),
      same_out("gif_data_error", {"-"}, gif_bad_code, "P4\n1 1\n",
               text::report("GIF", "raw PBM", 1, 1, 1, 1) + text::gif_data_error(),
               text::report("GIF", "raw PBM", 1, 1, 1, 1) + "rastrel: GIF data error in row 1\n", 255),
      // An interlaced GIF: the display row being produced.
      same_out("gif_data_error_interlaced", {"-q", "-pgm", "-"},
               gif::four_colour_head(1, 8, 0x40) +
                   gif::sub_blocks(gif::pack(gif::root_codes(std::vector<int>(8, 1), 5))) + ";",
               "P5\n1 8\n255\nMMM", text::gif_data_error(), "rastrel: GIF data error in row 4\n", 255),
      same_out("no_memory", {"-vsize=500", "-"}, "P5 1000 10 255\n" + std::string(10000, '\0'), "",
               text::format_line("raw PGM", "raw PBM") + text::no_memory(),
               text::format_line("raw PGM", "raw PBM") + "rastrel: out of memory\n", 1),
      same_out("output_failed", {"-pgm", "-"}, "P5 1 1 255\n\x07", "", report_1x1 + text::write_failed(),
               report_1x1 + "rastrel: cannot write the output\n", 1, ">/dev/full"),
  };
  return cases;
}

// The PNG and JPEG messages, of the libraries the build has (or, without
// one, the message that names it).
const std::vector<SetCase>& png_jpeg_cases() {
  static const std::vector<SetCase> cases = [] {
    std::vector<SetCase> c;
    const std::string interlaced = png_header_file(32767, 32767, 16, 2, 1);
    const std::string empty_data = png_header_file(3, 2, 8, 0, 0);
    if (built_with_png()) {
      c.push_back(same_out("memory_limit", {"-q", "-"}, interlaced, "", text::memory_limit("PNG", 6144, 256),
                           "rastrel: this PNG image would need 6144 MiB of memory to decode, above the limit of "
                           "256 MiB\n",
                           1));
      c.push_back(same_out("png_bad_data_row", {"-q", "-pgm", "-"}, empty_data, "P5\n3 2\n255\n",
                           text::bad_data() + usage_text(), "rastrel: invalid image data in row 1\n" + try_help(), 1));
    } else {
      c.push_back(same_out("png_not_built", {"-q", "-png", "-"}, "P5 1 1 255\n\x07", "",
                           text::not_built("PNG", "libpng") + usage_text(),
                           "rastrel: PNG images are not supported: this build was made without libpng\n" + try_help(),
                           1));
    }
    if (built_with_jpeg())
      c.push_back(same_out("format_unsupported", {"-q", "-"}, jpeg_header_file(0xC0, 8, 8, 4), "",
                           text::image_unsupported("JPEG"),
                           "rastrel: this JPEG image is of a kind rastrel does not read (CMYK, YCCK, or more than 8 "
                           "bits a sample)\n",
                           1));
    else
      c.push_back(same_out("jpeg_not_built", {"-q", "-"}, jpeg_header_file(0xC0, 8, 8), "",
                           text::not_built("JPEG", "libjpeg") + usage_text(),
                           "rastrel: JPEG images are not supported: this build was made without libjpeg\n" +
                               try_help(),
                           1));
    return c;
  }();
  return cases;
}

enum class Expect { shift_jis, utf8, english };

// Runs every case in `environment` and checks the whole of both streams.
void expect_every_text(const std::string& environment, Expect set) {
  std::vector<SetCase> cases = set_cases();
  cases.insert(cases.end(), png_jpeg_cases().begin(), png_jpeg_cases().end());
  for (const SetCase& c : cases) {
    const RunResult r = run_with_environment(environment, c.args, c.input, c.redirect);
    std::string out = set == Expect::english ? c.out_e : c.out_j;
    std::string err = set == Expect::english ? c.err_e : c.err_j;
    if (set == Expect::utf8) {
      out = utf8(out);
      err = utf8(err);
    }
    EXPECT_EQ(hex(r.out), hex(out)) << c.name << " in " << environment;
    EXPECT_EQ(r.err, err) << c.name << " in " << environment << "\n" << hex(r.err);
    EXPECT_EQ(r.status, c.status) << c.name << " in " << environment;
  }
}

// A folder with no locale in it: as LOCPATH, no locale but the built-in
// ones is installed.
std::string no_locales() {
  const std::string marker = write_temp_file("no-locales", "");
  const std::string dir = marker.substr(0, marker.rfind('/')) + "/no-locales.d";
  std::filesystem::create_directories(dir);
  return "LOCPATH=" + shell_quote(dir) + " ";
}

struct SetEnvironment {
  const char* name;
  const char* assignments;
  Expect set;
  bool not_installed = false; // run with no locale installed but the built-in ones
};

void PrintTo(const SetEnvironment& e, std::ostream* os) { *os << e.name; }

class EveryTextOfBothSets : public ::testing::TestWithParam<SetEnvironment> {};

TEST_P(EveryTextOfBothSets, InEnvironment) {
  const SetEnvironment& e = GetParam();
  expect_every_text((e.not_installed ? no_locales() : "") + e.assignments, e.set);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, EveryTextOfBothSets,
    ::testing::Values(SetEnvironment{"c", "LC_ALL=C", Expect::shift_jis},
                      SetEnvironment{"c_utf8", "LC_ALL=C.UTF-8", Expect::utf8},
                      SetEnvironment{"en_us_not_installed", "LANG=en_US.UTF-8", Expect::english, true},
                      SetEnvironment{"ja_jp_not_installed", "LANG=ja_JP.UTF-8", Expect::utf8, true},
                      SetEnvironment{"de_de", "LANG=de_DE.UTF-8", Expect::english}),
    [](const auto& info) { return std::string(info.param.name); });

// The same with en_US.UTF-8 installed: the system's, when `locale -a` lists
// it.
TEST(EveryTextOfBothSetsInstalled, EnUsUtf8) {
  const RunResult list = run_shell("locale -a 2>/dev/null");
  bool installed = false;
  for (const char* name : {"\nen_US.utf8\n", "\nen_US.UTF-8\n"})
    installed = installed || ("\n" + list.out).find(name) != std::string::npos;
  if (!installed) GTEST_SKIP() << "en_US.UTF-8 is not installed (locale -a does not list it)";
  expect_every_text("LANG=en_US.UTF-8", Expect::english);
}

} // namespace
