// SPDX-License-Identifier: MIT
// GIF sources that are interlaced, carry several extension blocks before
// their image, or begin an animation: rastrel's output on each (standard
// output, error stream and status) must be exactly that on the plain,
// one-extension file of the same pixels from the same encoder. The files are
// written at test time by netpbm, ImageMagick and gifsicle (each test skips
// when its tools are missing); extension blocks that no encoder writes (a
// plain text block) are spliced in before the image. Byte-built fixtures
// show the malformed cases: data in error in each pass, the copy of a pipe
// and its bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

// The file with `blocks` inserted before its first extension or image.
std::string with_blocks_before_image(const std::string& gif, const std::string& blocks) {
  const GifParts g = split_gif(gif);
  std::string spliced = gif;
  spliced.insert(g.head.size() + g.palette.size(), blocks);
  spliced.replace(3, 3, "89a"); // extensions are GIF89a
  return spliced;
}

// The number of extension blocks before the first image, and whether that
// image is interlaced; -1 blocks when the file holds no image descriptor.
std::pair<int, bool> first_image_form(const std::string& gif) {
  const GifParts g = split_gif(gif);
  if (g.descriptor.empty()) return {-1, false};
  return {g.extension_blocks, (static_cast<unsigned char>(g.descriptor[9]) & 0x40) != 0};
}

// Extension blocks: introducer, label, data sub-blocks, terminator.
const std::string comment_block = "\x21\xFE\x05hello\x00"s;
const std::string control_block = "\x21\xF9\x04\x04\x0A\x00\x00\x00"s; // graphic control: delay 10, no transparency
const std::string netscape_block = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"s;
const std::string plain_text_block =
    "\x21\x01\x0C\x00\x00\x00\x00\x08\x00\x08\x00\x08\x08\x01\x00"s // grid, cell, colours
    "\x02hi\x00"s;

// Runs `command` and gives the file it wrote: $IN names the source, $IN2
// and $IN3 the other frames of an animation ($IN.2 and $IN.3), $OUT the file.
std::string encode(const std::string& command, const std::string& in, const std::string& out) {
  RunResult r = run_shell("IN=" + shell_quote(in) + " IN2=" + shell_quote(in + ".2") +
                          " IN3=" + shell_quote(in + ".3") + " OUT=" + shell_quote(out) + "; " + command);
  EXPECT_EQ(r.status, 0) << command;
  return read_file(out);
}

// The option sets every variant is converted with: unscaled, scaled up and
// down, trimmed, into each target form.
const std::vector<std::vector<std::string>> option_sets = {
    {"-ppm"},
    {"-pgm", "-hsize=61"},
    {"-gif", "-vsize=9", "-trim=1;2;3;4"},
    {"-gifgray", "-trim=0;0;5;6"},
    {"-dither=c4", "-hsize=20", "-vsize=40"},
};

// rastrel on `gif` and on `reference`, from a file and from a pipe, under
// every option set: the same bytes, messages and status.
void expect_same_as_reference(const std::string& name, const std::string& gif, const std::string& reference) {
  const std::string gif_path = write_temp_file(name + ".gif", gif);
  const std::string ref_path = write_temp_file(name + ".ref.gif", reference);
  for (const auto& options : option_sets) {
    std::vector<std::string> ref_args = options, file_args = options, pipe_args = options;
    ref_args.push_back(ref_path);
    file_args.push_back(gif_path);
    pipe_args.push_back("-");
    const RunResult expected = run_rastrel(ref_args);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const RunResult& r : {run_rastrel(file_args), run_rastrel(pipe_args, gif)}) {
      EXPECT_TRUE(same_bytes(r.out, expected.out)) << name << " " << options[0];
      EXPECT_EQ(r.err, expected.err) << name << " " << options[0];
      EXPECT_EQ(r.status, 0) << name;
    }
  }
}

