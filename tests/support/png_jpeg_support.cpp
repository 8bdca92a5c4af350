// SPDX-License-Identifier: MIT
#include "png_jpeg_support.h"

#include <csetjmp>
#include <cstring>

#include "cli_support.h"
#include "pnm_fixtures.h"

#ifdef RASTREL_TEST_HAVE_PNG
#include <png.h>
#endif

using namespace std::string_literals;

namespace {

// Builds small PNM, PNG, JPEG and GIF pictures in memory, runs rastrel on files, and takes PNG
// files apart. PNG bytes are read in two ways: by walking the chunks directly, which needs no
// library, and through libpng, which is built in only with RASTREL_TEST_HAVE_PNG and otherwise
// leaves the results empty. The libpng helpers share one pattern: the caller owns the libpng
// structures and a state struct, and a helper that sets its own jump target fills the struct until
// it finishes or an error jumps out.
std::string pnm_with_samples(const char* magic, int w, int h, int maxval, int channels, uint32_t seed) {
  const bool wide = maxval > 255;
  const size_t n = static_cast<size_t>(w * h * channels) * (wide ? 2 : 1);
  std::string samples = pnm::noise_bytes(n, seed);
  // A raw sample may not exceed maxval, so narrow samples are reduced: with maxval 3 a byte of 200
  // becomes 0. At 255 and 65535 every byte value is allowed.
  if (!wide && maxval < 255)
    for (char& c : samples) c = static_cast<char>(static_cast<uint8_t>(c) % (maxval + 1));
  return std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) +
         "\n" + samples;
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    // The subtraction makes a mask of all ones when the low bit is set and of zeros otherwise, so
    // the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The caller makes sure that four bytes are there.
uint32_t read_be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

#ifdef RASTREL_TEST_HAVE_PNG

// What the decoding has made so far, outside the frame that libpng's
// errors jump out of.
struct Decoding {
  // Borrowed: the string must outlive the decoding.
  const std::string* file = nullptr;
  size_t at = 0;
  // Stays empty until the kind of image is accepted, which is how decode_png_rows tells that there
  // is nothing to give.
  std::string header;
  std::string rows;
  // A jump out of decode_into would skip the destructor of a local vector, so the row buffer lives
  // here.
  std::vector<png_byte> row;
  bool complete = false;
};

void read_png_bytes(png_structp png, png_bytep data, size_t length) {
  auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
  // `at` never passes the file size, so the subtraction cannot wrap. png_error does not return,
  // and the copy below is reached only when the bytes are there.
  if (length > d->file->size() - d->at) png_error(png, "the file ends here");
  std::memcpy(data, d->file->data() + d->at, length);
  d->at += length;
}

// libpng requires that an error handler does not return. This one prints nothing and goes to the
// setjmp of the helper that is running.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

void decode_into(png_structp png, png_infop info, Decoding* d) {
  // An error in any call below comes back here: `complete` stays false and the rows read so far
  // are kept.
  if (setjmp(png_jmpbuf(png))) return;
  png_set_read_fn(png, d, read_png_bytes);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return;
  const char* magic = nullptr;
  if (type == PNG_COLOR_TYPE_GRAY && depth == 1) magic = "P4";
  if (type == PNG_COLOR_TYPE_GRAY && depth == 8) magic = "P5";
  if (type == PNG_COLOR_TYPE_RGB && depth == 8) magic = "P6";
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    magic = "P6";
  }
  if (magic == nullptr) return;
  // The row size has to be asked for after this call: turning palette indices into RGB makes the
  // rows longer.
  png_read_update_info(png, info);
  d->row.resize(png_get_rowbytes(png, info));
  const bool bits = depth == 1 && type == PNG_COLOR_TYPE_GRAY;
  // A PBM header has no maxval line.
  d->header = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + (bits ? "\n" : "\n255\n");
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, d->row.data(), nullptr);
    if (bits) {
      // A set bit is white in PNG, black in PBM; the bits past the last
      // pixel stay clear.
      for (png_byte& byte : d->row) byte = static_cast<png_byte>(~byte);
      // For w = 10 the mask is 0xFF00 >> 2 = 0x3FC0, whose low byte 0xC0 keeps the two pixels of
      // the last byte.
      if (w % 8 != 0) d->row.back() = static_cast<png_byte>(d->row.back() & (0xFF00u >> (w % 8)));
    }
    d->rows.append(reinterpret_cast<const char*>(d->row.data()), d->row.size());
  }
  // No png_read_end is called, so this speaks of the rows and not of the chunks after the image
  // data.
  d->complete = true;
}

// A PNG read whole as it stands, then written again by libpng.
struct Rewriting {
  Decoding in;
  std::vector<std::vector<png_byte>> rows;
  std::string out;
  // Set by the reading and again by the writing; libpng_rewrite clears it in between.
  bool done = false;
};

void write_png_bytes(png_structp png, png_bytep data, size_t length) {
  static_cast<Rewriting*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}
void flush_png_bytes(png_structp) {}

