#pragma once
// libspng inflates a PNG's image data with zlib, which is most of the time of decoding a
// small picture. libdeflate inflates the same data about three times faster; handing its
// output to libspng in stored (uncompressed) deflate blocks lets libspng do all the rest
// (the checks, the row filters, the pixel formats) exactly as before.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/large_buffer.h"

namespace ombrilane {

// The same PNG file with its image data inflated and stored again uncompressed, or nothing
// when the file is anything but plain: a chunk with a wrong CRC, or longer than
// `max_chunk_bytes`, chunks that do not end in IEND, image data that is not one run of IDAT
// chunks, an interlaced or unreadable header, or image data that libdeflate does not
// inflate to exactly the rows the header asks for (it checks the Adler-32 too). The stored
// data fill one IDAT chunk, so a file whose stored rows would outgrow `max_chunk_bytes` is
// left as it is too. Every chunk CRC of a file it answers is right, so its reader need
// not check them again.
std::optional<LargeBuffer<std::uint8_t>> png_with_stored_image_data(std::span<const std::uint8_t> file,
                                                                     std::size_t max_chunk_bytes);

}  // namespace ombrilane
