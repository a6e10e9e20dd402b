// The command-line generator ended from outside: signals while the program
// is built and while it is saved, a file size limit, a reader of its
// standard output that goes away. Whatever ends it, the folder holds either
// the whole file or nothing, never a temporary file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "cli_test_support.h"

using namespace litho::testing;

namespace {

// A 24-bit Windows bitmap of noise: nearly every pixel visit is a line.
std::string NoisyBitmap(int w, int h) {
  litho::PictureRaster noise;
  noise.width = w;
  noise.height = h;
  noise.pixels.resize(size_t(w) * h);
  uint32_t seed = 1;
  for (int y = h; y-- > 0;) {  // bottom row first, as the file stores them
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Blue, green and red from the high bytes.
      noise.pixels[size_t(y) * w + x] = litho::MakeColour(uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24));
    }
  }
  const Bytes bytes = Bitmap24(noise);
  return std::string(bytes.begin(), bytes.end());
}

// Ten passes over 1000 x 600 noisy pixels: a program of 88 MB, many blocks.
const std::vector<std::string> kLargeJob = {"--depth-of-cut=0.25"};
constexpr uint64_t kLargeProgramAtLeast = uint64_t(80) << 20;

class InterruptedCli : public CliTest {
 protected:
  InterruptedCli() : CliTest(NoisyBitmap(1000, 600)) {}

  // Starts the generator with its standard output on `stdoutFd`.
  pid_t Start(int stdoutFd, std::vector<std::string> options, const rlimit* fileLimit = nullptr) {
    options.push_back(picture);
    options.push_back(output);
    CliLaunch launch;
    launch.stdoutFd = stdoutFd;
    launch.fileSizeLimit = fileLimit;
    return StartGcodeCli(options, launch);
  }

  // The size of the file the child writes in the folder: 0 before it has one.
  uint64_t FileBeingWritten(pid_t pid) const {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      char target[4096];
      const ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (std::string(target).rfind(folder.Path().string() + "/", 0) != 0) continue;
      if (std::string(target).find("picture.bmp") != std::string::npos) continue;
      struct stat st {};
      if (stat(e.path().c_str(), &st) == 0) return uint64_t(st.st_size);
    }
    return 0;
  }

  std::vector<std::string> NamesBesideThePicture() const {
    std::vector<std::string> names;
    for (const std::string& n : folder.Names()) {
      if (n != "picture.bmp") names.push_back(n);
    }
    return names;
  }
};

// True while the process's main thread waits in a write to standard output.
bool WritingToStandardOutput(pid_t pid) {
  const std::string call = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  return call.rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0;
}

int DevNull() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

bool UnnamedFilesWorkIn(const std::string& file) {
  litho::AtomicFileWriter probe(file, litho::Placement::KeepExisting, 0600);
  return probe.Unnamed();
}

TEST_F(InterruptedCli, ASignalWhileTheProgramIsBuiltLeavesNothing) {
  std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
  if (UnnamedFilesWorkIn(output)) signals.push_back(SIGKILL);
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    const int out = DevNull();
    const pid_t pid = Start(out, kLargeJob);
    close(out);
    // Stop it once its first block is in the file, then make sure that the
    // build is still far from its end: the writer is never more than a few
    // blocks behind the build.
    int status = 0;
    while (FileBeingWritten(pid) == 0) {
      ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended before it wrote a block";
      usleep(500);
    }
    kill(pid, SIGSTOP);
    waitpid(pid, &status, WUNTRACED);
    EXPECT_LT(FileBeingWritten(pid), kLargeProgramAtLeast - (uint64_t(16) << 20)) << "no longer building";
    kill(pid, signal);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(NamesBesideThePicture().empty());
  }
}

TEST_F(InterruptedCli, ASignalWhileTheProgramIsSavedLeavesNothing) {
  std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
  if (UnnamedFilesWorkIn(output)) signals.push_back(SIGKILL);
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    // A one-page pipe filled so that the first two status lines still fit
    // and "Saving File" does not: the generator stops at that line with the
    // whole program built and most of it written, until the signal comes.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
    const std::string firstLines = "Checking max brightness values\nWriting toolpath\n";
    const std::string filler(4096 - firstLines.size() - 5, '.');
    ASSERT_EQ(write(fds[1], filler.data(), filler.size()), ssize_t(filler.size()));
    const pid_t pid = Start(fds[1], kLargeJob);
    close(fds[1]);
    // Wait until its main thread is held in writing the third line.
    int status = 0;
    while (!WritingToStandardOutput(pid)) {
      ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended while its standard output was full";
      usleep(1000);
    }
    EXPECT_GE(FileBeingWritten(pid), kLargeProgramAtLeast - (uint64_t(16) << 20)) << "the program is built";
    kill(pid, signal);
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(NamesBesideThePicture().empty());
  }
}

TEST_F(InterruptedCli, AFileSizeLimitPartWayLeavesNoFile) {
  const std::string errors = folder.Path().parent_path() / ("litho-errors-" + std::to_string(getpid()));
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const rlimit limit{uint64_t(20) << 20, uint64_t(20) << 20};
  CliLaunch launch;
  launch.stderrFd = err;
  launch.fileSizeLimit = &limit;
  const pid_t pid = StartGcodeCli({kLargeJob[0], picture, output}, launch);
  close(err);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string message = ReadFile(errors);
  unlink(errors.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "Cannot write file " + output + ": File too large\n");
  EXPECT_TRUE(NamesBesideThePicture().empty());
}

TEST_F(InterruptedCli, AClosedStandardOutputStillGivesTheFile) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);  // the reader has gone, as after "| head -0"
  WriteFile(picture, NoisyBitmap(40, 30));
  const pid_t pid = Start(fds[1], {});
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string program = ReadFile(output);
  EXPECT_EQ(program.substr(program.size() - 5), "M30\r\n");
  EXPECT_EQ(NamesBesideThePicture(), std::vector<std::string>{"out.nc"});
}

}  // namespace
