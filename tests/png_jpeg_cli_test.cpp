// SPDX-License-Identifier: MIT
// PNG targets read back by other programs (pngtopnm, ImageMagick) against
// rastrel's PNM target of the same conversion; PNG and JPEG sources cut
// short at many places; the files that are refused, and a build without
// the libraries. The conversions themselves against other programs are in
// png_jpeg_tools_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"
#include "png_jpeg_support.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

constexpr int kW = 37;
constexpr int kH = 23;

// The sources of the PNG target tests, as files: colour, gray and
// two-level PNM, and a GIF of five colours in an eight-entry table.
std::string source_file(const std::string& kind) {
  if (kind == "gif") return write_temp_file("five.gif", five_colour_gif(kW, kH));
  const Picture picture = kind == "ppm" ? kPpm255 : kind == "pgm" ? kPgm255 : kPbm;
  return write_temp_file(kind + ".pnm", picture_bytes(picture, kW, kH));
}

struct TargetCase {
  const char* name;
  const char* source;             // see source_file
  std::vector<std::string> png;   // the PNG target and its options
  std::vector<std::string> pnm;   // the same conversion to PNM
  PngKind kind;                   // what the PNG must be
  const char* magick_format;      // what ImageMagick is asked to write
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class PngTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PngTarget, ReadBackAsThePnmTarget) {
  SKIP_WITHOUT_PNG();
  const TargetCase& c = GetParam();
  const std::string source = source_file(c.source);
  const RunResult png = run_quietly(c.png, source);
  const RunResult pnm = run_quietly(c.pnm, source);
  ASSERT_EQ(pnm.status, 0);
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.err, "");
  EXPECT_EQ(png_kind(png.out), c.kind) << describe(png_kind(png.out));
  const std::string file = write_temp_file(std::string(c.name) + ".png", png.out);
  bool compared = false;
  if (have_program("pngtopnm")) {
    EXPECT_TRUE(run_shell("pngtopnm " + shell_quote(file) + " 2>/dev/null").out == pnm.out) << "pngtopnm";
    compared = true;
  }
  if (have_program("convert")) {
    const std::string cmd = "convert " + shell_quote(file) + " -depth 8 " + c.magick_format + ":- 2>/dev/null";
    EXPECT_TRUE(run_shell(cmd).out == pnm.out) << "ImageMagick";
    compared = true;
  }
  if (!compared) GTEST_SKIP() << "neither pngtopnm nor ImageMagick is installed to read the PNG back";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PngTarget,
    ::testing::Values(
        TargetCase{"rgb_of_ppm", "ppm", {"-png"}, {"-ppm"}, {8, 2, 0}, "ppm"},
        TargetCase{"rgb_of_pgm", "pgm", {"-png"}, {"-ppm"}, {8, 2, 0}, "ppm"},
        TargetCase{"rgb_scaled_toned", "ppm", {"-png", "-hsize=50", "-vsize=9", "-gamma=2.2", "-r"},
                   {"-ppm", "-hsize=50", "-vsize=9", "-gamma=2.2", "-r"}, {8, 2, 0}, "ppm"},
        TargetCase{"gray_of_ppm", "ppm", {"-pnggray"}, {"-pgm"}, {8, 0, 0}, "pgm"},
        TargetCase{"gray_of_gif", "gif", {"-pnggray", "-trim=1;2;3;4"}, {"-pgm", "-trim=1;2;3;4"}, {8, 0, 0}, "pgm"},
        TargetCase{"mono_diffused", "ppm", {"-pngmono"}, {}, {1, 0, 0}, "pbm"},
        TargetCase{"mono_screened", "pgm", {"-pngmono", "-dither=c6"}, {"-dither=c6"}, {1, 0, 0}, "pbm"},
        TargetCase{"mono_kernel_linear", "ppm", {"-pngmono", "-dither=atkinson", "-linear", "-serpentine"},
                   {"-dither=atkinson", "-linear", "-serpentine"}, {1, 0, 0}, "pbm"},
        TargetCase{"mono_of_pbm", "pbm", {"-pngmono", "-hsize=41"}, {"-hsize=41"}, {1, 0, 0}, "pbm"},
        TargetCase{"indexed_of_gif", "gif", {"-png"}, {"-ppm"}, {4, 3, 0}, "ppm"},
        TargetCase{"indexed_toned", "gif", {"-png", "-gamma=0.45", "-r"}, {"-ppm", "-gamma=0.45", "-r"}, {4, 3, 0},
                   "ppm"},
        // A palette is the colour table, exactly as many colours as it has.
        TargetCase{"palette_bwr", "ppm", {"-png", "-palette=bwr"}, {"-ppm", "-palette=bwr"}, {2, 3, 0}, "ppm"},
        TargetCase{"palette_acep7_screened", "ppm", {"-png", "-palette=acep7", "-dither=bn"},
                   {"-ppm", "-palette=acep7", "-dither=bn"}, {4, 3, 0}, "ppm"},
        TargetCase{"palette_web216_linear", "ppm", {"-png", "-palette=web216", "-linear"},
                   {"-ppm", "-palette=web216", "-linear"}, {8, 3, 0}, "ppm"},
        TargetCase{"palette_of_gif", "gif", {"-png", "-palette=spectra6"}, {"-ppm", "-palette=spectra6"}, {4, 3, 0},
                   "ppm"},
        TargetCase{"colors_2", "ppm", {"-png", "-colors=2"}, {"-ppm", "-colors=2"}, {1, 3, 0}, "ppm"},
        TargetCase{"colors_40_scaled", "ppm", {"-png", "-colors=40", "-hsize=60"}, {"-ppm", "-colors=40", "-hsize=60"},
                   {8, 3, 0}, "ppm"},
        TargetCase{"gray_palette", "ppm", {"-pnggray", "-palette=gray4"}, {"-pgm", "-palette=gray4"}, {8, 0, 0}, "pgm"},
        TargetCase{"gray_colors", "gif", {"-pnggray", "-colors=3"}, {"-pgm", "-colors=3"}, {8, 0, 0}, "pgm"},
        TargetCase{"mono_palette_bw", "ppm", {"-pngmono", "-palette=bw"}, {"-palette=bw"}, {1, 0, 0}, "pbm"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// The PNG targets are the bytes libpng's writer makes of the same pixels
// with the same settings: every kind, the sizes at which filters drop out
// (one row, one column), images too small for zlib's whole window, and
// images of several IDAT chunks.
TEST(PngTarget, BytesOfLibpngsWriter) {
  SKIP_WITHOUT_PNG();
  const std::vector<std::vector<std::string>> targets = {
      {"-png"}, {"-pnggray"}, {"-pngmono"}, {"-png", "-palette=bwr"}, {"-png", "-palette=acep7"}, {"-gif"}};
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {37, 23}, {300, 120}}) {
    const std::string ppm = write_temp_file("bytes.ppm", picture_bytes(kPpm255, w, h));
    const std::string smooth = write_temp_file("smooth.ppm", pnm::pattern_ppm(w, h, 200));
    for (const std::string& source : {ppm, smooth})
      for (const auto& target : targets) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " " + target.front() + " " + target.back() +
                     (source == smooth ? " smooth" : " noise"));
        std::string png;
        if (target.front() == "-gif") // a palette PNG of 256 entries, from the colour GIF
          png = run_quietly({"-png"}, write_temp_file("bytes.gif", run_quietly({"-gif"}, source).out)).out;
        else
          png = run_quietly(target, source).out;
        ASSERT_GT(png.size(), 8u);
        const std::string again = libpng_rewrite(png);
        ASSERT_NE(again, "") << "libpng could not read it";
        EXPECT_TRUE(png == again) << png.size() << " bytes against libpng's " << again.size();
      }
  }
}

