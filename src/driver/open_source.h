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
// or read, or is not recognised. `read_twice`: the source will be read
// again from its start (reopen_source), so a pipe goes through a spool.
OpenedSource open_source(const std::string& name, ImageDesc& desc, bool read_twice = false);

// The source that open_source opened to be read twice, from its start
// again: identified and its header read as at first (the caller silences
// the report).
OpenedSource reopen_source(const std::string& name, ImageDesc& desc);

} // namespace rastrel
