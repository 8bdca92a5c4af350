// SPDX-License-Identifier: MIT
// The palette of a run: -palette's built-in or file palette checked against
// the target, and -colors' palette made for the picture in a first pass
// over the rows.
#pragma once

#include "core/byte_source.h"
#include "core/image.h"
#include "driver/settings.h"
#include "readers/source_rows.h"
#include "tone/palette_map.h"

namespace rastrel {

// Whether the run maps its rows onto a palette: -palette or -colors with a
// colour or gray target (-palette=bw on a two-level target changes nothing
// there). Ends the run with its message for a palette that the two-level
// targets refuse.
bool run_uses_palette(const RunSettings& settings);

// Reads -palette's palette into `out` (a built-in name first, else a file)
// and checks it against the target; ends the run with a message on a file
// that cannot be opened or is refused, status 1.
void load_palette(const RunSettings& settings, Palette& out);

// -colors: counts the target rows of the source (opened to be read twice,
// its geometry decided; `shown` what its rows are made from), makes the palette into `out`, and gives the source
// again from its start, header read, with the report silenced meanwhile.
OpenedSource make_picture_palette(const RunSettings& settings, const OpenedSource& src, ImageDesc& source,
                                  const ImageDesc& shown, const ImageDesc& target, Palette& out);

} // namespace rastrel
