// The program streamed into its file while it is built: the same bytes as
// the program built whole in memory, whatever the block size; nothing left
// in the folder when writing fails or a signal ends the program; the memory
// check against the limits the system really has.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/memory_limit.h"
#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_writer.h"
#include "toolpath/generation_run.h"
#include "gcode/output_file.h"
#include "gcode/program_buffer.h"
#include "toolpath/raster.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using namespace litho::testing;

namespace {

// Many brightness levels in short runs, so nearly every visit is a line.
PictureRaster NoisyPicture(int width, int height, uint32_t seed = 7) {
  PictureRaster p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t& c : p.pixels) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed gives the same picture in every run,
    // and the two programs a test compares come from identical pixels.
    seed = seed * 1664525u + 1013904223u;
    const uint8_t v = uint8_t(seed >> 24);
    // About one pixel in five becomes 0. The others take their channels from different bits of the
    // seed, so the colour changes from pixel to pixel instead of forming long runs.
    c = (seed >> 8) % 5 == 0 ? 0 : MakeColour(v, uint8_t(v / 2), uint8_t(seed >> 16));
  }
  return p;
}

// The program as it was built before streaming: whole, in memory.
std::string InMemoryProgram(const JobSettings& job, const PictureRaster& picture) {
  BrightnessRaster brightness;
  const int maxBrightness = SurveyBrightness(picture, brightness);
  const ToolpathParameters params = DeriveParameters(job, picture.width, picture.height, maxBrightness);
  ProgramBuffer buffer;
  GCodeWriter writer(buffer);
  ProgramParts lines(writer);
  // Header, passes and closing append to the one writer in the order they are called, so this
  // order is the order of the text. The survey has to come first because the parameters depend on
  // the maximum brightness it returns.
  lines.Header(job, params);
  // A front of its own keeps whatever the passes report here out of the fixture's front, whose
  // statuses the tests check.
  RecordingFront front;
  WriteRasterPasses(brightness, params, job.allowRapidTraverse, writer, front);
  lines.Closing(params);
  return BufferText(buffer);
}

// Counts complete CRLF pairs, stepping two characters past each: "a\r\nb\r\n" gives 2, and a last
// line without its CRLF is not counted.
size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

using StreamedOutputTest = RunTest;

struct StreamCase {
  const char* what;
  int width, height;
  const char* depthOfCut;
  size_t feedrateTextLength;  // a long field text makes header lines longer than a block
  size_t blockBytes;          // 0: the program's own block size
};

