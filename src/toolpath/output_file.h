#pragma once

#include <string>

#include "toolpath/program_buffer.h"

namespace litho {

// Writes the program to a new file of that name, never over an existing
// one, and never leaving a half-written file: the program goes to a
// temporary file in the same folder, which is put into place under the
// name only when it is complete and no file of that name exists. Throws
// RunError: "Cannot create file <name>" when the file cannot be made or a
// file of that name appeared meanwhile; "Cannot write file <name>: <reason>"
// when writing fails (disk full, file size limit).
void SaveProgram(const ProgramBuffer& program, const std::string& fileName);

}  // namespace litho
