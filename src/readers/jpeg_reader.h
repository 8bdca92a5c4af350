// SPDX-License-Identifier: MIT
// JPEG sources through libjpeg(-turbo), with the library's default
// decompression settings (those of djpeg): gray images are gray sources,
// YCbCr and RGB images are decoded to RGB and are RGB sources. CMYK and
// YCCK images are refused; EXIF orientation is not applied. A sequential
// image is decoded a scanline at a time; a progressive (or otherwise
// multi-scan) one needs its coefficients held, within held_image_limit, and
// at most max_jpeg_scans scans. A build without libjpeg refuses every JPEG
// source with the message that names the missing support.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// More scans than this are the data error: each scan of a progressive
// image costs a pass over all its coefficients.
inline constexpr int max_jpeg_scans = 1000;

// Reads the markers up to the first scan, after the two bytes of the start
// of image marker, into `desc` (format FMT_JPEG), and starts the decoder.
// Ends the run with the data message on a malformed or truncated file or
// one wider or taller than 32767 pixels.
void read_jpeg_header(ByteSource& src, ImageDesc& desc);

// Decodes the next scanline and fills the target row as the layout samples
// it (output levels, or toned triples). Gives `dest`, or the decoded row
// itself where it stands as it is (valid until the next read). Data in
// error, or that end before the row, end the run with the data message.
const uint8_t* read_jpeg_row(const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
