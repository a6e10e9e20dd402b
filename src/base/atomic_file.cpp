#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace litho {

namespace {

// Removes the temporary file on every way out unless it was put into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!placed) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  int fd = -1;
  bool placed = false;

 private:
  std::string path_;
};

[[noreturn]] void Fail(AtomicFileError::Step step, int error) { throw AtomicFileError{step, error}; }

// Puts the finished file in place without replacing one of that name.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without the no-replace rename: a hard link fails just the
  // same when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void WriteFileAtomically(const std::string& fileName, const std::vector<std::string_view>& chunks,
                         Placement placement, mode_t mode, const FileOwner* owner) {
  // A file size limit must show as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);

  if (fileName.empty() || fileName.back() == '/') Fail(AtomicFileError::Step::Create, EISDIR);
  const size_t slash = fileName.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  // The temporary name must stay within the longest name a folder allows.
  const std::string base = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)).substr(0, 200);
  std::string name = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) Fail(AtomicFileError::Step::Create, errno);
  TemporaryFile temp(name);
  temp.fd = fd;
  if (owner != nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(AtomicFileError::Step::Own, errno);
    if ((st.st_uid != owner->user || st.st_gid != owner->group) &&
        ::fchown(fd, owner->user, owner->group) != 0) {
      Fail(AtomicFileError::Step::Own, errno);
    }
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  ::fchmod(fd, mode);

  for (std::string_view chunk : chunks) {
    const char* p = chunk.data();
    size_t left = chunk.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(AtomicFileError::Step::Write, errno);
      if (n == 0) Fail(AtomicFileError::Step::Write, ENOSPC);
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (::fsync(fd) != 0 && errno != EINVAL) Fail(AtomicFileError::Step::Write, errno);
  temp.fd = -1;
  if (::close(fd) != 0) Fail(AtomicFileError::Step::Write, errno);

  const bool placed = placement == Placement::KeepExisting
                          ? PlaceWithoutReplacing(temp.Path(), fileName)
                          : ::rename(temp.Path().c_str(), fileName.c_str()) == 0;
  if (!placed) Fail(AtomicFileError::Step::Place, errno);
  temp.placed = true;

  // Make the new name itself durable; a failure here loses nothing that is
  // already written, so it is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace litho