// An indexed source keeps its indices and its colour table, padded to a
// power of two: the -png file holds the -gif file's table, and both read
// back as the same picture.
TEST(PngTarget, IndexedKeepsTheColourTableOfTheGif) {
  SKIP_WITHOUT_PNG();
  const std::string gif = source_file("gif");
  const RunResult png = run_rastrel({"-png", "-q", gif});
  ASSERT_EQ(png.status, 0);
  EXPECT_EQ(png_palette_entries(png.out), 8);
  // A palette PNG of five colours is an indexed source with the same table.
  const std::string png_file = write_temp_file("five.png", png.out);
  EXPECT_TRUE(run_rastrel({"-gif", "-q", png_file}).out == run_rastrel({"-gif", "-q", gif}).out);
  if (!have_program("pngtopnm") || !have_program("giftopnm")) GTEST_SKIP() << "pngtopnm or giftopnm is missing";
  EXPECT_TRUE(run_shell("pngtopnm " + shell_quote(png_file)).out == run_shell("giftopnm " + shell_quote(gif)).out);
}

// The colour GIF of an RGB source, diffused onto the fixed table, becomes a
// palette PNG of that table that reads back as the GIF does.
TEST(PngTarget, FixedColourTableOfTheGif) {
  SKIP_WITHOUT_PNG();
  const std::string gif = write_temp_file("fixed.gif", run_quietly({"-gif"}, source_file("ppm")).out);
  const RunResult png = run_quietly({"-png"}, gif);
  ASSERT_EQ(png.status, 0);
  EXPECT_EQ(png_kind(png.out), (PngKind{8, 3, 0}));
  EXPECT_EQ(png_palette_entries(png.out), 256);
  const std::string png_file = write_temp_file("fixed.png", png.out);
  EXPECT_TRUE(run_quietly({"-ppm"}, png_file).out == run_quietly({"-ppm"}, gif).out);
  if (!have_program("pngtopnm") || !have_program("giftopnm")) GTEST_SKIP() << "pngtopnm or giftopnm is missing";
  EXPECT_TRUE(run_shell("pngtopnm " + shell_quote(png_file)).out == run_shell("giftopnm " + shell_quote(gif)).out);
}