TEST_F(StreamedOutputTest, StreamedFileIsTheInMemoryProgramByteForByte) {
  const StreamCase cases[] = {
      {"smallest blocks, every line near a block's end", 60, 40, "1", 0, 512},
      {"header lines longer than a block", 30, 20, "2.5", 5000, 1024},
      {"many megabytes in the program's own blocks", 700, 500, "1", 0, 0},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    job.depthOfCut = c.depthOfCut;
    // With a length of 5000 the text has 5003 characters; with blocks of 1024 bytes, a line
    // holding it crosses at least four block ends.
    job.feedrate = "800" + std::string(c.feedrateTextLength, '0');
    const PictureRaster picture = NoisyPicture(c.width, c.height);
    const std::string expected = InMemoryProgram(job, picture);
    const size_t block = c.blockBytes ? c.blockBytes : ProgramBuffer::kBlockBytes;
    // A program that fitted in a block or two would make the comparison below prove little; with
    // blocks of 512 bytes it has to exceed 1536 bytes.
    ASSERT_GT(expected.size(), 3 * block) << "the program must pass through every block more than once";

    RunOptions options;
    options.blockBytes = c.blockBytes;
    // The fixture's front outlives each round, so without a new one the statuses of earlier cases
    // would still be in the list compared below.
    front = RecordingFront();
    const int64_t lines = GenerateToolpath(job, picture, front, options);
    const std::string written = ReadFile(job.gcodeFileName);
    // Compared as a plain truth value so that a mismatch prints two sizes, not megabytes of
    // program text.
    EXPECT_TRUE(written == expected) << "sizes " << written.size() << " and " << expected.size();
    EXPECT_EQ(static_cast<size_t>(lines), CountLines(expected));
    EXPECT_EQ(front.statuses, (std::vector<std::string>{"Checking max brightness values", "Writing toolpath",
                                                        "Saving File", "Clearing Memory", FinishedText(lines)}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.nc"});
    // Each case starts from an empty folder and cannot pass by reading the previous case's file.
    std::filesystem::remove(job.gcodeFileName);
  }
}

TEST_F(StreamedOutputTest, APictureHandedOverGivesTheSameFileAndIsGivenBack) {
  job.depthOfCut = "1";
  // Large enough that whole pages of the picture are given back as it is read.
  PictureRaster picture = NoisyPicture(600, 450, 99);
  // Has to be built before the run, which empties the picture it is handed.
  const std::string expected = InMemoryProgram(job, picture);
  RunOptions options;
  options.blockBytes = 1 << 16;
  GenerateToolpath(job, std::move(picture), front, options);
  EXPECT_TRUE(ReadFile(job.gcodeFileName) == expected);
  EXPECT_TRUE(picture.pixels.empty());  // NOLINT: the run leaves the handed-over picture empty
  EXPECT_EQ(picture.width, 0);
}

TEST_F(StreamedOutputTest, AProgramLargerThanTheMemoryLimitIsWritten) {
  // The program no longer has to fit in memory: only the picture, its
  // brightness and the blocks do.
  job.depthOfCut = "0.25";
  const PictureRaster picture = NoisyPicture(50, 50);
  RunOptions options;
  options.blockBytes = 4096;
  // The 2500 pixels take 10,000 bytes, well under this limit of 65,536, while the program has to
  // exceed four times the limit, 262,144 bytes.
  options.memoryLimit = 64 * 1024;
  const int64_t lines = GenerateToolpath(job, picture, front, options);
  EXPECT_GT(ReadFile(job.gcodeFileName).size(), 4 * options.memoryLimit);
  EXPECT_EQ(front.statuses.back(), FinishedText(lines));
}

// Runs `body` in a child process; returns what it wrote to the pipe and how
// it ended.
struct ChildResult {
  std::string said;
  int status = 0;
};
// The body's changes to limits and signal handling end with the child. A failed expectation in the
// child would not reach the parent's test result, so the body returns text for the parent to
// check.
template <typename Body>
ChildResult InChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string said = body();
    (void)!write(fds[1], said.data(), said.size());
    // Leaves without running destructors or exit handlers, so the child does not tear down the
    // fixture it shares with the parent.
    _exit(0);
  }
  // While the parent holds its own copy of the write end, the read loop would never see the end of
  // the pipe.
  close(fds[1]);
  ChildResult r;
  char buffer[512];
  // Reading comes before waiting: a child blocked on a full pipe could not end. Texts longer than
  // 512 bytes are gathered over several reads.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) r.said.append(buffer, size_t(n));
  close(fds[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

TEST_F(StreamedOutputTest, AWriteFailingPartWayLeavesNoFileAndNoTemporaryFile) {
  // A file size limit far below the program's size: the write fails with
  // blocks already on the disk, for each kind of temporary file.
  const PictureRaster picture = NoisyPicture(200, 100);
  job.depthOfCut = "1";
  const std::string expected = "Cannot write file " + job.gcodeFileName + ": File too large";
  for (const TemporaryKind kind : {TemporaryKind::UnnamedWherePossible, TemporaryKind::Named}) {
    const ChildResult r = InChild([&] {
      // Sixteen blocks of 4096 bytes fit below the limit. It also lowers the hard limit, which an
      // ordinary process cannot raise again, hence the child process.
      rlimit small{64 * 1024, 64 * 1024};
      // Writing beyond this limit raises SIGXFSZ, which by default kills the process; the expected
      // message can only arrive if that signal does not end the child.
      setrlimit(RLIMIT_FSIZE, &small);
      try {
        if (kind == TemporaryKind::UnnamedWherePossible) {
          RunOptions options;
          options.blockBytes = 4096;
          GenerateToolpath(job, picture, front, options);
        } else {
          OutputFile file(job.gcodeFileName, kind);
          ProgramBuffer program(file, 4096);
          // Each line has 27 characters before its ending, so 20,000 of them come to at least
          // 540,000 bytes, over eight times the limit.
          for (int i = 0; i < 20000; ++i) program.AppendLine("G1 X1.0000 Y2.0000 Z-0.5000");
          program.Finish();
          file.Save();
        }
      } catch (const RunError& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    });
    // A child killed by a signal says nothing, so a crash fails here as surely as "no error" does.
    EXPECT_EQ(r.said, expected);
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST_F(StreamedOutputTest, UnnamedTemporaryFileLeavesNothingInTheFolderUntilPlaced) {
  AtomicFileWriter file(job.gcodeFileName, Placement::KeepExisting, 0644);
  if (!file.Unnamed()) GTEST_SKIP() << "this file system has no unnamed files";
  file.Write("G1 X1\r\n");
  EXPECT_TRUE(folder.Names().empty());
  file.Commit();
  EXPECT_EQ(ReadFile(job.gcodeFileName), "G1 X1\r\n");
}

// There is no skip here: whichever kind of temporary file the system allows, the existing file has
// to survive.
TEST_F(StreamedOutputTest, UnnamedFileNeverReplacesAFileThatAppeared) {
  AtomicFileWriter file(job.gcodeFileName, Placement::KeepExisting, 0644);
  file.Write("new");
  // The file appears after the writer was opened, so only the check made while placing can notice
  // it.
  WriteFile(job.gcodeFileName, "keep me");
  try {
    file.Commit();
    FAIL() << "replaced";
  } catch (const AtomicFileError& e) {
    EXPECT_EQ(e.step, AtomicFileError::Step::Place);
    EXPECT_EQ(e.error, EEXIST);
  }
  EXPECT_EQ(ReadFile(job.gcodeFileName), "keep me");
  // The writer is still in scope, so no temporary file may be visible even before its destructor
  // runs.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.nc"});
}

TEST_F(StreamedOutputTest, SignalsRemoveANamedTemporaryFileAndEndTheProgram) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ::signal(signal, SIG_DFL);
      // Signals found ignored stay ignored, so the default action is restored first; otherwise a
      // SIGHUP ignored by the parent, as under nohup, would leave the child waiting forever.
      RemoveTemporaryFilesOnSignals();
      AtomicFileWriter file(job.gcodeFileName, Placement::KeepExisting, 0644, TemporaryKind::Named);
      file.Write(std::string(100000, 'x'));
      (void)!write(ready[1], "w", 1);
      // The child never leaves this loop by itself, so the writer's destructor cannot be what
      // removes the file.
      for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    // Waits until the handlers are installed and the file is written; a signal sent earlier could
    // end the child before there was anything to remove. If the child dies first, the read returns
    // 0 and the test stops.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(folder.Names().size(), 1u) << "the named temporary file";
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child has to die of the signal itself, not exit with a code, so that whoever started it
    // sees the true cause.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST_F(StreamedOutputTest, SignalsTheProgramIgnoresStayIgnored) {
  const ChildResult r = InChild([] {
    ::signal(SIGHUP, SIG_IGN);
    RemoveTemporaryFilesOnSignals();
    // A handler that had replaced the ignored setting would end the child here, and the parent
    // would read an empty text.
    raise(SIGHUP);
    return std::string("alive");
  });
  EXPECT_EQ(r.said, "alive");
}

// ------------------------------------------------------------ memory limits

TEST(MemoryLimit, ControlGroupLimitsAreReadAtEveryLevel) {
  TempFolder root;
  auto put = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root.File(path)).parent_path());
    WriteFile(root.File(path), text);
  };
  put("jobs/box/memory.max", "max\n");
  put("jobs/memory.max", "314572800\n");
  put("tight/memory.max", "1048576\n");
  put("memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n");
  put("memory/docker/memory.limit_in_bytes", "536870912\n");
  put("memory/memory.limit_in_bytes", "9223372036854771712\n");
  struct Case {
    const char* what;
    const char* procSelfCgroup;
    uint64_t limit;
  };
  // The smallest value from the group's folder up to the root counts: /jobs/box says max, so
  // 314572800 from /jobs applies; with both hierarchies, 1048576 beats 536870912. A result of 0
  // means that no limit was found.
  const Case cases[] = {
      {"unified: the group above sets it", "0::/jobs/box\n", 314572800},
      {"unified: no limit anywhere", "0::/free\n", 0},
      {"version 1 memory hierarchy", "5:cpu:/x\n4:memory:/docker/abc\n", 536870912},
      {"version 1, the group's folder not there (the container's root)", "4:memory:/elsewhere/abc\n",
       9223372036854771712u},
      {"both hierarchies: the smaller", "4:memory:/docker/abc\n0::/tight\n", 1048576},
      {"memory among other controllers", "7:cpuacct,memory:/docker\n", 536870912},
      {"nothing readable", "garbage\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlGroupMemoryLimit(c.procSelfCgroup, root.Path().string()), c.limit) << c.what;
  }
}

TEST(MemoryLimit, TheCeilingIsNeverAboveThePhysicalMemory) {
  // Both factors are widened before multiplying, so the product is formed in 64 bits.
  const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  EXPECT_GT(MemoryCeiling(), 0u);
  EXPECT_LE(MemoryCeiling(), physical);
}

}  // namespace
