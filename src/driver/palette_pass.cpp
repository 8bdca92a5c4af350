// SPDX-License-Identifier: MIT
#include "driver/palette_pass.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/error_stream.h"
#include "core/messages.h"
#include "core/services.h"
#include "driver/convert.h"
#include "driver/geometry.h"
#include "driver/open_source.h"
#include "readers/palette_reader.h"
#include "tone/quantizer.h"

namespace rastrel {
namespace {

// Never returning is what lets the error cases in load_palette stand without a break.
template <typename... Args> [[noreturn]] void refuse(msg::Id id, Args... args) {
  write_message(id, args...);
  end_run(1);
}

} // namespace

bool run_uses_palette(const RunSettings& settings) {
  if (settings.palette.empty() && settings.colors == 0) return false;
  if (!is_two_level_target(settings.target_format)) return true;
  // The parser empties the palette name when it takes -colors, so -colors on a two-level target is
  // refused here too.
  if (settings.palette != "bw") refuse(msg::palette_not_two_level);
  return false;
}

void load_palette(const RunSettings& settings, Palette& out) {
  const char* name = settings.palette.c_str();
  if (!builtin_palette(settings.palette, out)) {
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) fail_with_usage(msg::cannot_open, name, std::strerror(errno));
    const PaletteFileResult result = read_palette_file(fd, out);
    ::close(fd);
    switch (result.error) {
    case PaletteFileError::none: break;
    case PaletteFileError::no_colors: refuse(msg::palette_no_colors, name);
    case PaletteFileError::too_many: refuse(msg::palette_too_many, name);
    case PaletteFileError::bad_line: refuse(msg::palette_bad_line, result.line, name);
    case PaletteFileError::bad_image: refuse(msg::palette_bad_image, name);
    }
  }
  const ImageFormat f = settings.target_format;
  // Two-level targets need no test, since run_uses_palette never gives true for them.
  if ((f == FMT_RAW_PGM || f == FMT_GIF_GRAY || f == FMT_PNG_GRAY) && !palette_is_gray(out)) refuse(msg::palette_not_gray, name);
}

// Counting uses up the rows of `src`, so the caller must convert from the source returned here.
OpenedSource make_picture_palette(const RunSettings& settings, const OpenedSource& src, ImageDesc& source,
                                  const ImageDesc& shown, const ImageDesc& target, Palette& out) {
  start_histogram(settings.colors);
  count_target_colors(src, source, shown, target, settings.trim, settings.halftone, settings.filter);
  make_palette(out);
  // The second pass: the same header again, and the same trimmed size.
  set_report_quiet(true);
  // The header read puts the untrimmed size back into `source`; decide_geometry then trims it
  // again. With 10 off each side, a width of 80 goes back to 100 and then to 80.
  const OpenedSource again = reopen_source(settings.source_name, source);
  // decide_geometry needs a target it may write to. Both sides were completed by its first call,
  // so the copy keeps its size.
  ImageDesc same_target = target;
  decide_geometry(source, same_target, settings.trim);
  // Back to the user's own choice, as -q may have silenced the report from the start.
  set_report_quiet(settings.quiet);
  return again;
}

} // namespace rastrel
