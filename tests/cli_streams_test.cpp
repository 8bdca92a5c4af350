// SPDX-License-Identifier: MIT
// Standard streams as callers really leave them: closed descriptors, a full
// device, a reader that goes away, a non-blocking pipe, a source whose
// reads fail, a terminal on standard input; and target sides that the
// aspect ratio rounds to 0. Each run ends with the right bytes, message and
// status, or the whole image.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aa_fixtures.h"
#include "cli_support.h"
#include "gif_fixtures.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

// Runs rastrel with its streams set up as `how` says, under a watchdog that
// only a run that never ends meets.
RunResult run_streams(ChildStreams how, const std::vector<std::string>& args, const std::string& input = "") {
  how.limit_seconds = 120;
  return run_rastrel(args, input, how);
}

using pnm::pgm;

std::string report(const std::string& from, int w, int h, int wt, int ht) {
  return text::report(from, "raw PGM", w, h, wt, ht);
}

const std::string& output_failed = text::write_failed();
const std::string& input_failed = text::read_failed();
const std::string& cannot_open = text::cannot_open();

// One source of each format, 3 x 2, converted to PGM.
struct Source {
  const char* name;
  std::string bytes;
  std::string pgm; // what -pgm writes
  std::string report;
};

// A GIF of 3 x 2 with two colours, black and white, whose codes are each a
// single pixel: a clear code before every two pixels keeps them 3 bits wide.
std::string gif_3x2(const int (&pixels)[6]) {
  std::vector<std::pair<int, int>> codes;
  for (int i = 0; i < 6; ++i) {
    if (i % 2 == 0) codes.push_back({4, 3}); // clear
    codes.push_back({pixels[i], 3});
  }
  codes.push_back({5, 3});                          // end
  return "GIF87a" + gif::screen(3, 2, 0x80)         // screen; global table of 2 colours
         + gif::table({{0, 0, 0}, {255, 255, 255}}) // black, white
         + gif::image(3, 2, 0x00)                   // image 3 x 2, no local table
         + gif::b({2})                              // minimum code size
         + gif::sub_blocks(gif::pack(codes)) + ";";
}

const std::string gray_pixels = "\x00\x80\xFF\x40\x20\x10"s;
const std::string bw_pixels = "\x00\xFF\x00\xFF\x00\xFF"s; // black white black / white black white

std::vector<Source> sources() {
  const int gif_pixels[6] = {0, 1, 0, 1, 0, 1}; // index 1 is white
  return {
      {"plain_pbm", "P1 3 2 1 0 1 0 1 0", pgm(3, 2, bw_pixels), report("PBM", 3, 2, 3, 2)},
      {"plain_pgm", "P2 3 2 255 0 128 255 64 32 16 ", pgm(3, 2, gray_pixels), report("PGM", 3, 2, 3, 2)},
      {"plain_ppm", "P3 3 2 255 0 0 0 128 128 128 255 255 255 64 64 64 32 32 32 16 16 16 ", pgm(3, 2, gray_pixels),
       report("PPM", 3, 2, 3, 2)},
      {"raw_pbm", "P4 3 2\n\xA0\x40"s, pgm(3, 2, bw_pixels), report("raw PBM", 3, 2, 3, 2)},
      {"raw_pgm", "P5 3 2 255\n" + gray_pixels, pgm(3, 2, gray_pixels), report("raw PGM", 3, 2, 3, 2)},
      {"raw_ppm", "P6 3 2 255\n\x00\x00\x00\x80\x80\x80\xFF\xFF\xFF\x40\x40\x40\x20\x20\x20\x10\x10\x10"s,
       pgm(3, 2, gray_pixels), report("raw PPM", 3, 2, 3, 2)},
      {"gif", gif_3x2(gif_pixels), pgm(3, 2, bw_pixels), report("GIF", 3, 2, 3, 2)},
      // A set bit is white; the colour planes (blue, red, green) alike give
      // index 7, white, or 0, black.
      {"aa_mono", aa::sized_header('K', "   3   2") + "\x40\xA0"s, pgm(3, 2, bw_pixels),
       report("assist art(mono)", 3, 2, 3, 2)},
      {"aa_color", aa::sized_header('B', "   3   2") + "\x40\xA0\x40\xA0\x40\xA0"s, pgm(3, 2, bw_pixels),
       report("assist art(color)", 3, 2, 3, 2)},
      // Large enough that the row counter overflows the 8 KB error buffer
      // while the temporary copy of a pipe still has rows to give: all
      // black.
      {"aa_color_large", aa::sized_header('B', " 8009999") + std::string(3 * 100 * 9999, '\0'),
       pgm(800, 9999, std::string(800 * 9999, '\0')), report("assist art(color)", 800, 9999, 800, 9999)},
  };
}

