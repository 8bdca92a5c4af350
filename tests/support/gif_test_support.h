// SPDX-License-Identifier: MIT
// An independent reader of the GIF files rastrel writes, for the tests: the
// block structure of a one-image GIF87a file and a plain LZW decoder that
// also reports every code with the width it was read at. Also a reader of
// the raw PPM that peer decoders write. The block structure serves other
// encoders' files too: re-packaging them, and finding where their first
// image lies on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct GifParts {
  std::string error; // empty when the structure is sound and laid out as rastrel writes it
  int width = 0;     // logical screen
  int height = 0;
  int screen_packed = 0;  // 0xF0 | N
  std::string palette;    // 3 x 2^(N + 1) bytes
  std::string descriptor; // the 10 bytes from ','; empty when there is none
  int min_code_size = 0;  // m
  std::string data;       // the sub-block contents, concatenated
  std::vector<int> block_sizes;
  // For any encoder's file:
  std::string structure_error; // empty when every block up to the data's terminator is there
  std::string head;            // signature and logical screen descriptor, 13 bytes
  std::string extensions;      // the blocks before the image descriptor, as stored
  int extension_blocks = 0;    // how many they are
  std::string local_table;     // as stored
  std::string tail;            // everything after the block terminator
  int left = 0;                // the image on the screen, from the descriptor
  int top = 0;
  int image_width = 0;
  int image_height = 0;
};

// Splits a whole file up to the first image's data. Any byte out of place
// for a file of rastrel's (GIF87a, a global colour table, no extension, no
// local table, the trailer right after the terminator) sets `error`;
// `structure_error`, which `error` then holds too, only a block cut short
// or a missing image descriptor.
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

// A plain LZW encoder for GIF data of minimum code size m, kept simple rather
// than fast: a clear code first, strings found greedily, the code size
// growing when the next code passes 2^size, a clear code after every
// `clear_after` codes when that is not 0. Once the table is full (codes
// 0..4095) it takes no more entries, or, with `clear_when_full`, the code
// that finds no entry is followed by a clear code and a fresh table, as GIF
// encoders do. Gives the codes packed least significant bit first, the last
// byte padded with zero bits, without sub-blocks.
std::string plain_lzw(const std::vector<uint8_t>& indices, int m, int clear_after = 0, bool clear_when_full = false);

// The indices of the first image of a whole file, as decode_lzw reads its
// data; a failure is recorded when the file or its data are not sound.
std::vector<int> gif_indices(std::string_view file);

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
