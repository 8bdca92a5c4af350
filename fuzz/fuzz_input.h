// SPDX-License-Identifier: MIT
// How a fuzz input becomes one run of rastrel: the first four bytes choose
// the options, the rest is the source image. Shared by the fuzzing entry
// point and the tests that replay the committed fuzz inputs, so that a
// replay runs exactly what the fuzzer ran.
//
//   byte 0  bits 0-2  target: none, -pbm, -pgm, -ppm, -gif, -gifgray,
//                     -gifmono, -png
//           bits 3-5  -dither: none, ed, th, dt, c3, c4, c6, c8
//           bit 6     -r
//           bit 7     the source comes on standard input ("-") from a pipe,
//                     else from a regular file
//   byte 1  bits 0-3  -hsize, bits 4-7 -vsize: an index into size_values
//                     (0: no option). A side from the large end of the
//                     table forces the other to 1, 2 or 3, so that the
//                     output stays small enough for a fuzzing run.
//   byte 2            0: no -trim; else four 2-bit fields, left, right,
//                     top, bottom, each an index into trim_values
//   byte 3  bits 0-2  -gamma: none, 0.5, 1, 2.2, 0.45, 3, 0, 1.8
//           bit 3     an unknown -dither keyword before the source
//           bits 4-5  then: nothing, -pnggray, -pngmono, nothing
//           bits 6-7  palette: none; -colors=16; -palette=acep7; the data
//                     is a palette file (-palette=FILE) for a fixed 5 x 3
//                     source
//                     and the filter: -filter none, box, triangle,
//                     lanczos3 by these two bits exclusive-or bits 0-1
//                     of byte 2
//   bytes 4..         the source image (missing selector bytes count as 0)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rastrel_fuzz {

inline constexpr size_t selector_bytes = 4;

struct FuzzRun {
  std::vector<std::string> options; // the arguments before the source name
  bool from_stdin = false;          // source name "-", data on a pipe
  std::string data;                 // the source image bytes
  bool data_is_palette = false;     // the data is a palette file, given as -palette=FILE
};

// The source of a palette-file run: a 5 x 3 raw PPM of a colour ramp.
inline std::string palette_run_source() {
  std::string s = "P6\n5 3\n255\n";
  for (int i = 0; i < 15; ++i) {
    s += static_cast<char>(i * 17);
    s += static_cast<char>(255 - i * 17);
    s += static_cast<char>(i * 40 % 256);
  }
  return s;
}

inline constexpr const char* target_options[8] = {"", "-pbm", "-pgm", "-ppm", "-gif", "-gifgray", "-gifmono", "-png"};
inline constexpr const char* png_options[4] = {"", "-pnggray", "-pngmono", ""};
inline constexpr const char* dither_options[8] = {"",           "-dither=ed", "-dither=th", "-dither=dt",
                                                  "-dither=c3", "-dither=c4", "-dither=c6", "-dither=c8"};
inline constexpr const char* gamma_options[8] = {"",         "-gamma=0.5", "-gamma=1",  "-gamma=2.2", "-gamma=0.45",
                                                 "-gamma=3", "-gamma=0",   "-gamma=1.8"};
// 0 is "no option"; a negative value requests no size in its direction (the
// program refuses values beyond 16 bits, so these stand where 32768, 65535
// and 40000 stood, with the same 16-bit values).
inline constexpr int32_t size_values[16] = {0, 1, 2, 3, 5, 8, 13, 31, 100, 255, 1000, 32767, -32768, -1, 20000, -25536};
inline constexpr size_t first_large_size = 10;
inline constexpr int32_t trim_values[4] = {0, 1, 2, 5};
inline constexpr const char* filter_options[4] = {"", "-filter=box", "-filter=triangle", "-filter=lanczos3"};

inline FuzzRun decode_fuzz_input(const std::string& input) {
  uint8_t sel[selector_bytes] = {0, 0, 0, 0};
  for (size_t i = 0; i < selector_bytes && i < input.size(); ++i) sel[i] = static_cast<uint8_t>(input[i]);
  FuzzRun run;
  run.from_stdin = (sel[0] & 0x80) != 0;
  run.data = input.size() > selector_bytes ? input.substr(selector_bytes) : std::string();

  auto add = [&run](const std::string& option) {
    if (!option.empty()) run.options.push_back(option);
  };
  add(target_options[sel[0] & 7]);
  add(dither_options[(sel[0] >> 3) & 7]);
  if (sel[0] & 0x40) add("-r");

  size_t h = sel[1] & 15u;
  size_t v = sel[1] >> 4;
  if (h >= first_large_size)
    v = 1 + v % 3;
  else if (v >= first_large_size)
    h = 1 + h % 3;
  if (h != 0) add("-hsize=" + std::to_string(size_values[h]));
  if (v != 0) add("-vsize=" + std::to_string(size_values[v]));

  if (sel[2] != 0) {
    std::string trim = "-trim=";
    for (int field = 0; field < 4; ++field) {
      if (field > 0) trim += ';';
      trim += std::to_string(trim_values[(sel[2] >> (2 * field)) & 3]);
    }
    add(trim);
  }
  add(gamma_options[sel[3] & 7]);
  if (sel[3] & 8) add("-dither=zz");
  add(png_options[(sel[3] >> 4) & 3]);
  add(filter_options[((sel[3] >> 6) ^ sel[2]) & 3]);
  switch (sel[3] >> 6) {
  case 1: add("-colors=16"); break;
  case 2: add("-palette=acep7"); break;
  case 3: run.data_is_palette = true; break; // the caller adds -palette=FILE
  default: break;
  }
  return run;
}

} // namespace rastrel_fuzz
