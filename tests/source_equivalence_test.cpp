// SPDX-License-Identifier: MIT
// A source is the same source however its bytes arrive: a named file,
// standard input from a pipe, or standard input that is a file whose offset
// is not 0. The readers that seek (interlaced GIF, colour assist art) and a
// sequential one at several offsets; interlaced GIFs whose data run on past
// what the decoders need, from a pipe and a file; and the spool that makes
// a pipe seekable: in the folder that TMPDIR names, no larger than what the
// decoders read, its failures reported with a message of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "aa_fixtures.h"
#include "cli_support.h"
#include "gif_fixtures.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

namespace {

// A w x h interlaced GIF of four colours, every pixel a root code.
std::string interlaced_gif(int w, int h) {
  std::vector<int> indices;
  for (int i = 0; i < w * h; ++i) indices.push_back((i * 5 + i / w) % 4);
  return gif::four_colour_head(w, h, 0x40) + gif::sub_blocks(gif::pack(gif::root_codes(indices))) + ";";
}

// ---- standard input at an offset -------------------------------------------

struct OffsetCase {
  const char* name;
  std::string image;
  std::vector<std::string> options;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

std::vector<OffsetCase> offset_cases() {
  return {
      {"interlaced_gif", interlaced_gif(3, 11), {"-ppm"}},
      {"aa_color", aa::color_file(19, 5, [](int x, int y) { return (x + 3 * y) % 8; }), {"-ppm"}},
      {"raw_ppm", pnm::pattern_ppm(7, 3, 5), {"-pgm"}},
  };
}

class StandardInputAtOffset : public ::testing::TestWithParam<OffsetCase> {};

// Standard input positioned 0, 8 and 4097 bytes into a file, the image from
// there on (the bytes before it another image's): the output, messages and
// status of the named image file.
TEST_P(StandardInputAtOffset, SameAsTheNamedFile) {
  const OffsetCase& c = GetParam();
  std::vector<std::string> named = c.options, from_stdin = c.options;
  named.push_back(write_temp_file(std::string(c.name) + ".src", c.image));
  from_stdin.push_back("-");
  const RunResult want = run_rastrel(named);
  ASSERT_EQ(want.status, 0) << want.err;
  for (size_t offset : {size_t{0}, size_t{8}, size_t{4097}}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    std::string before = "P5 64 64 255\n";
    before.resize(offset, '\x5A');
    const std::string path = write_temp_file(std::string(c.name) + ".at", before + c.image);
    ChildStreams how;
    how.stdin_fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(how.stdin_fd, 0);
    ASSERT_EQ(::lseek(how.stdin_fd, static_cast<off_t>(offset), SEEK_SET), static_cast<off_t>(offset));
    const RunResult r = run_rastrel(from_stdin, {}, how);
    EXPECT_TRUE(same_bytes(r.out, want.out));
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(r.status, want.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, StandardInputAtOffset, ::testing::ValuesIn(offset_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- interlaced GIFs from a pipe and a file ---------------------------------

// A 2 x 2 interlaced image (rows in display order: the second row is pass
// 4's) of the four colours, its codes after `clears` clear codes, the data
// followed by `padding` zero bytes and then the sub-blocks in `after`.
std::string padded_2x2(int clears, size_t padding, const std::string& after = "") {
  std::vector<std::pair<int, int>> codes(static_cast<size_t>(clears), {4, 3});
  for (const auto& code : gif::root_codes({0, 1, 2, 3})) codes.push_back(code);
  const std::string data = gif::pack(codes) + std::string(padding, '\0');
  std::string blocks = gif::sub_blocks(data, 7);
  blocks.insert(blocks.size() - 1, after); // before the terminator
  return gif::four_colour_head(2, 2, 0x40) + blocks + ";";
}

struct PipeCase {
  const char* name;
  std::string gif;
  bool converts; // else the data error after the header and the first progress line
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

// The codes of a 2 x 2 image may use 3 * 4 + 64 = 76 data bytes.
std::vector<PipeCase> pipe_cases() {
  std::vector<int> one_pixel = {2};
  return {
      // 1 x 1, its three codes then 69 zero bytes: 71 data bytes, past the
      // 3 + 64 that its codes may use, and 110 bytes in all.
      {"one_pixel_padded",
       gif::four_colour_head(1, 1, 0x40) +
           gif::sub_blocks(gif::pack(gif::root_codes(one_pixel)) + std::string(69, '\0'), 255) + ";",
       true},
      {"padding_past_the_bound", padded_2x2(0, 200), true},
      {"sub_blocks_after_the_last_code", padded_2x2(0, 0, gif::sub_blocks(std::string(500, '\xFF'), 250)), true},
      // 190 clear codes, 570 bits: with the pixels' 18 bits, 74 bytes.
      {"clear_codes_within_the_bound", padded_2x2(190, 0), true},
      // 205 clear codes, 615 bits: 77 bytes before the first pixel.
      {"clear_codes_past_the_bound", padded_2x2(205, 0), false},
  };
}

class InterlacedFromPipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(InterlacedFromPipe, SameAsFromAFile) {
  const PipeCase& c = GetParam();
  const RunResult from_file = run_rastrel({"-ppm", write_temp_file(std::string(c.name) + ".gif", c.gif)});
  const RunResult from_pipe = run_rastrel({"-ppm", "-"}, c.gif);
  const bool wide = std::string(c.name) == "one_pixel_padded";
  const int w = wide ? 1 : 2, h = wide ? 1 : 2;
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const std::string report = text::format_line("GIF", "raw PPM") + text::scaling_line(w, h, w, h);
  for (const RunResult* r : {&from_file, &from_pipe}) {
    SCOPED_TRACE(r == &from_file ? "from a file" : "from a pipe");
    if (c.converts) {
      EXPECT_EQ(hex(r->out), hex(wide ? gif::ppm(1, 1, {2}) : gif::ppm(2, 2, {0, 1, 2, 3})));
      EXPECT_EQ(r->err, report + text::progress(h));
      EXPECT_EQ(r->status, 0);
    } else {
      EXPECT_EQ(hex(r->out), hex(head));
      EXPECT_EQ(r->err, report + "0/2\r" + text::gif_data_error());
      EXPECT_EQ(r->status, 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Data, InterlacedFromPipe, ::testing::ValuesIn(pipe_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the spool ----------------------------------------------------------------

struct SpoolCase {
  const char* name;
  std::string setup; // shell words before the program: limits, TMPDIR
  std::vector<std::string> args;
  std::string input; // on standard input, from a pipe
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const SpoolCase& c, std::ostream* os) { *os << c.name; }

std::vector<SpoolCase> spool_cases() {
  const std::string big = interlaced_gif(64, 64); // about 5.5 KB of image data
  const std::string folder = ::testing::TempDir();
  const std::string tmpdir = "TMPDIR=" + shell_quote(folder) + " ";
  const std::string& failed = text::temp_write_failed();
  const std::string gif_report = text::format_line("GIF", "raw PPM") + text::scaling_line(64, 64, 64, 64);
  const std::string aa = aa::color_file(640, 480, [](int x, int y) { return (x / 8 + y) % 8; });
  return {
      // A file size limit of one block: the spool takes 1 KiB, then a write
      // fails (SIGXFSZ is ignored, so it fails with EFBIG), as the first row
      // is read.
      {"file_size_limit",
       "ulimit -f 1 && " + tmpdir,
       {"-ppm", "-"},
       big,
       "P6\n64 64\n255\n",
       gif_report + "0/64\r" + failed,
       1},
      {"missing_folder", "TMPDIR=" + shell_quote(folder + "/missing") + " ", {"-ppm", "-"}, big, "", failed, 1},
      {"missing_folder_english",
       "LC_ALL=en_US.UTF-8 TMPDIR=" + shell_quote(folder + "/missing") + " ",
       {"-ppm", "-"},
       big,
       "",
       "rastrel: cannot write the temporary file: No such file or directory\n",
       1},
      // A file system that takes no new files.
      {"folder_without_files", "TMPDIR=/proc ", {"-ppm", "-"}, big, "", failed, 1},
      // The colour assist art spool, written before the first row.
      {"aa_color_file_size_limit", "ulimit -f 1 && " + tmpdir, {"-ppm", "-"}, aa, "", failed, 1},
      // Standard output under the limit: the output message, not the signal.
      {"output_file_size_limit",
       "ulimit -f 1 && exec 1>" + shell_quote(folder + "/limited.pgm") + " && ",
       {"-pgm", "-"},
       pnm::pattern_ppm(64, 64, 3),
       "",
       text::report("raw PPM", "raw PGM", 64, 64, 64, 64) + text::write_failed(),
       1},
  };
}

class Spool : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(Spool, FailuresReported) {
  const SpoolCase& c = GetParam();
  std::string err_path = ::testing::TempDir();
  err_path.append("/spool-").append(c.name).append(".err");
  std::string command = c.setup + "exec " RASTREL_BIN;
  for (const std::string& a : c.args) command.append(" ").append(shell_quote(a));
  command.append(" 2>").append(shell_quote(err_path));
  const RunResult r = run_shell(command, c.input);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(hex(read_file(err_path)), hex(c.err));
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, Spool, ::testing::ValuesIn(spool_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A header of 32767 x 32767 interlaced pixels followed by endless bytes on
// a pipe: the data error where the decoders meet it, under a watchdog, with
// the spool held under a 64 KiB file size limit (a larger spool would end
// the run with the temporary file message instead).
TEST(Spool, EndlessPipeEndsWithTheDataError) {
  const std::string head = write_temp_file("endless-head.gif", gif::four_colour_head(32767, 32767, 0x40));
  const std::string err_path = ::testing::TempDir() + "/endless.err";
  const std::string command = "ulimit -f 64 && { cat " + shell_quote(head) +
                              "; yes; } | TMPDIR=" + shell_quote(::testing::TempDir()) +
                              " timeout 60 " RASTREL_BIN " -pgm -hsize=1 -vsize=1 - 2>" + shell_quote(err_path);
  const RunResult r = run_shell(command);
  EXPECT_EQ(hex(r.out), hex("P5\n1 1\n255\n"));
  EXPECT_EQ(hex(read_file(err_path)), hex(text::format_line("GIF", "raw PGM") + text::scaling_line(32767, 32767, 1, 1) +
                                          "0/1\r" + text::gif_data_error()));
  EXPECT_EQ(r.status, 255);
}

} // namespace
