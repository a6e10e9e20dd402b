#pragma once

#include <sys/types.h>

#include <cstdint>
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

// How the file is held while it is written.
enum class TemporaryKind {
  // Unnamed (O_TMPFILE) where the file system allows it and the file is not
  // to replace another: nothing of it can be left behind, whatever ends the
  // program. Elsewhere a hidden named file, as below.
  UnnamedWherePossible,
  // A hidden named file in the same folder, removed on every way out (also
  // on SIGINT, SIGTERM and SIGHUP once RemoveTemporaryFilesOnSignals ran).
  // Its name is ".<name>.lithophane-tmp.<pid>.<six random characters>" and
  // its writer holds a lock on it: one that SIGKILL or a crash left behind
  // is removed by the next writer into that folder.
  Named,
};

// A new file written piece by piece and put in place under its name only
// when it is complete and on the disk: a crash, a signal or a full disk
// never leaves a half-written file under that name. Until Commit the file
// lives in the folder of `fileName` as a temporary file, which the
// destructor discards. With `owner` the file gets that owner and group:
// when the system does not allow giving them, nothing is written
// (Step::Own). Making a writer first removes the stale named temporary
// files of earlier writers in that folder (see TemporaryKind::Named).
// Every call throws AtomicFileError.
class AtomicFileWriter {
 public:
  AtomicFileWriter(const std::string& fileName, Placement placement, mode_t mode,
                   TemporaryKind kind = TemporaryKind::UnnamedWherePossible, const FileOwner* owner = nullptr);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends the bytes. Long files are handed to the disk as they grow, and
  // the parts already on the disk leave the page cache, so the memory the
  // system holds for the file stays small and the final flush is short.
  void Write(std::string_view bytes);

  // Flushes the file to the disk and puts it in place under its name.
  void Commit();

  // True when the temporary file has no name (O_TMPFILE).
  bool Unnamed() const { return unnamed_; }
  uint64_t BytesWritten() const { return written_; }

 private:
  void Place();
  void Discard();
  void ReleaseLock();

  std::string fileName_;
  std::string folder_;
  std::string tempPath_;  // empty for an unnamed file
  Placement placement_;
  int fd_ = -1;
  int registration_ = -1;  // slot of the named file in the signal clean-up list
  int lockFd_ = -1;        // holds the named file's lock
  bool unnamed_ = false;
  bool committed_ = false;
  uint64_t written_ = 0;
  uint64_t flushedTo_ = 0;  // bytes handed to the disk and dropped from the page cache
  uint64_t startedTo_ = 0;  // bytes whose writeback has been started
};

// Writes `chunks` as one new file under `fileName` through AtomicFileWriter.
// Throws AtomicFileError.
void WriteFileAtomically(const std::string& fileName, const std::vector<std::string_view>& chunks,
                         Placement placement, mode_t mode, const FileOwner* owner = nullptr);

// The permissions a new file gets: read and write for all, less the umask.
mode_t NewFileMode();

// Why a new file cannot take `fileName`, told before anything is computed
// for it: EISDIR for a folder, EEXIST for anything else under that name (a
// link, even a dangling one, included); 0 when the name is free or empty.
int ExistingNameError(const std::string& fileName);

// From now on SIGINT, SIGTERM and SIGHUP first remove the named temporary
// files being written, then end the program as the signal would have. A
// signal that the program ignores stays ignored. Safe to call more than once.
void RemoveTemporaryFilesOnSignals();

}  // namespace litho
