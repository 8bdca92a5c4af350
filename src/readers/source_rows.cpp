#include "readers/source_rows.h"

#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/pnm_reader.h"

namespace rastrel {

void read_source_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  switch (format) {
  case FMT_PBM:
  case FMT_PGM:
  case FMT_PPM:
  case FMT_RAW_PBM:
  case FMT_RAW_PGM:
  case FMT_RAW_PPM:
  case FMT_PAM: read_pnm_row(src, format, layout, dest); return;
  case FMT_GIF: read_gif_row(src, layout, dest); return;
  case FMT_AA_MONO:
  case FMT_AA_COLOR: read_aa_row(src, format, layout, dest); return;
  case FMT_GIF_GRAY:
  case FMT_GIF_MONO: return; // targets only
  }
}

} // namespace rastrel
