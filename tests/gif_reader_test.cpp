// SPDX-License-Identifier: MIT
// GIF sources built byte by byte, converted by the whole program: header
// blocks, colour tables and ramps, the LZW code stream, and every way a
// malformed file ends (message, exit status, and what standard output has
// received by then).
#include <gtest/gtest.h>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using gif::b;
using gif::four_colour_gif;
using gif::four_colour_head;
using gif::four_colours;
using gif::image;
using gif::le16;
using gif::pack;
using gif::ppm;
using gif::screen;
using gif::sub_blocks;
using gif::table;

namespace {

class GifSource : public ::testing::TestWithParam<CliCase> {};

TEST_P(GifSource, Run) { expect_case(GetParam()); }

// The header of a target w x h, with no pixels: a run that ended in the first row.
std::string ppm_header(int w, int h) { return pnm::header("P6", w, h); }

// The error stream of a run that reached the row loop.
std::string report(const char* target, int w, int h) { return text::report("GIF", target, w, h, w, h); }

const std::string& unsupported = text::gif_unsupported();
const std::string& data_error = text::gif_data_error();

// The 4 x 3 image of the first code example: m = 2, codes 4, 0, 1, 2 at
// 3 bits, 3, 6, 8, 10, 3 at 4 bits, then the end code 5.
const std::string example_one_data = b({0x44, 0x34, 0x86, 0x3A, 0x05});
const std::vector<int> example_one_pixels = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// A 4-colour image with an 8-entry table (m = 2 still), so that the codes
// 4..7 are valid indices: only the code rules can refuse them.
std::string eight_colour_gif(int w, int h, const std::vector<std::pair<int, int>>& codes) {
  return "GIF87a" + screen(w, h, 0x82) // global table, size field 2: 8 entries
         + four_colours + four_colours //
         + image(w, h, 0x00) + b({2}) + sub_blocks(pack(codes)) + ";";
}

// A GIF of w x h with no colour table at all, screen size field n.
std::string rampgif(int n, int w, int h, int m, const std::vector<std::pair<int, int>>& codes) {
  return "GIF87a" + screen(w, h, n) // no global table; size field n sets the ramp
         + image(w, h, 0x00)        // no local table
         + b({m})                   // minimum code size
         + sub_blocks(pack(codes)) + ";";
}

INSTANTIATE_TEST_SUITE_P(
    Valid, GifSource,
    ::testing::Values(
        CliCase{"code_example_one",
                {"-ppm", "-"},
                "GIF87a" + screen(4, 3, 0x81)                   // global table of 4 entries
                    + four_colours + image(4, 3, 0x00) + b({2}) // minimum code size
                    + b({5}) + example_one_data + b({0})        // one sub-block, terminator
                    + ";",                                      // trailer
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        // Codes 4, 3, 6, 7 at 3 bits and 8, 9, 9 at 4 bits: twenty pixels of
        // index 3, the case code = next code at every code from 6 but the last.
        CliCase{"code_example_two",
                {"-ppm", "-"},
                four_colour_head(5, 4) + b({4, 0x9C, 0x8F, 0x99, 0x05, 0}) + ";",
                ppm(5, 4, std::vector<int>(20, 3)),
                report("raw PPM", 5, 4),
                0},
        CliCase{"one_byte_sub_blocks",
                {"-ppm", "-"},
                four_colour_head(4, 3) + sub_blocks(example_one_data, 1) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        // 3 + 2 bytes: the second word straddles two sub-blocks.
        CliCase{"uneven_sub_blocks",
                {"-ppm", "-"},
                four_colour_head(4, 3) + sub_blocks(example_one_data, 3) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        CliCase{"local_table_after_global_256",
                {"-ppm", "-"},
                "GIF87a" + screen(4, 3, 0x87)  // global table, size field 7: 256 entries
                    + std::string(768, '\x80') // all mid gray
                    + image(4, 3, 0x81)        // local table of 4 entries
                    + four_colours + b({2}) + sub_blocks(example_one_data) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        CliCase{"ramp_size_field_0",
                {"-pgm", "-"},
                rampgif(0, 2, 1, 2, {{4, 3}, {0, 3}, {1, 3}, {5, 3}}),
                pnm::pgm(2, 1, b({0, 255})),
                report("raw PGM", 2, 1),
                0},
        CliCase{"ramp_size_field_1",
                {"-pgm", "-"},
                rampgif(1, 4, 1, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}}),
                pnm::pgm(4, 1, b({0, 85, 170, 255})),
                report("raw PGM", 4, 1),
                0},
        // m = 3: 4-bit codes until entry 15 is made after the code 6.
        CliCase{"ramp_size_field_2",
                {"-pgm", "-"},
                rampgif(2, 8, 1, 3, {{8, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 5}, {9, 5}}),
                pnm::pgm(8, 1, b({0, 36, 72, 109, 145, 182, 218, 255})),
                report("raw PGM", 8, 1),
                0},
        CliCase{"ramp_size_field_7",
                {"-pgm", "-"},
                rampgif(7, 4, 1, 8, {{256, 9}, {0, 9}, {36, 9}, {127, 9}, {255, 9}, {257, 9}}),
                pnm::pgm(4, 1, b({0, 36, 127, 255})),
                report("raw PGM", 4, 1),
                0},
        CliCase{"one_extension_skipped",
                {"-ppm", "-"},
                "GIF89a" + screen(4, 3, 0x81) + four_colours //
                    + b({0x21, 0xF9, 4, 0x01, 0, 0, 2, 0})   // graphic control: index 2 transparent
                    + image(4, 3, 0x00) + b({2}) + sub_blocks(example_one_data) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        CliCase{"two_extensions",
                {"-ppm", "-"},
                "GIF89a" + screen(4, 3, 0x81) + four_colours //
                    + b({0x21, 0xF9, 4, 0, 0, 0, 0, 0})      // graphic control
                    + b({0x21, 0xFE, 1, 'x', 0})             // comment
                    + image(4, 3, 0x00) + b({2}) + sub_blocks(example_one_data) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        // 2 x 3 interlaced: the file holds row 0 (pass 1), row 2 (pass 3),
        // then row 1 (pass 4), as the roots 0 1, 2 3, 1 2.
        CliCase{"interlaced",
                {"-ppm", "-"},
                "GIF87a" + screen(2, 3, 0x81) + four_colours + image(2, 3, 0x40) // interlace flag
                    + b({2}) + sub_blocks(pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {1, 4}, {2, 4}, {5, 4}})) + ";",
                ppm(2, 3, {0, 1, 1, 2, 2, 3}),
                report("raw PPM", 2, 3),
                0},
        CliCase{"comment_in_several_sub_blocks",
                {"-ppm", "-"},
                "GIF89a" + screen(4, 3, 0x81) + four_colours           //
                    + b({0x21, 0xFE}) + b({2}) + "ab" + b({3}) + "cde" // comment "ab" "cde"
                    + b({0})                                           // its terminator
                    + image(4, 3, 0x00) + b({2}) + sub_blocks(example_one_data) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        CliCase{"screen_larger_than_image",
                {"-ppm", "-"},
                "GIF87a" + screen(100, 50, 0x81) + four_colours // screen 100 x 50
                    + image(4, 3, 0x00, 9, 7)                   // image 4 x 3 at (9, 7)
                    + b({2}) + sub_blocks(example_one_data) + ";",
                ppm(4, 3, example_one_pixels),
                report("raw PPM", 4, 3),
                0},
        // The last needed code ends inside the data: no end code, terminator
        // or trailer follows, and none is needed.
        CliCase{"pixels_end_before_end_code",
                {"-ppm", "-"},
                four_colour_head(3, 1) + b({2}) + pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}}),
                ppm(3, 1, {0, 1, 2}),
                report("raw PPM", 3, 1),
                0},
        CliCase{"more_pixels_than_needed",
                {"-ppm", "-"},
                four_colour_head(4, 2) + sub_blocks(example_one_data) + ";",
                ppm(4, 2, {0, 1, 2, 3, 0, 1, 2, 3}),
                report("raw PPM", 4, 2),
                0},
        CliCase{"no_leading_clear_code",
                {"-ppm", "-"},
                four_colour_gif(2, 2, {{0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}}),
                ppm(2, 2, {0, 1, 2, 3}),
                report("raw PPM", 2, 2),
                0},
        CliCase{"repeated_clear_codes",
                {"-ppm", "-"},
                four_colour_gif(2, 2, {{4, 3}, {4, 3}, {0, 3}, {1, 3}, {4, 3}, {4, 3}, {2, 3}, {3, 3}, {5, 3}}),
                ppm(2, 2, {0, 1, 2, 3}),
                report("raw PPM", 2, 2),
                0},
        // m = 11 with a 2-entry table: 12-bit codes from the start.
        CliCase{"code_size_11",
                {"-ppm", "-"},
                "GIF87a" + screen(2, 1, 0x80) + table({{10, 20, 30}, {40, 50, 60}}) + image(2, 1, 0x00) + b({11}) +
                    sub_blocks(pack({{2048, 12}, {1, 12}, {0, 12}, {2049, 12}})) + ";",
                ppm(2, 1, {1, 0}, {{10, 20, 30}, {40, 50, 60}}),
                report("raw PPM", 2, 1),
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// Five bytes of codes, 4, 0, 1, 2 at 3 bits and seven times 3 at 4 bits,
// which leave next code at 15; and the two rows of 5 they give.
const std::string ten_pixels =
    pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}});
const std::string first_ten_pixels =
    ppm_header(6, 2) + b({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255});

// Refused while the header is read: nothing on standard output.
CliCase refused(const char* name, std::string input) {
  return CliCase{name, {"-ppm", "-"}, std::move(input), "", unsupported, 255};
}

std::string with_code_size(int m) {
  return "GIF87a" + screen(2, 2, 0x81) + four_colours + image(2, 2, 0x00) + b({m}) +
         sub_blocks(pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}})) + ";";
}

