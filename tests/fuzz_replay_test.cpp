// SPDX-License-Identifier: MIT
// Replays every committed fuzz input (the seed corpora and the regression
// fixtures) through the real program, as the fuzzing entry point runs it.
// Each run must end by itself with status 0, 1 or 255, write nothing but
// the program's own texts to the error stream (the header lines, the row
// counter and at most one message, with the usage text where that message
// has it), with the status that belongs to the message, and show no
// sanitizer report.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cli_support.h"
#include "fuzz_support.h"
#include "run_text.h"

namespace {

struct KnownMessage {
  std::string text; // the whole message, or its fixed part up to a value
  bool value_line;  // a value follows (a file name, the trim amounts), up to a line feed
  bool usage;       // the usage text follows
  int status;
};

const std::vector<KnownMessage>& known_messages() {
  static const std::vector<KnownMessage> messages = {
      {text::bad_option(), true, true, 1},
      {text::bad_dither(), false, true, 1},
      {text::no_memory(), false, false, 1},
      {text::cannot_open(), true, true, 1},
      {text::not_pnm(), false, true, 1},
      {text::trim_refused() + "(", true, true, 1},
      {text::bad_data(), false, true, 1},
      {text::gif_unsupported(), false, false, 255},
      {text::gif_data_error(), false, false, 255},
      {sjis("! パレットに色がありません > "), true, false, 1},
      {sjis("! パレットの色が 256 を超えています > "), true, false, 1},
      {sjis("! パレットの "), true, false, 1}, // a line number, then the file
      {sjis("! -pgm と -gifgray には灰色だけのパレットを指定して下さい > "), true, false, 1},
      {sjis("! -pbm と -gifmono には -palette=bw のほかは指定できません\n"), false, false, 1},
      // A build without a library refuses that format's files and targets.
      {sjis("! PNG 形式に対応していません(libpng なしで作られています)\n"), false, true, 1},
      {sjis("! JPEG 形式に対応していません(libjpeg なしで作られています)\n"), false, true, 1},
  };
  return messages;
}

bool starts_at(const std::string& s, size_t pos, const std::string& prefix) {
  return s.compare(pos, prefix.size(), prefix) == 0;
}

size_t skip_line(const std::string& s, size_t pos) {
  size_t nl = s.find('\n', pos);
  return nl == std::string::npos ? s.size() : nl + 1;
}

// "" when the error stream is made of the program's own texts and the
// status fits its message; otherwise what is wrong.
std::string check_error_stream(const std::string& err, int status) {
  size_t pos = 0;
  const std::string& bad_data = text::bad_data();
  // Echoed PNM comments: '#' through a line feed. A file that ends inside
  // one ends with the data message and the usage text.
  while (pos < err.size() && err[pos] == '#') {
    size_t nl = err.find('\n', pos);
    if (nl == std::string::npos) {
      const std::string tail = bad_data + usage_text();
      if (err.size() >= tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0 && status == 1)
        return "";
      return "unterminated comment echo without the data message";
    }
    pos = nl + 1;
  }
  if (starts_at(err, pos, "format   : ")) {
    pos = skip_line(err, pos);
    if (starts_at(err, pos, "trimming : ")) pos = skip_line(err, pos);
    if (starts_at(err, pos, "scaling  : ")) pos = skip_line(err, pos);
    // The row counter: "j/h\r" repeated.
    for (;;) {
      size_t p = pos;
      while (p < err.size() && std::isdigit(static_cast<unsigned char>(err[p]))) ++p;
      if (p == pos || p >= err.size() || err[p] != '/') break;
      ++p;
      size_t digits = p;
      while (p < err.size() && std::isdigit(static_cast<unsigned char>(err[p]))) ++p;
      if (p == digits || p >= err.size() || err[p] != '\r') break;
      pos = p + 1;
    }
  }
  if (pos == err.size()) return status == 0 ? "" : "status " + std::to_string(status) + " without a message";
  for (const KnownMessage& m : known_messages()) {
    if (!starts_at(err, pos, m.text)) continue;
    size_t p = pos + m.text.size();
    if (m.value_line) p = skip_line(err, p);
    if (m.usage) {
      if (!starts_at(err, p, usage_text())) return "message without the usage text";
      p += usage_text().size();
    }
    if (p != err.size()) return "text after the message";
    if (status != m.status) return "status " + std::to_string(status) + " for its message";
    return "";
  }
  return "unknown text at byte " + std::to_string(pos);
}

std::vector<std::string> committed_inputs() {
  std::vector<std::string> all;
  const std::string root = RASTREL_SOURCE_DIR;
  for (const char* dir : {"/fuzz/corpus/pnm", "/fuzz/corpus/gif", "/fuzz/corpus/aa_mono", "/fuzz/corpus/aa_color",
                          "/tests/fuzz_regressions"}) {
    std::vector<std::string> files = files_in(root + dir);
    all.insert(all.end(), files.begin(), files.end());
  }
  return all;
}

TEST(FuzzReplay, EveryCommittedInputEndsCleanly) {
  const std::vector<std::string> inputs = committed_inputs();
  ASSERT_GE(inputs.size(), 40u) << "the seed corpora are missing";
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    // A watchdog against endless loops, far above what any committed input
    // needs, even under the sanitizers.
    const BoundedRun run = run_fuzz_input(read_file(path), 120);
    EXPECT_FALSE(run.timed_out);
    EXPECT_FALSE(has_sanitizer_report(run.err)) << run.err;
    EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 255) << run.status;
    EXPECT_EQ(check_error_stream(run.err, run.status), "") << hex(run.err);
  }
}

// The checker itself must refuse what is not the program's own text.
TEST(FuzzReplay, CheckerRefusesForeignText) {
  EXPECT_EQ(check_error_stream("format   : GIF -> raw PBM\nscaling  : 1x1 -> 1x1\n", 0), "");
  EXPECT_NE(check_error_stream("format   : GIF -> raw PBM\nscaling  : 1x1 -> 1x1\n", 1), "");
  EXPECT_EQ(check_error_stream(text::gif_data_error(), 255), "");
  EXPECT_NE(check_error_stream(text::gif_data_error(), 1), "");
  EXPECT_NE(check_error_stream(text::bad_data(), 1), ""); // usage text missing
  EXPECT_NE(check_error_stream("==1==ERROR: AddressSanitizer: heap-buffer-overflow", 1), "");
}

} // namespace
