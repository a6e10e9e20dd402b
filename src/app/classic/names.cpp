#include "app/classic/names.h"

namespace litho::app {

namespace {

constexpr const char* kSeparators = "/\\:";

// Position of the extension's point, or npos when the name has no extension.
size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return std::string::npos;
  const size_t separator = name.find_last_of(kSeparators);
  if (separator != std::string::npos && dot < separator) return std::string::npos;
  return dot;
}

}  // namespace

std::string ExtractFilePath(const std::string& name) {
  const size_t separator = name.find_last_of(kSeparators);
  return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

std::string ExtractFileExt(const std::string& name) {
  const size_t dot = ExtensionStart(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& name, const std::string& extension) {
  const size_t dot = ExtensionStart(name);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

}  // namespace litho::app