void read_whole(png_structp png, png_infop info, Rewriting* r) {
  if (setjmp(png_jmpbuf(png))) return;
  png_set_read_fn(png, &r->in, read_png_bytes);
  png_read_info(png, info);
  // No transformation is asked for, so the rows keep the packing of the file, with several pixels
  // in a byte at depths below 8.
  r->rows.assign(png_get_image_height(png, info), std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (std::vector<png_byte>& row : r->rows) png_read_row(png, row.data(), nullptr);
  r->done = true;
}

void write_whole(png_structp png, png_infop info, png_structp from, png_infop from_info, Rewriting* r) {
  if (setjmp(png_jmpbuf(png))) return;
  png_set_write_fn(png, r, write_png_bytes, flush_png_bytes);
  const int depth = png_get_bit_depth(from, from_info);
  const int type = png_get_color_type(from, from_info);
  png_set_IHDR(png, info, png_get_image_width(from, from_info), png_get_image_height(from, from_info), depth, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette pointer refers to memory of the reading side, which must therefore still exist
  // here.
  if (png_get_PLTE(from, from_info, &palette, &entries) != 0) png_set_PLTE(png, info, palette, entries);
  // Only 8-bit images without a palette get the choice of all filters; the others are written
  // unfiltered.
  const bool filtered = type != PNG_COLOR_TYPE_PALETTE && depth == 8;
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_set_compression_level(png, 5);
  png_write_info(png, info);
  for (std::vector<png_byte>& row : r->rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  r->done = true;
}

#endif

} // namespace

std::string libpng_rewrite(const std::string& png) {
#ifdef RASTREL_TEST_HAVE_PNG
  Rewriting r;
  r.in.file = &png;
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  png_infop reader_info = png_create_info_struct(reader);
  read_whole(reader, reader_info, &r);
  if (r.done) {
    // Otherwise a failure while writing would pass for success and the partial output would be
    // returned.
    r.done = false;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop writer_info = png_create_info_struct(writer);
    write_whole(writer, writer_info, reader, reader_info, &r);
    png_destroy_write_struct(&writer, &writer_info);
  }
  // Destroyed only after the writing, which takes the header fields and the palette from it.
  png_destroy_read_struct(&reader, &reader_info, nullptr);
  return r.done ? r.out : "";
#else
  (void)png;
  return "";
#endif
}

DecodedPng decode_png_rows(const std::string& png) {
  DecodedPng result;
#ifdef RASTREL_TEST_HAVE_PNG
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  png_infop info = png_create_info_struct(reader);
  Decoding d;
  d.file = &png;
  decode_into(reader, info, &d);
  png_destroy_read_struct(&reader, &info, nullptr);
  if (!d.header.empty()) result.pnm = d.header + d.rows;
  result.complete = d.complete;
#else
  (void)png;
#endif
  return result;
}

std::string png_chunk_types(const std::string& png) {
  std::string types;
  // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
  // CRC, 4 each.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = read_be32(png, at);
    // The loop condition keeps this subtraction from wrapping. A chunk that runs past the end
    // stops the walk and is not listed.
    if (length > png.size() - at - 12) break;
    if (!types.empty()) types += ' ';
    types += png.substr(at + 4, 4);
    at += 12 + length;
  }
  return types;
}

RunResult run_quietly(std::vector<std::string> args, const std::string& file) {
  // The file has to come after the options, so both are added at the end of the caller's list.
  args.insert(args.end(), {"-q", file});
  return run_rastrel(args);
}

std::string picture_bytes(Picture picture, int w, int h) {
  switch (picture) {
  case kPbm: return pnm::pbm(w, h, [](int x, int y) { return (x * 7 + y * 3 + x * y) % 5 < 2; });
  case kPgm3: return pnm_with_samples("P5", w, h, 3, 1, 11);
  case kPgm15: return pnm_with_samples("P5", w, h, 15, 1, 12);
  case kPgm255: return pnm_with_samples("P5", w, h, 255, 1, 13);
  case kPgm65535: return pnm_with_samples("P5", w, h, 65535, 1, 14);
  case kPpm255: return pnm_with_samples("P6", w, h, 255, 3, 15);
  case kPpm65535: return pnm_with_samples("P6", w, h, 65535, 3, 16);
  case kPalette2: return pnm::pattern_ppm(w, h, 2);
  case kPalette4: return pnm::pattern_ppm(w, h, 4);
  case kPalette5: return pnm::pattern_ppm(w, h, 5);
  case kPalette200: return pnm::pattern_ppm(w, h, 200);
  // The same form as kPgm255, from another seed.
  case kAlphaPgm: return pnm_with_samples("P5", w, h, 255, 1, 17);
  }
  return "";
}

PngKind png_kind(const std::string& png) {
  // The IHDR data start at 16, after the signature, length and type: width at 16, height at 20,
  // depth at 24, colour type at 25, interlace at 28, hence the 29 bytes.
  if (png.size() < 29 || png.compare(12, 4, "IHDR") != 0) return {};
  return {static_cast<uint8_t>(png[24]), static_cast<uint8_t>(png[25]), static_cast<uint8_t>(png[28])};
}

std::string describe(const PngKind& kind) {
  return "depth " + std::to_string(kind.depth) + ", colour type " + std::to_string(kind.colour_type) +
         ", interlace " + std::to_string(kind.interlace);
}

int png_palette_entries(const std::string& png) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = read_be32(png, at);
    // Three bytes an entry: a length of 15 means 5 colours. Without a PLTE chunk the result is 0.
    if (png.compare(at + 4, 4, "PLTE") == 0) return static_cast<int>(length / 3);
    at += 12 + length;
  }
  return 0;
}

