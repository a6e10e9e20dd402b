#include "toolpath/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "toolpath/generation_run.h"

namespace litho {

namespace {

// Removes the temporary file on every way out unless it was put into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  int fd_ = -1;
  bool kept_ = false;

 private:
  std::string path_;
};

mode_t CreationMode() {
  // Files get the usual permissions: read and write for all, less the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

[[noreturn]] void CannotCreate(const std::string& fileName) {
  throw RunError("Cannot create file " + fileName);
}

[[noreturn]] void CannotWrite(const std::string& fileName, int error) {
  throw RunError("Cannot write file " + fileName + ": " + std::strerror(error));
}

// Puts the finished temporary file in place; false when a file of that name
// exists or the name cannot be made.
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

void SaveProgram(const ProgramBuffer& program, const std::string& fileName) {
  // A file size limit must show as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);

  if (fileName.empty() || fileName.back() == '/') CannotCreate(fileName);
  const size_t slash = fileName.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  // The temporary name must stay within the longest name a folder allows.
  const std::string base = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)).substr(0, 200);
  std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) CannotCreate(fileName);
  TemporaryFile temp(name.data());
  temp.fd_ = fd;
  ::fchmod(fd, CreationMode());

  for (std::string_view block : program.Blocks()) {
    const char* p = block.data();
    size_t left = block.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        CannotWrite(fileName, errno);
      }
      if (n == 0) CannotWrite(fileName, ENOSPC);
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) CannotWrite(fileName, errno);
  temp.fd_ = -1;
  if (::close(fd) != 0) CannotWrite(fileName, errno);

  if (!PlaceWithoutReplacing(temp.Path(), fileName)) CannotCreate(fileName);
  temp.kept_ = true;
}

}  // namespace litho
