// SPDX-License-Identifier: MIT
// Resource bounds on hostile headers: memory stays a few rows of the target
// width whatever size the header declares, and a header that declares a
// huge image without its data ends at once, at the first row that the data
// do not complete (the data message; for a GIF its data error). The peak
// resident set of each run is compared with that of a one-pixel conversion,
// and its processor time is bounded far below what a reader that did any
// work for each missing pixel would need; the watchdog only catches a run
// that never ends.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <vector>

#include "aa_fixtures.h"
#include "cli_support.h"
#include "fuzz_support.h"
#include "gif_fixtures.h"
#include "run_text.h"

namespace {

struct BoundCase {
  const char* name;
  std::vector<std::string> args; // the source comes on standard input, or from a file: `from_file`
  std::string input;
  int status;
  std::string err_tail; // what the error stream ends with
  bool from_file = false;
};

// A GIF whose image data are about to begin: screen 1 x 1 with a global
// table of 2 colours, the image descriptor, minimum code size 2.
std::string gif_header(int width, int height, bool interlaced = false) {
  return "GIF87a" + gif::screen(1, 1, 0x80)                    // global table of 2 colours
         + gif::table({{0, 0, 0}, {255, 255, 255}})            //
         + gif::image(width, height, interlaced ? 0x40 : 0x00) // no local table; the interlace flag
         + gif::b({2});                                        // minimum code size
}

// A PAM header of the largest size.
std::string pam_header(int depth, int maxval, const char* tuple_type) {
  return "P7\nWIDTH 32767\nHEIGHT 32767\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
         "\nTUPLTYPE " + tuple_type + "\nENDHDR\n";
}

const std::string& gif_data_error = text::gif_data_error();
const std::string& no_memory = text::no_memory();
const std::string data_error = text::bad_data() + usage_text();
const std::string largest_to_8 = "scaling  : 32767x32767 -> 8x8\n";

const BoundCase bound_cases[] = {
    // Headers of the largest size over no raster at all: the first row is
    // incomplete.
    {"raw_ppm_largest_declared",
     {"-ppm", "-hsize=8", "-vsize=8", "-"},
     "P6 32767 32767 255\n",
     1,
     largest_to_8 + data_error},
    {"raw_pbm_largest_declared", {"-hsize=8", "-vsize=8", "-"}, "P4 32767 32767\n", 1, largest_to_8 + data_error},
    {"raw_pgm_16bit_largest",
     {"-pgm", "-hsize=8", "-vsize=8", "-"},
     "P5 32767 32767 65535\n",
     1,
     largest_to_8 + data_error},
    {"raw_ppm_16bit_largest",
     {"-ppm", "-hsize=8", "-vsize=8", "-"},
     "P6 32767 32767 65535\n",
     1,
     largest_to_8 + data_error},
    {"plain_pbm_largest", {"-hsize=8", "-vsize=8", "-"}, "P1 32767 32767\n", 1, largest_to_8 + data_error},
    {"plain_ppm_largest",
     {"-ppm", "-hsize=8", "-vsize=8", "-"},
     "P3 32767 32767 65535\n",
     1,
     largest_to_8 + data_error},
    {"pam_gray_largest",
     {"-pgm", "-hsize=8", "-vsize=8", "-"},
     pam_header(1, 255, "GRAYSCALE"),
     1,
     largest_to_8 + data_error},
    {"pam_rgb_alpha_16bit_largest",
     {"-ppm", "-hsize=8", "-vsize=8", "-"},
     pam_header(4, 65535, "RGB_ALPHA"),
     1,
     largest_to_8 + data_error},
    {"pam_bilevel_largest",
     {"-hsize=8", "-vsize=8", "-"},
     pam_header(1, 1, "BLACKANDWHITE"),
     1,
     largest_to_8 + data_error},
    // The same from a file.
    {"raw_ppm_16bit_largest_file",
     {"-ppm", "-hsize=8", "-vsize=8"},
     "P6 32767 32767 65535\n",
     1,
     largest_to_8 + data_error,
     true},
    {"plain_pbm_largest_file", {"-hsize=8", "-vsize=8"}, "P1 32767 32767\n", 1, largest_to_8 + data_error, true},
    // The widest target rows: 32767 pixels of one byte; an RGB source row
    // of three bytes a pixel, 10922 and 10923 pixels (past 32767 bytes),
    // the latter without its raster.
    {"widest_gray_row",
     {"-pgm", "-"},
     "P5 32767 1 255\n" + std::string(32767, '\x80'),
     0,
     "scaling  : 32767x1 -> 32767x1\n"},
    {"widest_rgb_row",
     {"-ppm", "-"},
     "P6 10922 1 255\n" + std::string(3 * 10922, '\x80'),
     0,
     "scaling  : 10922x1 -> 10922x1\n"},
    {"rgb_row_too_wide", {"-ppm", "-"}, "P6 10923 1 255\n", 1, "scaling  : 10923x1 -> 10923x1\n" + data_error},
    {"widest_row_from_one_pixel",
     {"-gifgray", "-hsize=32767", "-vsize=1", "-"},
     "P5 1 1 255\n\x80",
     0,
     "scaling  : 1x1 -> 32767x1\n"},
    // A derived height above 32767 is refused before any row.
    {"derived_height_refused",
     {"-hsize=20000", "-"},
     "P5 1 2 255\n\x80\x80",
     1,
     "format   : raw PGM -> raw PBM\n" + no_memory},
    // GIF data that end at once, by a block terminator or the end of the file.
    {"gif_largest_terminator", {"-hsize=8", "-vsize=8", "-"}, gif_header(32767, 32767) + '\0', 255, gif_data_error},
    {"gif_largest_end_of_file",
     {"-gif", "-"},
     gif_header(32767, 32767),
     255,
     "scaling  : 32767x32767 -> 32767x32767\n" + gif_data_error},
    // Interlaced: a pipe is copied up to the block terminator; a file is
    // read where it stands.
    {"gif_interlaced_largest_terminator",
     {"-hsize=8", "-vsize=8", "-"},
     gif_header(32767, 32767, true) + '\0',
     255,
     gif_data_error},
    {"gif_interlaced_largest_end_of_file",
     {"-hsize=8", "-vsize=8"},
     gif_header(32767, 32767, true),
     255,
     gif_data_error,
     true},
    // assist art: the largest sizes the four-digit fields hold, no raster.
    {"aa_mono_no_raster",
     {"-hsize=8", "-vsize=8", "-"},
     aa::sized_header('K', "99999999"),
     1,
     "scaling  : 9999x9999 -> 8x8\n" + data_error},
    {"aa_color_no_raster",
     {"-ppm", "-hsize=8", "-vsize=8", "-"},
     aa::sized_header('B', "99999999"),
     1,
     "scaling  : 9999x9999 -> 8x8\n" + data_error},
    {"aa_color_no_raster_file",
     {"-ppm", "-hsize=8", "-vsize=8"},
     aa::sized_header('B', "99999999"),
     1,
     "scaling  : 9999x9999 -> 8x8\n" + data_error,
     true},
    // Plain numbers that end: the data message at once.
    {"plain_pgm_largest_declared", {"-pgm", "-"}, "P2 32767 32767 255\n1 2", 1, text::bad_data() + usage_text()},
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

// Processor time, user and system, of the children waited for so far.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class ResourceBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ResourceBounds, MemoryStaysRowSizedAndTheRunEnds) {
  const BoundCase& c = GetParam();
  const BoundedRun baseline = run_bounded({"-pgm", "-"}, std::string("P5 1 1 255\n\x80"), true, 120);
  if (baseline.max_rss_kb <= 0) GTEST_SKIP() << "the peak resident set is not measurable here";

  std::vector<std::string> args = c.args;
  if (c.from_file) args.push_back(write_temp_file(std::string(c.name) + ".src", c.input));
  const double cpu_before = children_cpu_seconds();
  const BoundedRun run = run_bounded(args, c.from_file ? std::string() : c.input, !c.from_file, 120);
  const double cpu = children_cpu_seconds() - cpu_before;
  ASSERT_FALSE(run.timed_out);
  // A run that ends at its first incomplete row takes a few milliseconds,
  // under the sanitizers too; one pass over the declared pixels takes
  // seconds.
  EXPECT_LT(cpu, 0.5) << "processor time of the run";
  EXPECT_EQ(run.status, c.status);
  ASSERT_GE(run.err.size(), c.err_tail.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - c.err_tail.size()), c.err_tail) << hex(run.err);
  // A few rows of 32767 pixels, three bytes each, with room for the
  // allocator; a buffer sized by the declared height or area would be
  // hundreds of megabytes.
  EXPECT_LT(run.max_rss_kb - baseline.max_rss_kb, 2048)
      << "peak " << run.max_rss_kb << " KB, baseline " << baseline.max_rss_kb << " KB";
}

INSTANTIATE_TEST_SUITE_P(HostileHeaders, ResourceBounds, ::testing::ValuesIn(bound_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
