#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace litho {

// Why writing a file failed, and at which step; `error` is the errno value.
struct AtomicFileError {
  enum class Step { Create, Own, Write, Place } step;
  int error;
};

// Who a file belongs to.
struct FileOwner {
  uid_t user;
  gid_t group;
};

enum class Placement {
  KeepExisting,     // fail (Step::Place, EEXIST) when a file of that name exists
  ReplaceExisting,  // replace it in one step
};

// Writes `chunks` to a new temporary file in the folder of `fileName`,
// flushes it to disk and only then puts it in place under that name, so a
// crash or a full disk never leaves a half-written file there. The
// temporary file is removed on every way out. The file gets `mode`, and
// with `owner` that owner and group: when the system does not allow giving
// them, nothing is written (Step::Own). Throws AtomicFileError.
void WriteFileAtomically(const std::string& fileName, const std::vector<std::string_view>& chunks,
                         Placement placement, mode_t mode, const FileOwner* owner = nullptr);

// The permissions a new file gets: read and write for all, less the umask.
mode_t NewFileMode();

}  // namespace litho
