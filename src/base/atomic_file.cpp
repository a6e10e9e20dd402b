#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace litho {

namespace {

[[noreturn]] void Fail(AtomicFileError::Step step, int error) { throw AtomicFileError{step, error}; }

// The named temporary files being written, for the signal handler: a slot is
// free (0), being filled (1) or names a file to remove (2). Only lock-free
// atomics and unlink are used from the handler.
struct CleanupSlot {
  std::atomic<int> state{0};
  char path[4096];
};
CleanupSlot g_cleanup[8];
static_assert(std::atomic<int>::is_always_lock_free);

int RegisterForCleanup(const std::string& path) {
  if (path.size() >= sizeof g_cleanup[0].path) return -1;
  for (int i = 0; i < int(std::size(g_cleanup)); ++i) {
    int expected = 0;
    if (g_cleanup[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_cleanup[i].path, path.c_str(), path.size() + 1);
      g_cleanup[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_cleanup[slot].state.store(0);
}

extern "C" void RemoveTemporariesAndDie(int signal) {
  for (CleanupSlot& slot : g_cleanup) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  // End the program as the signal would have: its default action, raised
  // again once this handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds back the clean-up signals while a named file is created and
// registered, so that no signal falls between the two.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Puts a finished named file in place without replacing one of that name.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without the no-replace rename: a hard link fails just the
  // same when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// A named temporary file is called ".<name>.lithophane-tmp.<pid>.<six random
// characters>", and its writer holds an exclusive flock on it until it is
// placed or removed.
constexpr std::string_view kTemporaryMark = ".lithophane-tmp.";

bool IsTemporaryChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The process id in a name of our temporary pattern; 0 when the name is not
// one.
pid_t TemporaryFileOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || rest.size() - dot - 1 != 6) return 0;
  long long pid = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (char c : rest.substr(dot + 1)) {
    if (!IsTemporaryChar(c)) return 0;
  }
  return pid > 0 ? pid_t(pid) : 0;
}

// Removes the named temporary files that runs ended by SIGKILL, a crash or a
// power cut left in `folder`. One is ours, and stale, when all of these hold:
// its name has our pattern (TemporaryFileOwner), it is a regular file of
// this user, the process named in it is not alive here (kill gives ESRCH),
// and no one holds its lock (a writer in another process namespace or on
// another machine sharing the folder still does). Anything else is left
// alone; failures are passed over.
void RemoveStaleTemporaryFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryFileOwner(entry->d_name);
    if (owner == 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat named {};
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != user) {
      continue;
    }
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Long files: writeback is started every kWritebackStep bytes, and what lies
// more than kWritebackWindow bytes behind the end is waited for and dropped
// from the page cache.
constexpr uint64_t kWritebackStep = uint64_t(8) << 20;
constexpr uint64_t kWritebackWindow = uint64_t(64) << 20;

}  // namespace

int ExistingNameError(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || ::lstat(fileName.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void RemoveTemporaryFilesOnSignals() {
  for (int s : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;  // ignored, or someone else's
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(s, &action, nullptr);
  }
}

AtomicFileWriter::AtomicFileWriter(const std::string& fileName, Placement placement, mode_t mode,
                                   TemporaryKind kind, const FileOwner* owner)
    : fileName_(fileName), placement_(placement) {
  // A file size limit must show as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);

  if (fileName.empty() || fileName.back() == '/') Fail(AtomicFileError::Step::Create, EISDIR);
  const size_t slash = fileName.find_last_of('/');
  folder_ = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  RemoveStaleTemporaryFiles(folder_);

  // An unnamed file is linked in place through /proc at the end, which
  // never replaces a file; a replacement needs a named file and a rename.
  if (kind == TemporaryKind::UnnamedWherePossible && placement == Placement::KeepExisting &&
      ::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    unnamed_ = fd_ >= 0;
  }
  if (!unnamed_) {
    // The temporary name must stay within the longest name a folder allows.
    const std::string base = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)).substr(0, 200);
    tempPath_ = (slash == std::string::npos ? std::string() : folder_) + "." + base + std::string(kTemporaryMark) +
                std::to_string(::getpid()) + ".XXXXXX";
    const CleanupSignalsBlocked blocked;
    fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(AtomicFileError::Step::Create, errno);
    registration_ = RegisterForCleanup(tempPath_);
    // The lock tells a later writer that this file is not stale. It lives
    // with the open file, which the duplicate keeps open until the file is
    // placed or removed.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  }
  if (owner != nullptr) {
    // The destructor does not run for a constructor that throws.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 ||
        ((st.st_uid != owner->user || st.st_gid != owner->group) &&
         ::fchown(fd_, owner->user, owner->group) != 0)) {
      const int error = errno;
      Discard();
      Fail(AtomicFileError::Step::Own, error);
    }
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  ::fchmod(fd_, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_) Discard();
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  Unregister(registration_);
  registration_ = -1;
  ReleaseLock();
}

void AtomicFileWriter::ReleaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void AtomicFileWriter::Write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(AtomicFileError::Step::Write, errno);
    if (n == 0) Fail(AtomicFileError::Step::Write, ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  // Advice only: where the file system does not take it, nothing changes,
  // and a failing disk still shows at the flush in Commit.
  if (written_ - startedTo_ >= kWritebackStep) {
    ::sync_file_range(fd_, off64_t(startedTo_), off64_t(written_ - startedTo_), SYNC_FILE_RANGE_WRITE);
    startedTo_ = written_;
  }
  while (startedTo_ - flushedTo_ > kWritebackWindow) {
    ::sync_file_range(fd_, off64_t(flushedTo_), off64_t(kWritebackStep),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd_, off_t(flushedTo_), off_t(kWritebackStep), POSIX_FADV_DONTNEED);
    flushedTo_ += kWritebackStep;
  }
}

void AtomicFileWriter::Commit() {
  if (::fsync(fd_) != 0 && errno != EINVAL) Fail(AtomicFileError::Step::Write, errno);
  if (!unnamed_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(AtomicFileError::Step::Write, errno);
  }
  Place();
  committed_ = true;
  Unregister(registration_);
  registration_ = -1;
  ReleaseLock();
  if (fd_ >= 0) ::close(fd_);  // the unnamed file, already on the disk and in place
  fd_ = -1;

  // Make the new name itself durable; a failure here loses nothing that is
  // already written, so it is not reported.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void AtomicFileWriter::Place() {
  if (unnamed_) {
    // linkat never replaces: a name that appeared meanwhile gives EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fileName_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    const int error = errno;
    if (error == ENOENT && ::linkat(fd_, "", AT_FDCWD, fileName_.c_str(), AT_EMPTY_PATH) == 0) return;
    Fail(AtomicFileError::Step::Place, error);
  }
  const bool placed = placement_ == Placement::KeepExisting ? PlaceWithoutReplacing(tempPath_, fileName_)
                                                            : ::rename(tempPath_.c_str(), fileName_.c_str()) == 0;
  if (!placed) Fail(AtomicFileError::Step::Place, errno);
}

void WriteFileAtomically(const std::string& fileName, const std::vector<std::string_view>& chunks,
                         Placement placement, mode_t mode, const FileOwner* owner) {
  AtomicFileWriter file(fileName, placement, mode, TemporaryKind::UnnamedWherePossible, owner);
  for (std::string_view chunk : chunks) file.Write(chunk);
  file.Commit();
}

}  // namespace litho
