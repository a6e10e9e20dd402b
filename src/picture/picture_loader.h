#pragma once

#include <stdexcept>
#include <string>

#include "picture/picture_raster.h"

namespace litho {

// Any failure to load a picture: missing or unreadable file, corrupt or
// truncated content, a size beyond the limits below.
class PictureLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits checked before anything large is allocated.
inline constexpr long long kMaxPicturePixels = 1LL << 28;
inline constexpr int kMaxPictureSide = 65535;

// Which decoder a file name selects: by its extension, lower-cased.
enum class PictureKind { None, Bitmap, Jpeg, Gif, Metafile, Png };

// The extension is the name from its last "." on, when that "." comes after
// the last "/" (and, for names typed the Windows way, "\" and ":").
PictureKind PictureKindForName(const std::string& fileName);

// Loads the picture into 24-bit colour. Returns false when the extension names
// no known kind (nothing is loaded, `out` is untouched). Throws
// PictureLoadError on every failure of a known kind. A picture whose file
// ended early or held damaged data is still loaded (a JPEG cut short or
// damaged, a PNG with palette indices beyond its palette: other damage is
// refused); `warnings`, when given, says so.
bool LoadPicture(const std::string& fileName, PictureRaster& out, PictureDataWarnings* warnings = nullptr);

}  // namespace litho
