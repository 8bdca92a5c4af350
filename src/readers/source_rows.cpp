// SPDX-License-Identifier: MIT
#include "readers/source_rows.h"

#include "core/error_stream.h"
#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/jpeg_reader.h"
#include "readers/png_reader.h"
#include "readers/pnm_reader.h"

namespace rastrel {
namespace {

// Sends each file row to the reader named by src.reader, with note_next_source_row called before
// any reading, for skipped rows too; callers take the row from the returned pointer, as it need
// not be dest.
const uint8_t* read_row(const OpenedSource& src, const RowLayout& layout, uint8_t* dest) {
  switch (src.reader) {
  case SourceReader::pnm: return read_pnm_row(src.stream, src.format, layout, dest);
  // GIF, PNG and JPEG calls get no stream, so these readers work from state set up beforehand.
  case SourceReader::gif: read_gif_row(layout, dest); return dest;
  case SourceReader::assist_art: read_aa_row(src.stream, src.format, layout, dest); return dest;
  case SourceReader::png: return read_png_row(layout, dest);
  case SourceReader::jpeg: return read_jpeg_row(layout, dest);
  }
  // Reached only when the reader value matches no enumerator; dest is returned unwritten.
  return dest;
}

} // namespace

const uint8_t* read_source_row(const OpenedSource& src, const RowLayout& layout, uint8_t* dest) {
  note_next_source_row();
  return read_row(src, layout, dest);
}

void skip_source_row(const OpenedSource& src, const RowLayout& layout, uint8_t* dest) {
  note_next_source_row();
  // Outside PNM the returned pointer is dropped, but dest still needs room for a full target row.
  if (src.reader == SourceReader::pnm)
    skip_pnm_row(src.stream, src.format, layout, dest);
  else
    read_row(src, layout, dest);
}

} // namespace rastrel
