// An independent reader of the GIF files rastrel writes, for the tests: the
// block structure of a one-image GIF87a file and a plain LZW decoder that
// also reports every code with the width it was read at. Also a reader of
// the raw PPM that peer decoders write.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct GifParts {
  std::string error;      // empty when the structure is sound
  int width = 0;          // logical screen
  int height = 0;
  int screen_packed = 0;  // 0xF0 | N
  std::string palette;    // 3 x 2^(N + 1) bytes
  std::string descriptor; // the 10 bytes from ','
  int min_code_size = 0;  // m
  std::string data;       // the sub-block contents, concatenated
  std::vector<int> block_sizes;
};

// Splits a whole file; any byte out of place sets `error`.
GifParts split_gif(std::string_view file);

struct LzwCode {
  int value;
  int width;
};

struct LzwDecoded {
  std::string error; // empty when the stream decodes up to its end code
  std::vector<LzwCode> codes;
  std::vector<int> indices;
  int trailing_bits = 0; // bits after the end code; all must be zero
};

LzwDecoded decode_lzw(int min_code_size, std::string_view data);

struct PpmImage {
  std::string error;
  int width = 0;
  int height = 0;
  std::string pixels; // R, G, B per pixel, rows from the top
};

// Parses a raw PPM (P6, maxval 255) as the peer decoders write it.
PpmImage parse_ppm(std::string_view bytes);

// Runs `write` in this process with standard output caught in a file and
// gives what rastrel's output sink wrote meanwhile.
std::string capture_output(const std::function<void()>& write);
