#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "gcode/program_buffer.h"

namespace litho {

// The G-code file as the program streams into it. It is made as a new file
// under its name only by Save, never over an existing one and never half
// written: until then the bytes go to an unnamed temporary file in the same
// folder (a hidden named one where the file system has no unnamed files),
// which vanishes on every way out that does not reach Save. Throws RunError:
// "Cannot create file <name>" when the file cannot be made or a file of that
// name appeared meanwhile; "Cannot write file <name>: <reason>" when writing
// fails (disk full, file size limit).
class OutputFile : public ProgramSink {
 public:
  explicit OutputFile(const std::string& fileName, TemporaryKind kind = TemporaryKind::UnnamedWherePossible);

  // Called on the program's writer thread.
  void Write(std::string_view bytes) override;

  // Flushes the file to the disk and puts it in place under its name.
  void Save();

 private:
  [[noreturn]] void Fail(const AtomicFileError& e) const;

  std::string fileName_;
  std::optional<AtomicFileWriter> file_;
};

}  // namespace litho
