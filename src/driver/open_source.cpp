// SPDX-License-Identifier: MIT
#include "driver/open_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/services.h"
#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/jpeg_reader.h"
#include "readers/png_reader.h"
#include "readers/pnm_reader.h"

namespace rastrel {
namespace {

ByteSource source;

[[noreturn]] void not_recognised() { fail_with_usage(msg::not_recognised); }

// After "GI": only "F87a" and "F89a" make a GIF. A byte read past the end
// counts as 0xFF, which matches neither.
bool gif_signature_follows(ByteSource& src) {
  char text[5];
  for (int i = 0; i < 4; ++i) {
    int c = get8(src);
    text[i] = static_cast<char>(c < 0 ? 0xFF : c);
  }
  text[4] = '\0';
  return std::strcmp(text, "F87a") == 0 || std::strcmp(text, "F89a") == 0;
}

// After 0x89 'P': the rest of the eight-byte PNG signature.
bool png_signature_follows(ByteSource& src) {
  for (const int expected : {0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) // "NG\r\n\x1A\n"
    if (get8(src) != expected) return false;
  return true;
}

// Standard input when the name says so ("-"), or when there is no name and
// standard input is not a terminal (a pipe or a redirected file): a bare
// command typed at a prompt does not wait for input that never comes.
bool reads_standard_input(const std::string& name) { return name.empty() ? !::isatty(0) : name[0] == '-'; }

// The format from the first bytes, then the header of that format.
OpenedSource identify_source(const std::string& name, ImageDesc& desc) {
  // A source that cannot be read at all (a directory) fails here, on its
  // first bytes, and is reported as one that cannot be opened.
  source.name_while_identifying = name.c_str();

  // The first two bytes as one little-endian word; -1 matches nothing.
  SourceReader reader = SourceReader::pnm;
  switch (get16le(source)) {
  case 0x3150: desc.format = FMT_PBM; break;
  case 0x3250: desc.format = FMT_PGM; break;
  case 0x3350: desc.format = FMT_PPM; break;
  case 0x3450: desc.format = FMT_RAW_PBM; break;
  case 0x3550: desc.format = FMT_RAW_PGM; break;
  case 0x3650: desc.format = FMT_RAW_PPM; break;
  case 0x3750: desc.format = FMT_PAM; break;
  case 0x42FD:
    desc.format = FMT_AA_COLOR;
    reader = SourceReader::assist_art;
    break;
  case 0x4BFD:
    desc.format = FMT_AA_MONO;
    reader = SourceReader::assist_art;
    break;
  case 0x4947:
    if (!gif_signature_follows(source)) not_recognised();
    desc.format = FMT_GIF;
    reader = SourceReader::gif;
    break;
  case 0x5089:
    if (!png_signature_follows(source)) not_recognised();
    desc.format = FMT_PNG;
    reader = SourceReader::png;
    break;
  case 0xD8FF:
    desc.format = FMT_JPEG;
    reader = SourceReader::jpeg;
    break;
  default: not_recognised();
  }
  source.name_while_identifying = nullptr;

  switch (reader) {
  case SourceReader::gif: read_gif_header(source, desc); break;
  case SourceReader::assist_art: read_aa_header(source, desc); break;
  case SourceReader::pnm: read_pnm_header(source, desc); break;
  case SourceReader::png: read_png_header(source, desc); break;
  case SourceReader::jpeg: read_jpeg_header(source, desc); break;
  }
  return {source, desc.format, reader};
}

} // namespace

OpenedSource open_source(const std::string& name, ImageDesc& desc, bool read_twice) {
  int fd = 0;
  if (!reads_standard_input(name)) {
    fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) fail_with_usage(msg::cannot_open, name.c_str(), std::strerror(errno));
  }
  attach_source(source, fd);
  // A pipe read twice goes through a spool from its first byte.
  if (read_twice && !source_is_seekable(source)) make_source_seekable(source, INT64_MAX);
  return identify_source(name, desc);
}

OpenedSource reopen_source(const std::string& name, ImageDesc& desc) {
  if (!seek_source(source, 0)) fail_with_usage(msg::cannot_open, name.c_str(), std::strerror(errno));
  return identify_source(name, desc);
}

} // namespace rastrel
