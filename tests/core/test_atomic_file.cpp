// Files written atomically: the named temporary files are recognisably the
// program's, and those that a killed writer left behind go with the next
// write into their folder, while everything else there stays.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <regex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "temp_folder.h"

using namespace litho;
using namespace litho::testing;

namespace {

// The id of a process that has ended (and been waited for).
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// The name an output would take is told taken before any work: a folder as
// such, any other kind of file (a dangling link too) as existing.
TEST(AtomicFile, ExistingNameErrorTellsWhatHoldsTheName) {
  TempFolder folder;
  WriteFileAtomically(folder.File("file"), {"x"}, Placement::KeepExisting, NewFileMode());
  ASSERT_EQ(::mkdir(folder.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("nowhere", folder.File("dangling").c_str()), 0);
  EXPECT_EQ(ExistingNameError(folder.File("free")), 0);
  EXPECT_EQ(ExistingNameError(""), 0);
  EXPECT_EQ(ExistingNameError(folder.File("file")), EEXIST);
  EXPECT_EQ(ExistingNameError(folder.File("dangling")), EEXIST);
  EXPECT_EQ(ExistingNameError(folder.File("folder")), EISDIR);
}

TEST(AtomicFile, ANamedTemporaryFileCarriesTheMarkAndTheWritersId) {
  TempFolder folder;
  AtomicFileWriter file(folder.File("out.nc"), Placement::KeepExisting, 0644, TemporaryKind::Named);
  file.Write("G0 X0\r\n");
  const std::vector<std::string> names = folder.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0],
                               std::regex("\\.out\\.nc\\.lithophane-tmp\\." + std::to_string(getpid()) + "\\.[A-Za-z0-9]{6}")))
      << names[0];
  file.Commit();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.nc"});
  EXPECT_EQ(ReadFile(folder.File("out.nc")), "G0 X0\r\n");
}

// What is left in a folder, and whether the next write there removes it.
TEST(AtomicFile, TheNextWriteRemovesOnlyStaleTemporaryFilesOfOurs) {
  TempFolder folder;
  const std::string dead = std::to_string(EndedProcess());
  const std::string mark = ".lithophane-tmp.";
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".out.nc" + mark + dead + ".a1B2c3", true},         // a killed writer's
      {".Data.ini" + mark + dead + ".zzzzzz", true},       // of another name in the folder
      {".out.nc" + mark + std::to_string(getpid()) + ".a1B2c3", false},  // a writer alive (this one)
      {".out.nc" + mark + "1.a1B2c3", false},              // process 1 is alive
      {".out.nc" + mark + dead + ".a1B2c", false},         // not our pattern: five characters
      {".out.nc" + mark + dead + ".a1B2c3.x", false},
      {".out.nc" + mark + "12x4.a1B2c3", false},
      {"out.nc" + mark + dead + ".a1B2c3", false},         // not hidden
      {".out.nc.a1B2c3", false},                           // no mark: not known to be ours
      {".locked" + mark + dead + ".a1B2c3", false},        // its lock is held: a writer elsewhere
      {".folder" + mark + dead + ".a1B2c3", false},        // not a file
      {".link" + mark + dead + ".a1B2c3", false},
  };
  for (const auto& c : cases) {
    if (c.name.rfind(".folder", 0) == 0) {
      ASSERT_EQ(mkdir(folder.File(c.name).c_str(), 0700), 0);
    } else if (c.name.rfind(".link", 0) == 0) {
      ASSERT_EQ(symlink("out.nc", folder.File(c.name).c_str()), 0);
    } else {
      WriteFile(folder.File(c.name), "part of a program");
    }
  }
  const int held = open(folder.File(".locked" + mark + dead + ".a1B2c3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The lock of another open file, as a writer in another process has it.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  WriteFileAtomically(folder.File("new.nc"), {"M30\r\n"}, Placement::KeepExisting, 0644);
  close(held);
  for (const auto& c : cases) {
    struct stat st {};
    EXPECT_EQ(lstat(folder.File(c.name).c_str(), &st) != 0, c.removed) << c.name;
  }
  EXPECT_EQ(ReadFile(folder.File("new.nc")), "M30\r\n");
}

// The whole story: a writer killed outright leaves its named file, which no
// signal handler could remove; the next writer into the folder removes it.
TEST(AtomicFile, AWriterKilledOutrightLeavesAFileTheNextWriterRemoves) {
  TempFolder folder;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    AtomicFileWriter file(folder.File("Data.ini"), Placement::ReplaceExisting, 0644, TemporaryKind::Named);
    file.Write(std::string(100000, 'x'));
    (void)!write(ready[1], "w", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // While its writer lives, another write into the folder leaves it alone.
  WriteFileAtomically(folder.File("a.nc"), {"a"}, Placement::KeepExisting, 0644);
  ASSERT_EQ(folder.Names().size(), 2u);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(folder.Names().size(), 2u) << "the killed writer's file";
  WriteFileAtomically(folder.File("Data.ini"), {"[Lithophane]\n"}, Placement::ReplaceExisting, 0644);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Data.ini", "a.nc"}));
}

}  // namespace
