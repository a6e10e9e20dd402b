#include "gcode/output_file.h"

#include <cstring>

#include "base/errors.h"

namespace litho {

OutputFile::OutputFile(const std::string& fileName, TemporaryKind kind) : fileName_(fileName) {
  try {
    file_.emplace(fileName, Placement::KeepExisting, NewFileMode(), kind);
  } catch (const AtomicFileError& e) {
    Fail(e);
  }
}

void OutputFile::Write(std::string_view bytes) {
  try {
    file_->Write(bytes);
  } catch (const AtomicFileError& e) {
    Fail(e);
  }
}

void OutputFile::Save() {
  try {
    file_->Commit();
  } catch (const AtomicFileError& e) {
    Fail(e);
  }
}

void OutputFile::Fail(const AtomicFileError& e) const {
  if (e.step == AtomicFileError::Step::Write) {
    throw RunError("Cannot write file " + fileName_ + ": " + std::strerror(e.error));
  }
  throw RunError("Cannot create file " + fileName_);
}

}  // namespace litho