struct Encoder {
  const char* name;
  std::vector<std::string> tools;
  int own_blocks;         // the extension blocks the encoder writes unasked (ImageMagick: a graphic control)
  std::string plain;      // $IN (a PPM) to $OUT, plain
  std::string commented;  // the same with one comment extension more
  std::string interlaced; // interlaced
  std::string interlaced_commented;
  std::string several;   // interlaced, with two or more extensions of the encoder's own
  std::string animation; // $IN as the first of three frames ($IN2, $IN3 the others)
};

void PrintTo(const Encoder& e, std::ostream* os) { *os << e.name; }

class GifPeers : public ::testing::TestWithParam<Encoder> {};

TEST_P(GifPeers, SameOutputAsPlainCommentedFile) {
  const Encoder& e = GetParam();
  for (const auto& tool : e.tools)
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string stem = std::string("peer-") + e.name;
  const std::string in = write_temp_file(stem + ".ppm", pnm::pattern_ppm(37, 23, 12));
  write_temp_file(stem + ".ppm.2", pnm::pattern_ppm(37, 23, 12, 5));
  write_temp_file(stem + ".ppm.3", pnm::pattern_ppm(37, 23, 12, 9));
  const std::string out = in + ".gif";
  const std::string plain = encode(e.plain, in, out);
  const std::string interlaced = encode(e.interlaced, in, out);
  // The plain file with one extension block.
  const std::string reference = e.own_blocks == 1 ? plain : encode(e.commented, in, out);
  ASSERT_EQ(first_image_form(reference), std::make_pair(1, false));

  struct Variant {
    std::string name, gif;
    int blocks; // extension blocks before the image; -1: two or more
    bool interlaced;
  };
  // Blocks spliced in, so that the image has `total` blocks before it, a
  // plain text block among them from two on.
  const std::string five = plain_text_block + comment_block + netscape_block + control_block + comment_block;
  const std::string blocks_of_length[] = {"",
                                          plain_text_block,
                                          plain_text_block + control_block,
                                          plain_text_block + comment_block + netscape_block,
                                          five.substr(0, five.size() - comment_block.size()),
                                          five};
  const auto spliced = [&](const std::string& gif, int total) {
    return with_blocks_before_image(gif, blocks_of_length[total - e.own_blocks]);
  };
  std::vector<Variant> variants = {
      {"plain", plain, e.own_blocks, false},
      {"commented", encode(e.commented, in, out), e.own_blocks + 1, false},
      {"interlaced", interlaced, e.own_blocks, true},
      {"interlaced_commented", encode(e.interlaced_commented, in, out), e.own_blocks + 1, true},
      {"interlaced_several", encode(e.several, in, out), -1, true},
      {"animation", encode(e.animation, in, out), -1, true},
      {"plain_2", spliced(plain, 2), 2, false},
      {"interlaced_2", spliced(interlaced, 2), 2, true},
      {"plain_5", spliced(plain, 5), 5, false},
      {"interlaced_5", spliced(interlaced, 5), 5, true},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    ASSERT_FALSE(v.gif.empty());
    // The encoder wrote what the variant is meant to show.
    const auto [blocks, is_interlaced] = first_image_form(v.gif);
    EXPECT_EQ(is_interlaced, v.interlaced);
    if (v.blocks >= 0)
      EXPECT_EQ(blocks, v.blocks);
    else
      EXPECT_GE(blocks, 2);
    expect_same_as_reference(stem + "-" + v.name, v.gif, reference);
  }
}

const std::string more_frames = "\"$IN2\" \"$IN3\"";

