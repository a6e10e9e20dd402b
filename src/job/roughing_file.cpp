#include "job/roughing_file.h"

#include <filesystem>

namespace litho {

std::string RoughingFileName(const std::string& outputFileName) {
  if (outputFileName.empty()) return {};
  const std::filesystem::path path(outputFileName);
  // A name that ends in a slash has no file name: the suffix still goes on
  // its end, so that it never names the output itself.
  if (!path.has_filename()) return outputFileName + "-roughing";
  std::filesystem::path name = path.stem();
  name += "-roughing";
  name += path.extension();
  return (path.parent_path() / name).string();
}

}  // namespace litho