INSTANTIATE_TEST_SUITE_P(
    Refused, GifSource,
    ::testing::Values(refused("trailer_instead_of_image", "GIF87a" + screen(4, 3, 0x81) + four_colours + ";"),
                      refused("end_of_file_after_screen", "GIF87a" + screen(4, 3, 0x00)),
                      refused("end_of_file_in_colour_table", "GIF87a" + screen(4, 3, 0x81) + b({0, 0, 0, 255})),
                      refused("end_of_file_in_extension", "GIF89a" + screen(4, 3, 0x00) + b({0x21, 0xFE, 5, 'a'})),
                      // The packed byte reads as -1, whose interlace bit is set.
                      refused("end_of_file_in_image_descriptor",
                              "GIF87a" + screen(4, 3, 0x00) + "," + le16(0) + le16(0)),
                      refused("end_of_file_before_code_size", "GIF87a" + screen(4, 3, 0x00) + image(4, 3, 0x00)),
                      refused("code_size_0", with_code_size(0)), refused("code_size_1", with_code_size(1)),
                      refused("code_size_12", with_code_size(12)), refused("code_size_255", with_code_size(255))),
    [](const auto& info) { return std::string(info.param.name); });

// A data error in the row loop: the header and the rows converted before it
// stay in standard output.
CliCase broken(const char* name, std::string input, int w, int h, std::string out) {
  return CliCase{name, {"-ppm", "-"}, std::move(input), std::move(out), report("raw PPM", w, h) + data_error, 255};
}

