// An independent reader of GIF files for the tests: the block structure of
// the first image (for checking the files rastrel writes, for re-packaging
// the files other encoders write, and for finding where an image lies on
// its screen) and a plain LZW decoder that also reports every code with the
// width it was read at. Also a reader of the raw PPM that peer decoders
// write, and a catcher of what rastrel's output sink writes in-process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct GifParts {
  // Empty when the file is one image laid out as rastrel writes it: GIF87a,
  // a global colour table, no extension, no local table, the trailer right
  // after the block terminator. Holds `structure_error` when that is set.
  std::string error;
  // Empty when the blocks up to the image data's terminator are all there:
  // any signature, tables and extensions.
  std::string structure_error;
  std::string head; // signature and logical screen descriptor, 13 bytes
  int width = 0;    // logical screen
  int height = 0;
  int screen_packed = 0;  // bit 7 global table, bits 0-2 its size field N
  std::string palette;    // the global table as stored: 3 x 2^(N + 1) bytes
  std::string extensions; // the blocks before the image descriptor, as stored
  std::string descriptor; // the 10 bytes from ','; empty when there is none
  int left = 0;           // the image on the screen, from the descriptor
  int top = 0;
  int image_width = 0;
  int image_height = 0;
  std::string local_table; // as stored
  int min_code_size = 0;   // m
  std::string data;        // the sub-block contents, concatenated
  std::vector<int> block_sizes;
  std::string tail; // everything after the block terminator
};

// Splits a whole file up to the first image's data.
GifParts split_gif(std::string_view file);

// The parts put together again with the data cut into sub-blocks of
// `block` bytes (the last one shorter) and the tail as it was.
std::string join_gif(const GifParts& parts, size_t block);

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
