// SPDX-License-Identifier: MIT
// The inputs that the fuzz campaigns flagged, replayed with their exact
// error stream and exit status. Each file in tests/fuzz_regressions/ is the
// fuzzer's own input (four option bytes, then the source; see
// fuzz/fuzz_input.h) and is named for what it shows.
//
// The campaigns have found no crash and no sanitizer report so far. What
// they did flag are "hangs" at the fuzzing timeout: assist art headers that
// declare 9999 x 9999 pixels over a raster of a few bytes, which once read
// every missing byte as white, in time linear in the hundred million pixels
// declared. The first incomplete row now ends such a run with the data
// message; these fixtures keep it that way.
//
// Other fixtures are interlaced GIFs that once gave another status from a
// pipe than from a file with the same bytes (the fuzz entry point now runs
// every input both ways, and from a positioned file, and aborts on any
// difference): data that run on past what the decoders need, runs of clear
// codes, and a huge image whose data never end.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "fuzz_support.h"
#include "run_text.h"

namespace {

struct RegressionCase {
  const char* file;
  int status;
  std::string err;
};

const std::string data_error = text::bad_data() + usage_text();

const RegressionCase regression_cases[] = {
    // -ppm -dither=c6 -r -trim=1;1;0;0 -vsize=8 -hsize=8 (selector f3 50 05 00),
    // from a pipe, so the source is first copied to a temporary file.
    {"slow_aa_color_9999x9999_short_raster_from_pipe", 1,
     "format   : assist art(color) -> raw PPM\n"
     "trimming : 9999x9999 -> 9997x9999 (left 1; right 1; top 0; bottom 0)\n"
     "scaling  : 9997x9999 -> 8x8\n"
     "0/8\r" +
         data_error},
    // -pgm -hsize=-32768 -vsize=3 (selector 02 ec 00 00: a large hsize index
    // forces vsize to 1 + 14 % 3; no width requested, so 3 x 3).
    {"slow_aa_mono_9999x9999_short_raster", 1,
     "format   : assist art(mono) -> raw PGM\n"
     "scaling  : 9999x9999 -> 3x3\n"
     "0/3\r" +
         data_error},
    // -ppm (selector 83 00 00 00), from a pipe: a 1 x 1 interlaced image
    // whose 71 data bytes run on past the 3 + 64 that its codes may use.
    {"gif_interlaced_1x1_padded_from_pipe", 0, text::report("GIF", "raw PPM", 1, 1, 1, 1)},
    // -ppm, from a pipe: 2 x 2 interlaced, 205 clear codes before the
    // pixels, whose 77 bytes pass the 3 * 4 + 64 that the codes may use.
    {"gif_interlaced_clear_codes_past_bound_from_pipe", 255,
     text::format_line("GIF", "raw PPM") + text::scaling_line(2, 2, 2, 2) + "0/2\r" + text::gif_data_error()},
    // -pgm -hsize=1 -vsize=1 (selector 82 11 00 00), from a pipe: a header
    // of 32767 x 32767 interlaced pixels, then the output of yes(1).
    {"gif_interlaced_32767x32767_yes_from_pipe", 255,
     text::format_line("GIF", "raw PGM") + text::scaling_line(32767, 32767, 1, 1) + "0/1\r" + text::gif_data_error()},
};

TEST(FuzzRegressions, EachEndsWithItsMessageAndStatus) {
  for (const RegressionCase& c : regression_cases) {
    SCOPED_TRACE(c.file);
    const std::string input = read_file(std::string(RASTREL_SOURCE_DIR) + "/tests/fuzz_regressions/" + c.file);
    ASSERT_FALSE(input.empty());
    const BoundedRun run = run_fuzz_input(input, 120);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err) << hex(run.err);
  }
}

// Every fixture gives the same messages and status from a file as from a
// pipe (the selector's bit 7).
TEST(FuzzRegressions, SameFromAFileAndAPipe) {
  for (const RegressionCase& c : regression_cases) {
    SCOPED_TRACE(c.file);
    std::string input = read_file(std::string(RASTREL_SOURCE_DIR) + "/tests/fuzz_regressions/" + c.file);
    ASSERT_FALSE(input.empty());
    input[0] = static_cast<char>(input[0] | 0x80);
    const BoundedRun from_pipe = run_fuzz_input(input, 120);
    input[0] = static_cast<char>(input[0] & 0x7F);
    const BoundedRun from_file = run_fuzz_input(input, 120);
    EXPECT_EQ(from_pipe.status, from_file.status);
    EXPECT_EQ(from_pipe.err, from_file.err);
  }
}

// Every committed fixture is listed above.
TEST(FuzzRegressions, EveryFixtureHasItsCase) {
  for (const std::string& path : files_in(std::string(RASTREL_SOURCE_DIR) + "/tests/fuzz_regressions")) {
    const std::string name = path.substr(path.rfind('/') + 1);
    bool listed = false;
    for (const RegressionCase& c : regression_cases) listed = listed || name == c.file;
    EXPECT_TRUE(listed) << name;
  }
}

} // namespace
