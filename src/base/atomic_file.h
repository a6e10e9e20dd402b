#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace litho {

// Why writing a file failed, and at which step; `error` is the errno value.
struct AtomicFileError {
  enum class Step { Create, Write, Place } step;
  int error;
};

enum class Placement {
  KeepExisting,     // fail (Step::Place, EEXIST) when a file of that name exists
  ReplaceExisting,  // replace it in one step
};

// Writes `chunks` to a new temporary file in the folder of `fileName`,
// flushes it to disk and only then puts it in place under that name, so a
// crash or a full disk never leaves a half-written file there. The
// temporary file is removed on every way out. The file gets `mode`.
// Throws AtomicFileError.
void WriteFileAtomically(const std::string& fileName, const std::vector<std::string_view>& chunks,
                         Placement placement, mode_t mode);

// The permissions a new file gets: read and write for all, less the umask.
mode_t NewFileMode();

}  // namespace litho