// A palette's colours in their order, as the colour GIF's table of the same
// run has them before its padding, in a PLTE chunk of exactly as many
// entries, at the least depth that indexes them.
TEST(PngTarget, PaletteIsThePlteChunk) {
  SKIP_WITHOUT_PNG();
  const std::string ppm = source_file("ppm");
  const struct {
    const char* palette;
    int colours;
    int depth;
  } cases[] = {{"bw", 2, 1}, {"bwr", 3, 2}, {"gray4", 4, 2}, {"spectra6", 6, 4}, {"acep7", 7, 4},
               {"gray16", 16, 4}, {"web216", 216, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.palette);
    const std::string option = "-palette="s + c.palette;
    const RunResult png = run_quietly({"-png", option}, ppm);
    const RunResult gif = run_quietly({"-gif", option}, ppm);
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png_kind(png.out), (PngKind{c.depth, 3, 0}));
    ASSERT_EQ(png_palette_entries(png.out), c.colours);
    const size_t plte = png.out.find("PLTE");
    ASSERT_NE(plte, std::string::npos);
    EXPECT_EQ(hex(png.out.substr(plte + 4, 3 * static_cast<size_t>(c.colours))),
              hex(gif.out.substr(13, 3 * static_cast<size_t>(c.colours))));
  }
}

