// SPDX-License-Identifier: MIT
#include "readers/source_rows.h"

#include "core/error_stream.h"
#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/pnm_reader.h"

namespace rastrel {
namespace {

const uint8_t* read_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  switch (format) {
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_RAW_PBM:
  case FMT_RAW_PGM:
  case FMT_RAW_PPM:
  case FMT_PAM: return read_pnm_row(src, format, layout, dest);
  case FMT_GIF: read_gif_row(src, layout, dest); return dest;
  case FMT_AA_MONO:
  case FMT_AA_COLOR: read_aa_row(src, format, layout, dest); return dest;
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO: return dest; // targets only
  }
  return dest;
}

} // namespace

const uint8_t* read_source_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  note_next_source_row();
  return read_row(src, format, layout, dest);
}

void skip_source_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  note_next_source_row();
  switch (format) {
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_RAW_PBM:
  case FMT_RAW_PGM:
  case FMT_RAW_PPM:
  case FMT_PAM: skip_pnm_row(src, format, layout, dest); return;
  case FMT_GIF:
  case FMT_AA_MONO:
  case FMT_AA_COLOR:
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO: read_row(src, format, layout, dest); return;
  }
}

} // namespace rastrel
