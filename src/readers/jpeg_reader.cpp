// SPDX-License-Identifier: MIT
#include "readers/jpeg_reader.h"

#include "core/messages.h"
#include "core/services.h"

#ifdef RASTREL_HAVE_JPEG

#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>

#include "readers/row_sampler.h"

namespace rastrel {
namespace {

constexpr size_t input_chunk = 1 << 16;

// The decoder's state, one record for the run.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr input{};
  jpeg_progress_mgr progress{};
  ByteSource* src = nullptr;
  bool started = false; // the start of image marker handed to the library
  uint8_t* row = nullptr;
  bool rgb = false;
  uint8_t buffer[input_chunk];
};
JpegReader reader;

[[noreturn]] void data_error() { fail_with_usage(msg::bad_data); }

// The library's errors end the run (this never returns to it): memory
// failures give the memory message, what it cannot decode the unsupported
// message, everything else the data message.
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  switch (cinfo->err->msg_code) {
  case JERR_OUT_OF_MEMORY:
  case JERR_NO_BACKING_STORE: fail_out_of_memory();
  case JERR_BAD_PRECISION:
  case JERR_CONVERSION_NOTIMPL:
  case JERR_NOT_COMPILED:
    write_message(msg::format_unsupported, "JPEG");
    end_run(1);
  default: data_error();
  }
}

// Warnings are the library's own and never shown; those that say the data
// are corrupt make the data error, as for the other formats, rather than
// rows of invented pixels.
void on_jpeg_message(j_common_ptr cinfo, int level) {
  if (level != -1) return; // trace messages
  switch (cinfo->err->msg_code) {
  case JWRN_HIT_MARKER:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_ARITH_BAD_CODE:
  case JWRN_MUST_RESYNC:
  case JWRN_JPEG_EOF:
  case JWRN_NOT_SEQUENTIAL:
  case JWRN_BOGUS_PROGRESSION: data_error();
  default: return;
  }
}

void on_jpeg_output(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > max_jpeg_scans) data_error();
}

void init_input(j_decompress_ptr) {}
void term_input(j_decompress_ptr) {}

// The next chunk of the file; the start of image marker, which the format
// detection has taken already, comes first. A file that ends where the
// decoder still wants data is the data error.
boolean fill_input(j_decompress_ptr cinfo) {
  size_t n = 0;
  if (!reader.started) {
    reader.buffer[0] = 0xFF;
    reader.buffer[1] = 0xD8;
    n = 2;
    reader.started = true;
  }
  n += static_cast<size_t>(
      read_source_block(*reader.src, reader.buffer + n, static_cast<int32_t>(input_chunk - n)));
  if (n == 0) data_error();
  cinfo->src->next_input_byte = reader.buffer;
  cinfo->src->bytes_in_buffer = n;
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto left = static_cast<size_t>(count);
  while (left > cinfo->src->bytes_in_buffer) {
    left -= cinfo->src->bytes_in_buffer;
    fill_input(cinfo);
  }
  cinfo->src->next_input_byte += left;
  cinfo->src->bytes_in_buffer -= left;
}

size_t round_up(size_t n, size_t m) { return (n + m - 1) / m * m; }

// What a multi-scan image makes the library hold: the coefficients of
// every block of every component, 64 of 16 bits each.
int64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  int64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    bytes += static_cast<int64_t>(round_up(comp.width_in_blocks, static_cast<size_t>(comp.h_samp_factor)) *
                                  round_up(comp.height_in_blocks, static_cast<size_t>(comp.v_samp_factor))) *
             DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
  }
  return bytes;
}

} // namespace

void read_jpeg_header(ByteSource& src, ImageDesc& desc) {
  reader.src = &src;
  jpeg_decompress_struct& cinfo = reader.cinfo;
  cinfo.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = on_jpeg_error;
  reader.errors.emit_message = on_jpeg_message;
  reader.errors.output_message = on_jpeg_output;
  jpeg_create_decompress(&cinfo);
  reader.input.init_source = init_input;
  reader.input.fill_input_buffer = fill_input;
  reader.input.skip_input_data = skip_input;
  reader.input.resync_to_restart = jpeg_resync_to_restart;
  reader.input.term_source = term_input;
  cinfo.src = &reader.input;
  reader.progress.progress_monitor = on_progress;
  cinfo.progress = &reader.progress;
  // Past the limit the library would ask for a backing store, which ends
  // the run with the memory message.
  cinfo.mem->max_memory_to_use = static_cast<long>(held_image_limit + (int64_t{16} << 20));
  jpeg_read_header(&cinfo, TRUE);

  switch (cinfo.jpeg_color_space) {
  case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
  case JCS_YCbCr:
  case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
  default: // CMYK, YCCK and what the library does not know
    write_message(msg::format_unsupported, "JPEG");
    end_run(1);
  }
  if (cinfo.image_width > INT16_MAX || cinfo.image_height > INT16_MAX) data_error();
  desc.width = static_cast<int16_t>(cinfo.image_width);
  desc.height = static_cast<int16_t>(cinfo.image_height);
  reader.rgb = cinfo.out_color_space == JCS_RGB;
  desc.pixel_class = reader.rgb ? CLASS_RGB : CLASS_GRAY;
  desc.maxval = 255;

  // A progressive image, or one whose components come in separate scans,
  // is read whole into coefficients before the first row comes out.
  if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components)
    check_held_image("JPEG", coefficient_bytes(cinfo));
  jpeg_start_decompress(&cinfo);
  reader.row = static_cast<uint8_t*>(
      checked_large_block(static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components)));
}

const uint8_t* read_jpeg_row(const RowLayout& layout, uint8_t* dest) {
  JSAMPROW rows[1] = {reader.row};
  if (jpeg_read_scanlines(&reader.cinfo, rows, 1) != 1) data_error();
  return reader.rgb ? sample_rgb_row(reader.row, layout, dest) : sample_gray_row(reader.row, layout, dest);
}

} // namespace rastrel

#else // built without libjpeg

namespace rastrel {

void read_jpeg_header(ByteSource&, ImageDesc&) { fail_with_usage(msg::format_not_built, "JPEG", "libjpeg"); }

const uint8_t* read_jpeg_row(const RowLayout&, uint8_t* dest) { return dest; }

} // namespace rastrel

#endif