TEST(PngFormats, ReportLinesNameThem) {
  SKIP_WITHOUT_PNG();
  const std::string ppm = source_file("ppm");
  const RunResult png = run_rastrel({"-png", ppm});
  EXPECT_EQ(png.err, text::report("raw PPM", "PNG", kW, kH, kW, kH));
  const std::string png_file = write_temp_file("report.png", png.out);
  EXPECT_EQ(run_rastrel({"-pnggray", png_file}).err, text::report("PNG", "PNG(gray)", kW, kH, kW, kH));
  EXPECT_EQ(run_rastrel({"-pngmono", png_file}).err, text::report("PNG", "PNG(mono)", kW, kH, kW, kH));
  SKIP_WITHOUT_JPEG();
  if (!have_program("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  const std::string jpeg = write_temp_file("report.jpg", run_shell("cjpeg " + shell_quote(ppm)).out);
  EXPECT_EQ(run_rastrel({"-ppm", jpeg}).err, text::report("JPEG", "raw PPM", kW, kH, kW, kH));
}

// ---- sources cut short ----------------------------------------------------

struct CutCase {
  const char* name;
  std::vector<std::string> make; // the rastrel run that writes the PNG, or
  std::string shell;             // a shell command that writes it from $IN
  const char* tool;              // the tool the shell command needs
  std::vector<std::string> target;
  size_t header_bytes;           // of the target
  size_t row_bytes;
  size_t last_byte_read;         // bytes at the end that the run never needs
  bool streams;                  // rows come out before the whole file is read
  bool from_gif = false;         // `make` converts the five-colour GIF, not a PPM
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShort : public ::testing::TestWithParam<CutCase> {};

// At every cut the run ends with the data message and the usage text:
// before the first row it can decode, with nothing written (for a source
// decoded whole before its first row, at every cut); after that with the
// target header and a whole number of rows, those of the complete file,
// never fewer at a longer cut.
TEST_P(CutShort, RowsBeforeTheDataError) {
  const CutCase& c = GetParam();
  if (std::string(c.name).rfind("png", 0) == 0 || !c.make.empty()) SKIP_WITHOUT_PNG();
  if (std::string(c.name).rfind("jpeg", 0) == 0) SKIP_WITHOUT_JPEG();
  const std::string ppm = write_temp_file(std::string(c.name) + ".ppm", picture_bytes(kPpm255, kW, kH));
  std::string file;
  if (c.tool != nullptr) {
    if (!have_program(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    file = run_shell("IN=" + shell_quote(ppm) + "; " + c.shell + " 2>/dev/null").out;
  } else {
    file = run_quietly(c.make, c.from_gif ? source_file("gif") : ppm).out;
  }
  ASSERT_GT(file.size(), 100u);
  const auto run_cut = [&](size_t cut) { return run_quietly(c.target, write_temp_file("cut", file.substr(0, cut))); };
  const RunResult whole = run_cut(file.size());
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.out.size(), c.header_bytes + kH * c.row_bytes);

  const size_t limit = file.size() - c.last_byte_read; // a cut here is complete
  std::vector<size_t> cuts = {30};
  for (size_t i = 0; i <= 15; ++i) cuts.push_back(60 + (limit - 61) * i / 15);
  bool written = false;
  size_t rows_before = 0;
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut) + " of " + std::to_string(file.size()));
    const RunResult r = run_cut(cut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, text::bad_data() + usage_text());
    if (r.out.empty()) {
      EXPECT_FALSE(written) << "nothing written at a longer cut";
      continue;
    }
    written = true;
    ASSERT_GE(r.out.size(), c.header_bytes);
    const size_t rows = (r.out.size() - c.header_bytes) / c.row_bytes;
    EXPECT_EQ(r.out.size(), c.header_bytes + rows * c.row_bytes) << "not a whole number of rows";
    EXPECT_LT(rows, static_cast<size_t>(kH));
    EXPECT_GE(rows, rows_before);
    rows_before = rows;
    EXPECT_TRUE(whole.out.compare(0, r.out.size(), r.out) == 0) << "the rows differ from those of the whole file";
  }
  if (c.streams)
    EXPECT_GT(rows_before, 0u) << "no cut left any row";
  else
    EXPECT_FALSE(written) << "rows written before the whole source was decoded";
  // Past the last byte that the run reads (the end chunk, the end marker).
  const RunResult r = run_cut(limit);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == whole.out);
}

constexpr size_t kPpmHeader = 13; // "P6\n37 23\n255\n"
constexpr size_t kPbmHeader = 9;  // "P4\n37 23\n"

