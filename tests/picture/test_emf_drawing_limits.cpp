// The process that draws a metafile: bounded by processor time and by the
// number of records, so that a hostile file fails after seconds of work
// whatever size it declares while a large legitimate one loads; and gone
// with the process that started it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "picture/emf_decoder.h"
#include "picture/picture_loader.h"
#include "pictures.h"
#include "temp_folder.h"

namespace litho::emftest {
namespace {

using namespace litho::testing;

std::string ErrorOf(const Bytes& b) {
  try {
    DecodeEmf(b.data(), b.size());
  } catch (const PictureLoadError& e) {
    return e.what();
  }
  return "(decoded)";
}

TEST(MetafileDrawing, AHostileDrawingFailsWithinItsProcessorTime) {
  const Bytes hostile = HostileEllipses();
  ASSERT_LT(hostile.size(), 200'000u);
  const double before = ChildrenProcessorSeconds();
  const std::string error = ErrorOf(hostile);
  const double used = ChildrenProcessorSeconds() - before;
  EXPECT_NE(error.find("takes too long"), std::string::npos) << error;
  // The drawing process's own time: the limit, not the declared size, ends it
  // (the signal at the soft limit, or the kill one second later at the hard
  // limit, counted to the kernel's tick).
  EXPECT_LE(used, kMetafileDrawingSeconds + 1.5);
}

TEST(MetafileDrawing, TenThousandLabelsLoad) {
  const Bytes labels = ManyLabels();
  EXPECT_GT(labels.size(), 1'300'000u);
  const PictureRaster p = DecodeEmf(labels.data(), labels.size());
  ASSERT_EQ(p.width, 1000);
  ASSERT_EQ(p.height, 700);
  const auto inked = std::count_if(p.pixels.begin(), p.pixels.end(), [](uint32_t c) { return c != testing::colours::kWhite; });
  EXPECT_GT(inked, 10'000) << "the labels are drawn";
}

TEST(MetafileDrawing, TooManyRecordsAreRefusedBeforeDrawing) {
  // SetBkMode records: nothing to draw, but each one a record.
  constexpr uint32_t kEmrSetBkMode = 18;
  EmfBuilder emf;
  for (uint32_t i = 0; i <= kMaxMetafileRecords; ++i) emf.Record(kEmrSetBkMode, {1});
  const double before = ChildrenProcessorSeconds();
  EXPECT_NE(ErrorOf(emf.Build()).find("too many records"), std::string::npos);
  EXPECT_EQ(ChildrenProcessorSeconds(), before) << "no drawing process was started";
  // Unknown records are not handed to the drawing, so they do not count.
  EmfBuilder unknown;
  for (uint32_t i = 0; i <= kMaxMetafileRecords; ++i) unknown.Record(200, {});
  EXPECT_EQ(ErrorOf(unknown.Build()), "(decoded)");
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = 0;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Clock ticks of processor time that a process has used, from /proc.
long ProcessorTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 13; ++i) fields >> field;  // state to cmajflt
  fields >> user >> system;
  return user + system;
}

// What the watcher below saw.
enum WatchResult { kKilledWithTheLoader = 0, kNoDrawingProcess = 1, kOutlivedTheLoader = 2, kDiedOtherwise = 3 };

// Runs in a process of its own that adopts orphaned descendants: starts a
// loader process on `fileName`, waits until the loader's drawing process is
// at work, kills the loader with SIGKILL and waits a bounded time for the
// drawing process to end, which it adopts. Returns a WatchResult.
int WatchTheDrawingOutliveItsLoader(const std::string& fileName) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return kDiedOtherwise;
  const pid_t loader = fork();
  if (loader == 0) {
    PictureRaster out;
    try {
      LoadPicture(fileName, out);
    } catch (...) {
    }
    _exit(0);
  }
  pid_t drawing = 0;
  for (int i = 0; i < 3000; ++i) {  // up to a minute on a busy machine
    if (drawing == 0) {
      const std::vector<pid_t> children = ChildrenOf(loader);
      if (!children.empty()) drawing = children[0];
    }
    if (drawing != 0 && ProcessorTicks(drawing) >= sysconf(_SC_CLK_TCK) / 5) break;
    usleep(20'000);
  }
  kill(loader, SIGKILL);
  waitpid(loader, nullptr, 0);  // the drawing process is adopted now
  if (drawing == 0) return kNoDrawingProcess;
  for (int i = 0; i < 500; ++i) {  // 5 s, well within what its time limit would allow
    int status = 0;
    if (waitpid(drawing, &status, WNOHANG) == drawing) {
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? kKilledWithTheLoader : kDiedOtherwise;
    }
    usleep(10'000);
  }
  kill(drawing, SIGKILL);
  waitpid(drawing, nullptr, 0);
  return kOutlivedTheLoader;
}

TEST(MetafileDrawing, TheDrawingDiesWithTheProcessThatLoads) {
  const std::string fileName = WriteTempFile("hostile.emf", HostileEllipses());
  const pid_t watcher = fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) _exit(WatchTheDrawingOutliveItsLoader(fileName));
  int status = 0;
  ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kKilledWithTheLoader)
      << "1: no drawing process started, 2: it outlived the loader, 3: it ended some other way";
}

}  // namespace
}  // namespace litho::emftest
