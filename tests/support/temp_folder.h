#pragma once

// Scratch folders and whole-file reading and writing for every test program.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace litho::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes (files made read-only by a test included).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of a name inside the folder (which need not exist).
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Creates or replaces a file; a failure fails the test.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes a file into a folder kept for the whole test program (removed when
// it ends), making the folders of `relativeName`; returns its path.
std::string WriteTempFile(const std::string& relativeName, const std::vector<uint8_t>& bytes);

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace litho::testing