INSTANTIATE_TEST_SUITE_P(
    Sources, CutShort,
    ::testing::Values(
        // The end chunk is never read: 12 bytes.
        CutCase{"png_rgb", {"-png"}, "", nullptr, {"-ppm"}, kPpmHeader, 3 * kW, 12, true},
        CutCase{"png_gray_to_pbm", {"-pnggray"}, "", nullptr, {}, kPbmHeader, (kW + 7) / 8, 12, true},
        CutCase{"png_mono", {"-pngmono"}, "", nullptr, {"-ppm"}, kPpmHeader, 3 * kW, 12, true},
        CutCase{"png_indexed", {"-png"}, "", nullptr, {"-ppm"}, kPpmHeader, 3 * kW, 12, true, true},
        CutCase{"png_interlaced", {}, "pnmtopng -force -interlace \"$IN\"", "pnmtopng", {"-ppm"}, kPpmHeader, 3 * kW,
                12, false},
        // The decoder reads up to the end of image marker for the last row.
        CutCase{"jpeg_baseline", {}, "cjpeg \"$IN\"", "cjpeg", {"-ppm"}, kPpmHeader, 3 * kW, 0, true},
        CutCase{"jpeg_baseline_to_pbm", {}, "cjpeg -grayscale \"$IN\"", "cjpeg", {}, kPbmHeader, (kW + 7) / 8, 0,
                true},
        CutCase{"jpeg_progressive", {}, "cjpeg -progressive \"$IN\"", "cjpeg", {"-ppm"}, kPpmHeader, 3 * kW, 0,
                false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// ---- PNG targets of sources that fail part way ----------------------------

// The sources that end with a data error part way: the file, or "" with
// the reason it cannot be made here.
struct FailingSource {
  std::string file;
  std::string missing;
};

FailingSource failing_source(const std::string& kind) {
  const std::string ppm = picture_bytes(kPpm255, kW, kH);
  const auto cut = [&](const std::string& bytes, size_t at) {
    return FailingSource{write_temp_file("failing_" + kind, bytes.substr(0, at)), ""};
  };
  if (kind == "ppm") return cut(ppm, kPpmHeader + 3 * kW * 14 + 5);
  if (kind == "gif") {
    const std::string gif = five_colour_gif(kW, kH);
    return cut(gif, gif.size() * 3 / 5);
  }
  // Wider pictures for the compressed sources, whose readers need a good
  // part of the file before the first row.
  const std::string wide = picture_bytes(kPpm255, 300, 200);
  if (kind == "png") {
    const std::string png = run_quietly({"-png"}, write_temp_file("failing.ppm", wide)).out;
    return cut(png, png.size() * 3 / 5);
  }
  if (kind == "jpeg") {
    if (!built_with_jpeg()) return {"", "built without libjpeg"};
    if (!have_program("cjpeg")) return {"", "cjpeg is not installed"};
    const std::string jpeg = run_shell("cjpeg " + shell_quote(write_temp_file("failing.ppm", wide))).out;
    return cut(jpeg, jpeg.size() * 3 / 5);
  }
  // Several IDAT chunks before the end, in every PNG form.
  if (kind == "wide_ppm") return cut(wide, wide.size() - 3 * 300 * 61 - 7);
  // A plain PGM whose row 9 holds a letter among its numbers.
  std::string pgm = "P2\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) pgm += (y == 9 && x == 20 ? "x" : std::to_string((x * 37 + y * 11) % 256)) + " ";
    pgm += "\n";
  }
  return {write_temp_file("failing.pgm", pgm), ""};
}

struct FailingTarget {
  const char* name;
  std::vector<std::string> png;
  std::vector<std::string> pnm; // the same conversion to PNM
};

void PrintTo(const FailingTarget& t, std::ostream* os) { *os << t.name; }

class FailingPart : public ::testing::TestWithParam<std::tuple<const char*, FailingTarget>> {};

// The PNG target ends as the PNM target does, with the same message and
// status, and holds the rows that the PNM target holds, every one, read
// back by libpng; no end chunk follows them.
TEST_P(FailingPart, PngHoldsTheRowsThePnmTargetWrites) {
  SKIP_WITHOUT_PNG();
  const auto& [kind, target] = GetParam();
  const FailingSource source = failing_source(kind);
  if (source.file.empty()) GTEST_SKIP() << source.missing;
  const RunResult pnm = run_quietly(target.pnm, source.file);
  const RunResult png = run_quietly(target.png, source.file);
  ASSERT_NE(pnm.status, 0);
  // Some rows, not all: the PNM header ends at its third line end (the
  // second for PBM).
  size_t header = 0;
  for (int lines = pnm.out.compare(0, 2, "P4") == 0 ? 2 : 3; lines > 0 && header != std::string::npos; --lines)
    header = pnm.out.find('\n', header + (header > 0));
  ASSERT_NE(header, std::string::npos);
  ASSERT_GT(pnm.out.size(), header + 1) << "no row before the error";
  EXPECT_EQ(png.status, pnm.status);
  EXPECT_EQ(png.err, pnm.err);
  const DecodedPng decoded = decode_png_rows(png.out);
  EXPECT_FALSE(decoded.complete);
  EXPECT_EQ(decoded.pnm.size(), pnm.out.size());
  EXPECT_TRUE(decoded.pnm == pnm.out) << "the rows read back differ from the PNM target's";
  EXPECT_EQ(png_chunk_types(png.out).find("IEND"), std::string::npos) << png_chunk_types(png.out);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FailingPart,
    ::testing::Combine(::testing::Values("ppm", "gif", "png", "jpeg", "wide_ppm", "plain_pgm"),
                       ::testing::Values(FailingTarget{"png", {"-png"}, {"-ppm"}},
                                         FailingTarget{"pnggray", {"-pnggray"}, {"-pgm"}},
                                         FailingTarget{"pngmono", {"-pngmono"}, {}},
                                         FailingTarget{"pngmono_threshold", {"-pngmono", "-dither=th"}, {"-dither=th"}},
                                         FailingTarget{"pngmono_linear", {"-pngmono", "-linear"}, {"-linear"}},
                                         FailingTarget{"png_scaled", {"-png", "-vsize=40"}, {"-ppm", "-vsize=40"}},
                                         FailingTarget{"png_palette", {"-png", "-palette=acep7"}, {"-ppm", "-palette=acep7"}},
                                         FailingTarget{"pnggray_palette", {"-pnggray", "-palette=gray4"},
                                                       {"-pgm", "-palette=gray4"}})),
    [](const ::testing::TestParamInfo<std::tuple<const char*, FailingTarget>>& info) {
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// ---- refused files ----------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::string file;
  std::vector<std::string> target;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const std::string usage = usage_text();

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithItsMessage) {
  const RefusedCase& c = GetParam();
  if (c.file.compare(0, 4, "\x89PNG") == 0) SKIP_WITHOUT_PNG();
  if (c.file.compare(0, 2, "\xFF\xD8") == 0) SKIP_WITHOUT_JPEG();
  const RunResult r = run_quietly(c.target, write_temp_file(std::string(c.name), c.file));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(hex(r.out), hex(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        // Interlaced: every row held, 32767 x (6 x 32767 + 8) bytes, before
        // anything is allocated or written.
        RefusedCase{"png_interlaced_too_large", png_header_file(32767, 32767, 16, 2, 1), {"-ppm"}, "",
                    text::memory_limit("PNG", 6144, 256), 1},
        // Not interlaced, the same size streams: the header, then the data
        // end at the first row.
        RefusedCase{"png_large_streams", png_header_file(32767, 32767, 16, 0, 0), {"-pgm"}, "P5\n32767 32767\n255\n",
                    text::bad_data() + usage, 1},
        RefusedCase{"png_too_wide", png_header_file(32768, 1, 8, 0, 0), {}, "", text::bad_data() + usage, 1},
        RefusedCase{"png_signature_cut", "\x89PNG\r\n"s, {}, "", text::not_pnm() + usage, 1},
        RefusedCase{"png_bad_ihdr_crc",
                    [] {
                      std::string f = png_header_file(3, 2, 8, 0, 0);
                      f[29] ^= 1;
                      return f;
                    }(),
                    {}, "", text::bad_data() + usage, 1},
        RefusedCase{"png_palette_without_plte", png_header_file(3, 2, 8, 3, 0), {}, "", text::bad_data() + usage, 1},
        // Progressive: the coefficients, 4096 x 4096 blocks of 128 bytes.
        RefusedCase{"jpeg_progressive_too_large", jpeg_header_file(0xC2, 32767, 32767), {"-pgm"}, "",
                    text::memory_limit("JPEG", 2048, 256), 1},
        RefusedCase{"jpeg_baseline_large_streams", jpeg_header_file(0xC0, 32767, 32767), {"-pgm"}, "P5\n32767 32767\n255\n",
                    text::bad_data() + usage, 1},
        RefusedCase{"jpeg_too_wide", jpeg_header_file(0xC0, 32768, 8), {"-pgm"}, "", text::bad_data() + usage, 1},
        // Four components without an Adobe marker: CMYK.
        RefusedCase{"jpeg_cmyk", jpeg_header_file(0xC0, 8, 8, 4), {}, "", text::image_unsupported("JPEG"), 1},
        RefusedCase{"jpeg_markers_cut", "\xFF\xD8\xFF\xDB\x00\x43"s, {}, "", text::bad_data() + usage, 1}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(Refused, CmykJpeg) {
  SKIP_WITHOUT_JPEG();
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string ppm = write_temp_file("cmyk.ppm", picture_bytes(kPpm255, kW, kH));
  const std::string jpeg = write_temp_file(
      "cmyk.jpg", run_shell("convert " + shell_quote(ppm) + " -colorspace CMYK JPEG:- 2>/dev/null").out);
  const RunResult r = run_rastrel({"-ppm", jpeg});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, text::image_unsupported("JPEG"));
  EXPECT_EQ(r.out, "");
}

// A build without a library: its format is refused with the message that
// names what is missing and the usage text, before anything is written.
TEST(NotBuilt, FormatsNameTheMissingLibrary) {
  const std::string png = write_temp_file("any.png", png_header_file(3, 2, 8, 0, 0));
  const std::string jpeg = write_temp_file("any.jpg", jpeg_header_file(0xC0, 8, 8));
  const std::string pgm = write_temp_file("any.pgm", pnm::flat_pgm(3, 2, 9));
  if (built_with_png() && built_with_jpeg()) GTEST_SKIP() << "built with both libraries";
  if (!built_with_png()) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-q", png}, {"-png", "-q", pgm}}) {
      const RunResult r = run_rastrel(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, text::not_built("PNG", "libpng") + usage);
      EXPECT_EQ(r.out, "");
    }
  }
  if (!built_with_jpeg()) {
    const RunResult r = run_rastrel({"-q", jpeg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, text::not_built("JPEG", "libjpeg") + usage);
    EXPECT_EQ(r.out, "");
  }
}

} // namespace
