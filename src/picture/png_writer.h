#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/atomic_file.h"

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

// Encodes a 16-bit grey picture (rows from the top, `width` values each)
// as a PNG file's bytes, with no colour space: for numbers such as
// heights. Throws PictureWriteError.
std::string EncodeGrey16Png(int width, int height, const std::vector<uint16_t>& values);

// A PNG file to be written under `fileName` once its picture is ready. The
// file is made at once, in the folder of the name, as a temporary file
// (unnamed where the file system allows): a name that cannot be made is
// refused before any work, and nothing is seen under the name until the
// whole picture is on the disk.
//
// With Placement::KeepExisting (the rule for every file the programs make
// on their own) nothing that exists under the name, of whatever kind, is
// ever replaced: it is refused here, and a file that appears meanwhile
// makes Write fail. Placement::ReplaceExisting, for a save the user agreed
// to replace, renames the finished file over the old one in one step.
class GreyPngFile {
 public:
  // Throws PictureWriteError ("Cannot create file NAME: reason").
  explicit GreyPngFile(const std::string& fileName, Placement placement = Placement::KeepExisting);

  // Encodes the 8-bit grey picture (rows from the top, `width` bytes each),
  // writes it and puts it in place; once only. Throws PictureWriteError
  // ("Cannot write file NAME: reason", or "Cannot create file NAME: File
  // exists" when a file took the name meanwhile).
  void Write(int width, int height, const std::vector<uint8_t>& pixels);

  // The same for a 16-bit grey picture (EncodeGrey16Png).
  void Write16(int width, int height, const std::vector<uint16_t>& values);

  const std::string& FileName() const { return fileName_; }

 private:
  void WriteBytes(const std::string& bytes);
  std::string fileName_;
  std::optional<AtomicFileWriter> file_;
};

// GreyPngFile(fileName, placement).Write(width, height, pixels).
void WriteGreyPng(const std::string& fileName, int width, int height, const std::vector<uint8_t>& pixels,
                  Placement placement = Placement::KeepExisting);

}  // namespace litho