enum class Closed { stdin_, stdout_, stderr_ };

struct ClosedCase {
  std::string name;
  Source source;
  bool from_pipe;
  Closed closed;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

std::vector<ClosedCase> closed_cases() {
  std::vector<ClosedCase> cases;
  for (const Source& s : sources()) {
    cases.push_back({std::string(s.name) + "_file_stdin_closed", s, false, Closed::stdin_});
    for (bool pipe : {false, true}) {
      const std::string kind = pipe ? "_pipe" : "_file";
      cases.push_back({s.name + kind + "_stdout_closed", s, pipe, Closed::stdout_});
      cases.push_back({s.name + kind + "_stderr_closed", s, pipe, Closed::stderr_});
    }
  }
  return cases;
}

// Checks that `err` is `full_report` cut after a whole line or counter
// entry, then `tail`; `absent` (a counter entry, say) must not be in the
// part kept.
void expect_report_cut_then(const std::string& err, const std::string& full_report, const std::string& tail,
                            const std::string& absent = "") {
  ASSERT_GE(err.size(), tail.size()) << hex(err);
  const std::string head = err.substr(0, err.size() - tail.size());
  EXPECT_EQ(hex(err.substr(head.size())), hex(tail));
  EXPECT_EQ(full_report.compare(0, head.size(), head), 0) << hex(head);
  if (!head.empty()) {
    EXPECT_TRUE(head.back() == '\r' || head.back() == '\n') << hex(head);
  }
  if (!absent.empty()) {
    EXPECT_EQ(head.find(absent), std::string::npos) << "the run went on to " << absent;
  }
}

class ClosedDescriptor : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptor, NothingLostSilently) {
  const ClosedCase& c = GetParam();
  ChildStreams how;
  how.close_stdin = c.closed == Closed::stdin_;
  how.close_stdout = c.closed == Closed::stdout_;
  how.close_stderr = c.closed == Closed::stderr_;
  const std::string name = c.from_pipe ? "-" : write_temp_file(c.name, c.source.bytes);
  const RunResult r = run_streams(how, {"-pgm", name}, c.from_pipe ? c.source.bytes : "");
  switch (c.closed) {
  case Closed::stdin_: // nothing is read from it
    EXPECT_EQ(hex(r.out), hex(c.source.pgm));
    EXPECT_EQ(r.err, c.source.report);
    EXPECT_EQ(r.status, 0);
    break;
  case Closed::stdout_: // the first write fails and is reported
    EXPECT_EQ(r.out, "");
    expect_report_cut_then(r.err, c.source.report, output_failed);
    EXPECT_EQ(r.status, 1);
    break;
  case Closed::stderr_: // the report is lost, the image is whole
    EXPECT_EQ(r.out.size(), c.source.pgm.size());
    EXPECT_TRUE(same_bytes(r.out, c.source.pgm)) << "the image";
    EXPECT_EQ(r.status, 0);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, ClosedDescriptor, ::testing::ValuesIn(closed_cases()),
                         [](const auto& info) { return info.param.name; });

// 1 x 1 to 1000 x 1000: a megabyte of output and 100 counter entries.
const std::string one_pixel = pgm(1, 1, "\x07");
const std::vector<std::string> megabyte_args = {"-pgm", "-hsize=1000", "-vsize=1000", "-"};
const std::string megabyte_report = report("raw PGM", 1, 1, 1000, 1000);
const std::string megabyte_image = pgm(1000, 1000, std::string(1000000, '\x07'));

// The first failed write ends the run; the counter shows that it stopped
// within the first rows instead of going on to the end.
TEST(FailedWrite, FullDevice) {
  ChildStreams how;
  how.stdout_path = "/dev/full";
  const RunResult r = run_streams(how, megabyte_args, one_pixel);
  expect_report_cut_then(r.err, megabyte_report, output_failed, "\r500/1000\r");
  EXPECT_EQ(r.status, 1);
}

// Help and version are output like the image: a failed write is reported.
TEST(FailedWrite, HelpAndVersion) {
  ChildStreams full;
  full.stdout_path = "/dev/full";
  ChildStreams closed;
  closed.close_stdout = true;
  for (const ChildStreams& how : {full, closed}) {
    for (const char* option : {"--help", "--version"}) {
      const RunResult r = run_streams(how, {option});
      EXPECT_EQ(r.err, output_failed) << option;
      EXPECT_EQ(r.status, 1) << option;
    }
  }
}

// A reader that goes away: the output is 4 MB, well past what a pipe of
// 1 MiB (the buffer that the program asks for) holds before the reader is
// gone.
const std::vector<std::string> four_megabyte_args = {"-pgm", "-hsize=2000", "-vsize=2000", "-"};
const std::string four_megabyte_report = report("raw PGM", 1, 1, 2000, 2000);

TEST(FailedWrite, ReaderGoneWithSigpipeIgnored) {
  ChildStreams how;
  how.ignore_sigpipe = true;
  how.read_chunk = 1;
  how.close_after = 1;
  const RunResult r = run_streams(how, four_megabyte_args, one_pixel);
  EXPECT_EQ(r.out, "P");
  expect_report_cut_then(r.err, four_megabyte_report, output_failed, "\r1000/2000\r");
  EXPECT_EQ(r.status, 1);
}

// With SIGPIPE at its default the signal ends the process, as for any
// filter.
TEST(FailedWrite, ReaderGoneWithSigpipeDefault) {
  ChildStreams how;
  how.read_chunk = 1;
  how.close_after = 1;
  const RunResult r = run_streams(how, four_megabyte_args, one_pixel);
  expect_report_cut_then(r.err, four_megabyte_report, "", "\r1000/2000\r");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

// A non-blocking pipe that the reader empties slowly fills up again and
// again; every byte still arrives.
TEST(NonBlockingOutput, SlowReaderGetsEveryByte) {
  ChildStreams how;
  how.nonblocking_stdout = true;
  how.read_chunk = 4096;
  how.read_pause = 200;
  const RunResult r = run_streams(how, megabyte_args, one_pixel);
  EXPECT_EQ(r.out.size(), megabyte_image.size());
  EXPECT_TRUE(same_bytes(r.out, megabyte_image)) << "the image";
  EXPECT_EQ(r.err, megabyte_report);
  EXPECT_EQ(r.status, 0);
}

// A standard input left non-blocking by the caller, fed slowly: the reader
// finds the pipe empty again and again, waits, and still gets every byte.
TEST(NonBlockingInput, SlowWriterEveryByteRead) {
  const std::string image = pnm::pgm(300, 200, [](int x, int y) { return (x * 7 + y * 3) & 0xFF; });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  std::thread writer([&] {
    for (size_t at = 0; at < image.size(); at += 4096) {
      ::usleep(2000);
      if (!write_all(fds[1], image.substr(at, 4096))) break;
    }
    ::close(fds[1]);
  });
  ChildStreams how;
  how.stdin_fd = fds[0];
  const RunResult r = run_rastrel({"-pgm"}, "", how);
  writer.join();
  EXPECT_TRUE(same_bytes(r.out, image)) << "the image";
  EXPECT_EQ(r.err, report("raw PGM", 300, 200, 300, 200));
  EXPECT_EQ(r.status, 0);
}

// A terminal whose other side has closed: read() gives the bytes already
// written into it, then fails with EIO, a read error of the C library in
// the middle of the source.
int hung_up_terminal(const std::string& bytes) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::abort();
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t); // the bytes pass untranslated
  ::tcsetattr(slave, TCSANOW, &t);
  if (!write_all(slave, bytes)) std::abort();
  ::tcdrain(slave);
  ::close(slave);
  return master;
}