INSTANTIATE_TEST_SUITE_P(
    DataErrors, GifSource,
    ::testing::Values(
        // After the code 2 the next code is 8: 9 is not in the table.
        broken("code_above_next_code", four_colour_gif(2, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {9, 4}}), 2, 2,
               ppm_header(2, 2) + b({0, 0, 0, 255, 0, 0})),
        broken("end_code_before_last_pixel", four_colour_gif(2, 2, {{4, 3}, {0, 3}, {1, 3}, {5, 3}}), 2, 2,
               ppm_header(2, 2) + b({0, 0, 0, 255, 0, 0})),
        broken("end_code_after_clear", eight_colour_gif(1, 1, {{4, 3}, {5, 3}}), 1, 1, ppm_header(1, 1)),
        broken("end_code_after_two_clears", eight_colour_gif(2, 2, {{4, 3}, {4, 3}, {5, 3}}), 2, 2, ppm_header(2, 2)),
        broken("end_code_as_first_code", eight_colour_gif(2, 2, {{5, 3}}), 2, 2, ppm_header(2, 2)),
        broken("table_code_as_first_code", eight_colour_gif(2, 2, {{6, 3}}), 2, 2, ppm_header(2, 2)),
        // Code 6 = next code, but a clear code leaves no string to extend.
        broken("next_code_after_clear", eight_colour_gif(3, 1, {{4, 3}, {0, 3}, {1, 3}, {4, 3}, {6, 3}}), 3, 1,
               ppm_header(3, 1)),
        // Entry 7 existed before the clear code, but not after it.
        broken("entry_from_before_clear",
               four_colour_gif(3, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {0, 3}, {7, 3}}), 3, 2,
               ppm_header(3, 2) + b({0, 0, 0, 255, 0, 0, 0, 255, 0})),
        // The data end after ten pixels, where the next code would be 15 =
        // next code: bits of all ones past the end must not pass for data.
        broken("terminator_before_last_pixel", four_colour_head(6, 2) + b({5}) + ten_pixels + b({0}) + ";", 6, 2,
               first_ten_pixels),
        broken("end_of_file_inside_sub_block", four_colour_head(6, 2) + b({9}) + ten_pixels, 6, 2, first_ten_pixels),
        broken("end_of_file_for_count_byte", four_colour_head(6, 2) + b({5}) + ten_pixels, 6, 2, first_ten_pixels),
        // One data byte: the codes 0 and 1 (no clear code), then two one bits
        // of a code that would be 7 = next code if it could go on past the
        // terminator.
        broken("code_straddles_terminator", four_colour_head(3, 1) + b({1, 0xC8, 0}) + ";", 3, 1, ppm_header(3, 1)),
        broken("index_above_two_entry_table",
               "GIF87a" + screen(2, 2, 0x80) + table({{0, 0, 0}, {255, 0, 0}}) // 2 entries
                   + image(2, 2, 0x00) + b({2}) + sub_blocks(pack({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {5, 4}})) + ";",
               2, 2, ppm_header(2, 2) + b({0, 0, 0, 255, 0, 0})),
        broken("index_above_local_table",
               "GIF87a" + screen(4, 3, 0x87) + std::string(768, '\x80') // 256-entry global table
                   + image(4, 3, 0x80)                                  // local table of 2 entries
                   + table({{0, 0, 0}, {255, 0, 0}}) + b({2}) + sub_blocks(example_one_data) + ";",
               4, 3, ppm_header(4, 3)),
        // m = 9: the root 256 would be index 0 if cut to a byte.
        broken("root_above_255_with_256_entries",
               "GIF87a" + screen(1, 1, 0x87) + std::string(768, '\x80') + image(1, 1, 0x00) + b({9}) +
                   sub_blocks(pack({{512, 10}, {256, 10}, {513, 10}})) + ";",
               1, 1, ppm_header(1, 1)),
        broken("root_above_table_after_pixels",
               "GIF87a" + screen(2, 2, 0x80) + table({{0, 0, 0}, {255, 0, 0}}) + image(2, 2, 0x00) + b({2}) +
                   sub_blocks(pack({{4, 3}, {1, 3}, {0, 3}, {3, 3}})) + ";",
               2, 2, ppm_header(2, 2) + b({255, 0, 0, 0, 0, 0}))),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