std::string png_signature() { return "\x89PNG\r\n\x1A\n"; }

std::string png_chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the CRC covers the type and the data.
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

std::string png_ihdr(uint32_t w, uint32_t h, int depth, int colour_type, int interlace) {
  // The two zero bytes are the compression and filter methods, the only values that PNG defines.
  return be32(w) + be32(h) + static_cast<char>(depth) + static_cast<char>(colour_type) + '\0' + '\0' +
         static_cast<char>(interlace);
}

std::string png_header_file(uint32_t w, uint32_t h, int depth, int colour_type, int interlace) {
  // The IDAT is empty and nothing follows, so any size can be announced without a pixel behind it.
  return png_signature() + png_chunk("IHDR", png_ihdr(w, h, depth, colour_type, interlace)) + png_chunk("IDAT", "");
}

std::string jpeg_header_file(int sof, int w, int h, int components) {
  const auto byte = [](int v) { return static_cast<char>(v & 0xFF); };
  // The length 0x43 is 67: two bytes for itself, one for the table number and 64 entries, all 1.
  // The s suffix keeps the zero bytes in the literal.
  const std::string dqt = "\xFF\xDB\x00\x43\x00"s + std::string(64, '\x01');
  // The segment length is 8 + 3 bytes a component, 17 for three; the scan header below has 6 + 2,
  // so 12.
  std::string frame = "\xFF"s + byte(sof) + '\0' + byte(8 + 3 * components) + '\x08' + byte(h >> 8) + byte(h) +
                      byte(w >> 8) + byte(w) + byte(components);
  std::string scan = "\xFF\xDA"s + '\0' + byte(6 + 2 * components) + byte(components);
  for (int c = 1; c <= components; ++c) {
    frame += std::string{byte(c), '\x11', '\0'};
    scan += std::string{byte(c), '\0'};
  }
  // The first scan of a progressive frame (0xC2) may hold only the DC coefficient, 0 to 0; other
  // frames take 0 to 63.
  scan += sof == 0xC2 ? "\x00\x00\x00"s : "\x00\x3F\x00"s;
  return "\xFF\xD8"s + dqt + frame + scan;
}

std::string five_colour_gif(int w, int h) {
  const std::string ppm = pnm::pattern_ppm(w, h, 5);
  // The raster is found from the end, so the length of the PPM header does not matter.
  const size_t raster = ppm.size() - static_cast<size_t>(3 * w * h);
  std::string table;
  // Eight entries, because a GIF table holds a power of two and five colours need 3 bits. Colour 2
  // is 2, 253, 14.
  for (int i = 0; i < 8; ++i) {
    const int k = i < 5 ? i : -1; // pattern_ppm's colour i; black after the fifth
    table += k < 0 ? std::string(3, '\0')
                   : std::string{static_cast<char>(k), static_cast<char>(255 - k), static_cast<char>((k * 7) & 0xFF)};
  }
  // Each index a 4-bit root code after a clear code (8), so that the code
  // width never grows; then the end code (9).
  std::string data;
  unsigned acc = 0;
  int bits = 0;
  const auto put = [&](unsigned code) {
    // The first code of a pair takes the low half of the byte: clear code 8 and index 3 make 0x38.
    acc |= code << bits;
    bits += 4;
    if (bits == 8) {
      data += static_cast<char>(acc);
      acc = 0;
      bits = 0;
    }
  };
  for (int p = 0; p < w * h; ++p) {
    put(8);
    put(static_cast<unsigned>(ppm[raster + 3 * static_cast<size_t>(p)])); // the red sample is the index
  }
  put(9);
  // Each pixel fills one byte, so the end code is left alone in the last one, as 0x09.
  if (bits > 0) data += static_cast<char>(acc);
  std::string blocks;
  // 255 is the most that the size byte of a sub-block can state.
  for (size_t i = 0; i < data.size(); i += 255) {
    const std::string part = data.substr(i, 255);
    blocks += static_cast<char>(part.size()) + part;
  }
  const auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  return "GIF87a" + le16(w) + le16(h) + "\xF2\x00\x00"s + table + "," + le16(0) + le16(0) + le16(w) + le16(h) +
         "\x00\x03"s + blocks + "\x00;"s;
}

const std::string& pillow_python() {
  // Looked up once per process, the python3 on the path first. An empty string means that no
  // candidate can import PIL.
  static const std::string python = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (run_shell(std::string(candidate) + " -c 'import PIL' 2>/dev/null").status == 0) return std::string(candidate);
    return std::string();
  }();
  return python;
}
