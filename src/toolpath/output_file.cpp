#include "toolpath/output_file.h"

#include <cstring>

#include "base/atomic_file.h"
#include "base/errors.h"

namespace litho {

void SaveProgram(const ProgramBuffer& program, const std::string& fileName) {
  try {
    WriteFileAtomically(fileName, program.Blocks(), Placement::KeepExisting, NewFileMode());
  } catch (const AtomicFileError& e) {
    if (e.step == AtomicFileError::Step::Write) {
      throw RunError("Cannot write file " + fileName + ": " + std::strerror(e.error));
    }
    throw RunError("Cannot create file " + fileName);
  }
}

}  // namespace litho
