#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace litho {

// A picture that could not be encoded or written.
class PictureWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes an 8-bit grey picture (rows from the top, `width` bytes each) as
// a PNG file's bytes through libpng, tagged as sRGB. Throws
// PictureWriteError when the library fails.
std::string EncodeGreyPng(int width, int height, const std::vector<uint8_t>& pixels);

// Writes the PNG as a new file under `fileName`, replacing a file of that
// name only once the new one is complete on the disk. Throws
// PictureWriteError ("Cannot write file NAME: reason").
void WriteGreyPng(const std::string& fileName, int width, int height, const std::vector<uint8_t>& pixels);

}  // namespace litho