INSTANTIATE_TEST_SUITE_P(
    Encoders, GifPeers,
    ::testing::Values(
        Encoder{"netpbm",
                {"pamtogif", "gifsicle"},
                0,
                "pamtogif \"$IN\" > \"$OUT\" 2>/dev/null",
                "pamtogif -comment hello \"$IN\" > \"$OUT\" 2>/dev/null",
                "pamtogif -interlace \"$IN\" > \"$OUT\" 2>/dev/null",
                "pamtogif -interlace -comment hello \"$IN\" > \"$OUT\" 2>/dev/null",
                // pamtogif writes one comment at most; gifsicle adds the loop block.
                "pamtogif -interlace -comment hello \"$IN\" 2>/dev/null | gifsicle --loopcount=forever > \"$OUT\"",
                // Frames by pamtogif, put together by gifsicle without touching their data.
                "for f in \"$IN\" \"$IN2\" \"$IN3\"; do pamtogif -interlace \"$f\" > \"$f.f.gif\" 2>/dev/null; done; "
                "gifsicle --no-warnings --delay 10 --loopcount=forever \"$IN.f.gif\" \"$IN2.f.gif\" \"$IN3.f.gif\" > "
                "\"$OUT\""},
        Encoder{"imagemagick",
                {"convert"},
                1,
                "convert \"$IN\" \"gif:$OUT\"",
                "convert \"$IN\" -set comment hello \"gif:$OUT\"",
                "convert \"$IN\" -interlace GIF \"gif:$OUT\"",
                "convert \"$IN\" -set comment hello -interlace GIF \"gif:$OUT\"",
                "convert \"$IN\" -set comment hello -delay 10 -interlace GIF \"gif:$OUT\"",
                "convert -delay 10 \"$IN\" " + more_frames + " -loop 0 -interlace GIF \"gif:$OUT\""},
        Encoder{"gifsicle",
                {"pamtogif", "gifsicle"},
                0,
                "pamtogif \"$IN\" 2>/dev/null | gifsicle > \"$OUT\"",
                "pamtogif \"$IN\" 2>/dev/null | gifsicle --comment hello > \"$OUT\"",
                "pamtogif \"$IN\" 2>/dev/null | gifsicle -i > \"$OUT\"",
                "pamtogif \"$IN\" 2>/dev/null | gifsicle -i --comment hello > \"$OUT\"",
                "pamtogif \"$IN\" 2>/dev/null | gifsicle -i --comment hello -t '#000000' --delay 5 "
                "--loopcount=3 > \"$OUT\"",
                "for f in \"$IN\" \"$IN2\" \"$IN3\"; do pamtogif \"$f\" > \"$f.f.gif\" 2>/dev/null; done; "
                "gifsicle -i --no-warnings --delay 10 --loopcount=forever \"$IN.f.gif\" \"$IN2.f.gif\" "
                "\"$IN3.f.gif\" > \"$OUT\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every size from 1 x 1 to 9 x 9, where the passes hold few rows or none:
// pamtogif's interlaced file gives what its plain file gives, unscaled, with
// the row loop skipping or repeating rows, and trimmed; from a file and a
// pipe by turns.
class GifInterlaceSizes : public ::testing::TestWithParam<int> {};

TEST_P(GifInterlaceSizes, EveryWidthUpTo9) {
  if (!have_program("pamtogif")) GTEST_SKIP() << "pamtogif is not installed";
  const std::vector<std::vector<std::string>> rotation = {
      {"-vsize=3"}, {"-vsize=17", "-gif"}, {"-trim=0;0;1;1", "-pgm"}, {"-hsize=4", "-ppm"}, {"-trim=0;0;0;2"}};
  const int h = GetParam();
  for (int w = 1; w <= 9; ++w) {
    // The sizes take the options of the rotation in turn, and a pipe every
    // second size.
    const int turn = (h - 1) * 9 + w;
    const std::string stem = "size-" + std::to_string(w) + "x" + std::to_string(h);
    const std::string in = write_temp_file(stem + ".ppm", pnm::pattern_ppm(w, h, 7));
    const std::string plain =
        write_temp_file(stem + ".gif", encode("pamtogif \"$IN\" > \"$OUT\" 2>/dev/null", in, in + ".p"));
    const std::string interlaced = encode("pamtogif -interlace \"$IN\" > \"$OUT\" 2>/dev/null", in, in + ".i");
    const std::string interlaced_path = write_temp_file(stem + ".i.gif", interlaced);
    for (std::vector<std::string> options :
         {std::vector<std::string>{"-ppm"}, rotation[static_cast<size_t>(turn - 1) % rotation.size()]}) {
      // A trim must leave a row and a column.
      if (options[0].rfind("-trim", 0) == 0 && h < 5) continue;
      std::vector<std::string> a = options, b = options;
      a.push_back(plain);
      const RunResult expected = run_rastrel(a);
      const bool by_pipe = turn % 2 == 0;
      b.push_back(by_pipe ? "-" : interlaced_path);
      const RunResult r = by_pipe ? run_rastrel(b, interlaced) : run_rastrel(b);
      EXPECT_EQ(expected.status, 0) << stem << " " << expected.err;
      EXPECT_EQ(hex(r.out), hex(expected.out)) << stem << " " << options[0] << (by_pipe ? " from a pipe" : "");
      EXPECT_EQ(r.err, expected.err) << stem;
      EXPECT_EQ(r.status, expected.status) << stem;
    }
  }
}

// One case a height, 1 to 9 rows.
INSTANTIATE_TEST_SUITE_P(Heights, GifInterlaceSizes, ::testing::Range(1, 10),
                         [](const auto& info) { return std::to_string(info.param) + "_rows"; });

// ---- Byte-built fixtures ----------------------------------------------------

using gif::b;
using gif::four_colour_head;
using gif::four_colours;
using gif::image;
using gif::pack;
using gif::root_codes;
using gif::screen;
using gif::sub_blocks;

const std::string& data_error = text::gif_data_error();

// Display row y of the 2 x 9 test image: indices y % 4 and (y + 1) % 4.
std::vector<int> display_row(int y) { return {y % 4, (y + 1) % 4}; }

// The rows in file order of an interlaced image of height 9.
const int file_order_9[9] = {0, 8, 4, 2, 6, 1, 3, 5, 7};

// The 2 x 9 image, interlaced; the first pixel of file row `bad_row` (an
// index into file_order_9) replaced by the end code.
std::string interlaced_2x9(int bad_row = -1) {
  std::vector<int> indices;
  for (int y : file_order_9)
    for (int i : display_row(y)) indices.push_back(i);
  return four_colour_head(2, 9, 0x40) // interlaced
         + sub_blocks(pack(root_codes(indices, bad_row < 0 ? -1 : 2 * bad_row))) + ";";
}

// Raw PPM of the first `rows` display rows of the 2 x 9 image (the header
// names all 9).
std::string rows_of_2x9(int rows) {
  std::vector<int> indices;
  for (int y = 0; y < rows; ++y)
    for (int i : display_row(y)) indices.push_back(i);
  return gif::ppm(2, 9, indices);
}

const std::string report_2x9 = text::report("GIF", "raw PPM", 2, 9, 2, 9);

TEST(GifInterlaceFixtures, ReadsInDisplayOrder) {
  const std::string gif = interlaced_2x9();
  for (const RunResult& r : {run_rastrel({"-ppm", "-"}, gif), run_rastrel({"-ppm", write_temp_file("2x9.gif", gif)})}) {
    EXPECT_EQ(hex(r.out), hex(rows_of_2x9(9)));
    EXPECT_EQ(r.err, report_2x9);
    EXPECT_EQ(r.status, 0);
  }
}

// Data in error in any pass: the GIF data message, status 255, after the
// rows already converted. Row 0 is decoded alone; the first row of pass 4
// (display row 1) needs the starts of passes 2 to 4, which one run through
// passes 1 to 3 finds, so an error anywhere in them ends the run there.
TEST(GifInterlaceFixtures, DataErrorInEachPass) {
  for (int bad = 0; bad < 9; ++bad) {
    const int y = file_order_9[bad];
    const int rows_written = bad == 0 ? 0 : bad < 5 ? 1 : y;
    SCOPED_TRACE("error in display row " + std::to_string(y));
    const std::string gif = interlaced_2x9(bad);
    for (const RunResult& r :
         {run_rastrel({"-ppm", "-"}, gif), run_rastrel({"-ppm", write_temp_file("bad.gif", gif)})}) {
      EXPECT_EQ(hex(r.out), hex(rows_of_2x9(rows_written)));
      EXPECT_EQ(r.err, report_2x9 + data_error);
      EXPECT_EQ(r.status, 255);
    }
    // A run that reads row 0 alone never decodes another pass.
    const RunResult one = run_rastrel({"-ppm", "-vsize=1", "-hsize=2", "-"}, gif);
    EXPECT_EQ(one.status, bad == 0 ? 255 : 0) << one.err;
  }
}

// An interlaced image from a pipe is copied up to its block terminator and
// no further: an endless stream after it does not keep the run going.
TEST(GifInterlaceFixtures, PipeCopyStopsAtTerminator) {
  const std::string path = write_temp_file("endless.gif", interlaced_2x9());
  RunResult r = run_shell("{ cat " + shell_quote(path) + "; yes; } | timeout 60 " RASTREL_BIN " -ppm -");
  EXPECT_EQ(hex(r.out), hex(rows_of_2x9(9)));
  EXPECT_EQ(r.status, 0);
}

// Data longer than three bytes a pixel (and 64 more) after the codes are
// never read, from a pipe as from a file: the copy of a pipe holds what the
// decoders read, and the bound is on the data that their codes use.
TEST(GifInterlaceFixtures, PipeCopyBound) {
  // 2 x 2 = 4 pixels: at most 76 data bytes. The codes come first; zero
  // bytes pad the data to the length tried.
  const std::string codes = pack(root_codes({0, 1, 2, 3}));
  const std::string head = four_colour_head(2, 2, 0x40); // interlaced
  const std::string pixels = gif::ppm(2, 2, {0, 1, 2, 3});
  for (size_t length : {size_t{76}, size_t{77}}) {
    SCOPED_TRACE(length);
    const std::string data = codes + std::string(length - codes.size(), '\0');
    const std::string gif = head + sub_blocks(data, 7) + ";";
    const RunResult from_pipe = run_rastrel({"-ppm", "-"}, gif);
    const RunResult from_file = run_rastrel({"-ppm", write_temp_file("bound.gif", gif)});
    EXPECT_EQ(hex(from_file.out), hex(pixels));
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(hex(from_pipe.out), hex(pixels));
    EXPECT_EQ(from_pipe.err, from_file.err);
    EXPECT_EQ(from_pipe.status, 0);
  }
}

// Extension blocks of any label and number before the image; a file that
// ends inside one, or holds none and no image, is refused.
TEST(GifExtensions, AnyNumberSkippedEndOfFileRefused) {
  const std::string tail = image(2, 1, 0x00) + b({2}) + sub_blocks(pack(root_codes({1, 2}))) + ";";
  const std::string head = "GIF89a" + screen(2, 1, 0x81) + four_colours;
  const std::string& unsupported = text::gif_unsupported();
  std::string blocks;
  for (int n = 0; n < 12; ++n) {
    blocks += n % 3 == 0 ? comment_block : n % 3 == 1 ? netscape_block : "\x21\x99\x00"s; // an unknown label, no data
    RunResult r = run_rastrel({"-ppm", "-"}, head + blocks + tail);
    EXPECT_EQ(hex(r.out), hex(gif::ppm(2, 1, {1, 2}))) << n + 1 << " blocks";
    EXPECT_EQ(r.status, 0);
  }
  for (const std::string& cut : {head + blocks.substr(0, blocks.size() - 1), head + blocks + ";", head + blocks}) {
    RunResult r = run_rastrel({"-ppm", "-"}, cut);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, unsupported);
    EXPECT_EQ(r.status, 255);
  }
}

} // namespace