struct ReadErrorCase {
  const char* name;
  std::string bytes; // what the source gives before its read fails
  std::string out;
  std::string err;
  std::string locale = "C";
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, EndsTheRunAfterWhatWasWritten) {
  const ReadErrorCase& c = GetParam();
  ChildStreams how;
  how.stdin_fd = hung_up_terminal(c.bytes);
  how.locale = c.locale;
  const RunResult r = run_streams(how, {"-pgm", "-"});
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    MidSource, ReadError,
    ::testing::Values(
        // Row 0 of 4 is complete, row 1 is not: never white padding.
        ReadErrorCase{"raw_rows", "P5 4 4 255\n\x01\x02\x03\x04\x05\x06"s, "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("raw PGM", 4, 4, 4, 4) + input_failed},
        // A plain number cut by the error is not the data message.
        ReadErrorCase{"plain_numbers", "P2 4 4 255 1 2 3 4 5", "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("PGM", 4, 4, 4, 4) + input_failed},
        // In the header, after the format was identified.
        ReadErrorCase{"header", "P5 4", "", input_failed},
        // GIF data: the input message and status 1, not the GIF data error.
        ReadErrorCase{"gif_data",
                      "GIF87a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"s
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02"s,
                      "P5\n1 1\n255\n", "format   : GIF -> raw PGM\nscaling  : 1x1 -> 1x1\n0/1\r" + input_failed},
        ReadErrorCase{"raw_rows_utf8", "P5 4 4 255\n\x01\x02\x03\x04\x05\x06"s, "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("raw PGM", 4, 4, 4, 4) + utf8(input_failed), "C.UTF-8"},
        // The English set gives the system's reason and the row.
        ReadErrorCase{"raw_rows_english", "P5 4 4 255\n\x01\x02\x03\x04\x05\x06"s, "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("raw PGM", 4, 4, 4, 4) + "rastrel: cannot read the image (Input/output error) in row 2\n",
                      "en_US.UTF-8"},
        ReadErrorCase{"header_english", "P5 4", "",
                      "rastrel: cannot read the image (Input/output error) in the header\n", "en_US.UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source that fails on its first read, standard input named by "-" or
// taken without a name: a directory, or a closed descriptor (which the
// program replaces by /dev/null opened for writing, so that reads fail).
TEST(UnreadableStandardInput, GivesTheOpenMessage) {
  const std::string dir = std::string(RASTREL_SOURCE_DIR) + "/tests";
  for (const char* name : {"-", ""}) {
    std::vector<std::string> args{"-pgm"};
    if (*name != '\0') args.emplace_back(name);
    const std::string expected = cannot_open + name + "\n" + usage_text();

    ChildStreams directory;
    directory.stdin_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory.stdin_fd, 0);
    const RunResult from_directory = run_streams(directory, args);
    EXPECT_EQ(from_directory.err, expected) << "directory, name \"" << name << "\"";
    EXPECT_EQ(from_directory.status, 1);

    ChildStreams closed;
    closed.close_stdin = true;
    const RunResult from_closed = run_streams(closed, args);
    EXPECT_EQ(from_closed.err, expected) << "closed, name \"" << name << "\"";
    EXPECT_EQ(from_closed.status, 1);
  }
}

// Without a name, a terminal on standard input is not read: the open
// message with an empty name, at once.
TEST(UnreadableStandardInput, TerminalIsNotRead) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ChildStreams how;
  how.stdin_fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(how.stdin_fd, 0);
  const RunResult r = run_streams(how, {"-pgm"});
  ::close(master);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, cannot_open + "\n" + usage_text());
  EXPECT_EQ(r.status, 1);
}

class DerivedSide : public ::testing::TestWithParam<CliCase> {};

TEST_P(DerivedSide, IsAtLeastOne) { expect_case(GetParam()); }

const std::string bad_trim_zeros = text::bad_trim(0, 0, 0, 0) + usage_text();

INSTANTIATE_TEST_SUITE_P(
    DegenerateSizes, DerivedSide,
    ::testing::Values(
        // 3 x 1 at width 1: height (1 + 1) / 3 = 0, written as 1.
        CliCase{"height",
                {"-pgm", "-hsize=1", "-"},
                pgm(3, 1, "\x00\x80\xFF"s),
                pgm(1, 1, "\x00"s),
                report("raw PGM", 3, 1, 1, 1),
                0},
        // 1 x 3 at height 1: width (1 + 1) / 3 = 0, written as 1 (it once
        // ended with the memory message after the header).
        CliCase{"width",
                {"-ppm", "-vsize=1", "-"},
                "P6 1 3 255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09"s,
                "P6\n1 1\n255\n\x01\x02\x03"s,
                "format   : raw PPM -> raw PPM\nscaling  : 1x3 -> 1x1\n0/1\r",
                0},
        // The trimmed source decides: 5 x 1 trimmed to 3 x 1.
        CliCase{"after_trimming",
                {"-pgm", "-trim=1;1;0;0", "-hsize=1", "-"},
                pgm(5, 1, "\x01\x02\x03\x04\x05"s),
                pgm(1, 1, "\x02"s),
                "format   : raw PGM -> raw PGM\ntrimming : 5x1 -> 3x1 (left 1; right 1; top 0; bottom 0)\n"
                "scaling  : 3x1 -> 1x1\n0/1\r",
                0},
        // A side of 0 in the source is still the trim refusal.
        CliCase{"source_width_zero",
                {"-hsize=1", "-"},
                "P5 0 3 255\n",
                "",
                "format   : raw PGM -> raw PBM\n" + bad_trim_zeros,
                1},
        CliCase{"source_height_zero",
                {"-vsize=1", "-"},
                "P5 3 0 255\n",
                "",
                "format   : raw PGM -> raw PBM\n" + bad_trim_zeros,
                1}),
    [](const auto& info) { return std::string(info.param.name); });

// The peers that refused the images of height 0 read these.
TEST(DerivedSide, PeersReadTheImages) {
  if (!have_program("pamfile") || !have_program("gifsicle")) GTEST_SKIP() << "pamfile or gifsicle is not installed";
  const std::string source = pgm(3, 1, "\x00\x80\xFF"s);
  for (const char* target : {"-pgm", "-pbm", "-ppm"}) {
    const RunResult r = run_rastrel({target, "-hsize=1", "-"}, source);
    ASSERT_EQ(r.status, 0);
    const RunResult peer = run_shell("pamfile", r.out);
    EXPECT_EQ(peer.status, 0) << target << ": " << peer.out;
  }
  for (const char* target : {"-gif", "-gifgray", "-gifmono"}) {
    const RunResult r = run_rastrel({target, "-hsize=1", "-"}, source);
    ASSERT_EQ(r.status, 0);
    const RunResult peer = run_shell("gifsicle --info 2>&1", r.out);
    EXPECT_EQ(peer.status, 0) << target << ": " << peer.out;
    EXPECT_NE(peer.out.find("logical screen 1x1"), std::string::npos) << target << ": " << peer.out;
  }
}

} // namespace
