#pragma once

// Phone cameras store a photo as the sensor saw it and record, in the EXIF
// Orientation tag (0x0112), how it is to be turned for viewing. These read
// that tag and turn a picture upright.

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_raster.h"

namespace litho {

// The EXIF orientations, as the tag numbers them: where the stored picture's
// first row and first column go when it is shown upright.
//   1 as stored            2 mirrored left-right     3 turned half round
//   4 mirrored top-bottom  5 mirrored on the diagonal from the top left
//   6 turned a quarter clockwise   7 mirrored on the other diagonal
//   8 turned a quarter anticlockwise
inline constexpr int kUprightOrientation = 1;

// The orientation that a JPEG held in memory records: the Orientation entry of
// IFD0 in the first "Exif" APP1 segment before the scan. 1 when there is no
// such tag, and when the segment, the TIFF header, the directory or the entry
// is damaged or out of range: every offset is checked against the data.
int JpegExifOrientation(const uint8_t* data, size_t size);

// The orientation a picture file records: read from the start of the file
// when it is a JPEG (by its content, whatever its name); 1 for other kinds of
// file and for a file that cannot be read.
int PictureFileOrientation(const std::string& fileName);

// The picture turned upright from `orientation` (1 to 8; any other value
// leaves it as it is). Orientations 5 to 8 swap width and height, and take
// a second picture's memory while they turn: std::bad_alloc, with the
// picture as it was, when there is not that much.
void TurnUpright(PictureRaster& picture, int orientation);

}  // namespace litho
