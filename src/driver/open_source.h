// SPDX-License-Identifier: MIT
// Opens the source, identifies its format from its first bytes and reads its
// header into the source descriptor.
#pragma once

#include <string>

#include "core/byte_source.h"
#include "core/image.h"
#include "readers/source_rows.h"

namespace rastrel {

// Opens `name` ("-" first, or an empty name while standard input is not a
// terminal: standard input), fills `desc` through the header reader of the
// format found, and gives the stream positioned after the header with the
// reader that reads its rows. Ends the run when the file cannot be opened
// or read, or is not recognised.
OpenedSource open_source(const std::string& name, ImageDesc& desc);

} // namespace rastrel
