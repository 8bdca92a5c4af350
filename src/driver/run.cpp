// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <unistd.h>

#include "core/error_stream.h"
#include "core/image.h"
#include "core/services.h"
#include "driver/convert.h"
#include "driver/geometry.h"
#include "driver/open_source.h"
#include "driver/palette_pass.h"
#include "driver/settings.h"
#include "tone/tone.h"

namespace rastrel {

void run_rastrel_main(int argc, const char* const* argv) {
  open_standard_descriptors();
  ignore_file_size_signal();
  open_error_stream();
  const RunSettings settings = parse_command_line(argc, argv);
  set_report_quiet(settings.quiet);
  // An image would only garble a terminal: refused before the source is
  // opened, with no usage text.
  if (::isatty(1)) fail(msg::image_to_terminal, 1);
  ImageDesc source;
  ImageDesc target;
  target.format = settings.target_format;
  target.width = settings.width;
  target.height = settings.height;

  const bool palette_run = run_uses_palette(settings);
  static Palette palette;
  if (palette_run && settings.colors == 0) load_palette(settings, palette);
  const bool read_twice = palette_run && settings.colors > 0;

  const OpenedSource first = open_source(settings.source_name, source, read_twice);
  build_tone_table(settings.gamma, source.pixel_class == CLASS_INDEXED ? 255 : source.maxval, settings.reverse);
  decide_geometry(source, target, settings.trim);
  const ImageDesc shown = shown_source(source, settings.filter);
  const OpenedSource src = read_twice ? make_picture_palette(settings, first, source, shown, target, palette) : first;
  write_target_header(shown, target, palette_run ? &palette : nullptr);
  // A palette made for the picture is chosen by the distance of the stored
  // values that made it; a given palette by OKLab.
  convert_rows(src, source, shown, target, settings.trim, settings.halftone, settings.filter,
               palette_run ? &palette : nullptr, read_twice ? PaletteDistance::stored : PaletteDistance::oklab);
  end_run(0);
}

} // namespace rastrel
