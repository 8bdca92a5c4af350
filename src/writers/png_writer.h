// SPDX-License-Identifier: MIT
// PNG targets, written a row at a time, compressed through zlib: two-level
// rows as a 1-bit gray image, gray rows as 8-bit gray, RGB rows as 8-bit
// RGB and indexed rows as a palette image of the least bit depth (1, 2, 4
// or 8) that holds the colour table. Not interlaced, no ancillary chunks.
// The PNG formats come with libpng: a build without it refuses a PNG
// target with the message that names the missing support.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "tone/palette_map.h"

namespace rastrel {

// For a target of format FMT_PNG, FMT_PNG_GRAY or FMT_PNG_MONO: sets the
// target pixel class and maxval (-png: indexed for an indexed source, with
// its toned colour table, or with a palette, whose colours are the table,
// exactly as many, else RGB; -pnggray: gray, a palette's colours as their
// gray levels; -pngmono: two-level) and writes everything up to the image
// data.
void begin_png(const ImageDesc& source, ImageDesc& target, const Palette* palette = nullptr);

// An indexed PNG of width x height with the `entries` colours (1..256) of
// `table` as they stand; its rows go to put_png_row as indices below
// `entries`.
void begin_indexed_png(int32_t width, int32_t height, const RgbPixel* table, int entries);

// Room for one row of the target's width in its own form (3 bytes a pixel
// for RGB, else 1), with one spare byte after it, for a caller that builds
// a row in place before handing it to put_png_row.
uint8_t* png_row_room();

// Writes the next row: two-level values (below 128 black), gray levels,
// packed triples or palette indices, one a pixel (three for RGB).
void put_png_row(const uint8_t* row);

// Writes the end chunk, after the last row.
void finish_png();

// For a run that ends before the last row: the rows written so far, all
// of them, in the last IDAT chunk (the compressed data flushed to a byte
// boundary, so that a decoder gets every one), and no end chunk, so that
// the file is seen as cut short. Nothing when no row has been written, or
// after the last.
void cut_png_short();

} // namespace rastrel
