// Whose the settings file is, and what leads to it: writing keeps symbolic
// links, hard links, owner, group and permissions, and rewrites the file in
// place where a replacement cannot be made.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "temp_folder.h"

namespace litho {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Writes one key; 0 when written, 1 on IniWriteError, 2 on anything else.
int WriteKey(const std::string& path) {
  try {
    IniFile ini(path);
    ini.WriteString("S", "k", "new");
    return 0;
  } catch (const IniWriteError&) {
    return 1;
  } catch (...) {
    return 2;
  }
}

constexpr uid_t kNobody = 65534;
constexpr int kCannotSwitch = 77;

// Runs `action` as the unprivileged user "nobody" in a child process and
// gives its exit code; kCannotSwitch when the switch of user failed.
int AsNobody(const std::function<int()>& action) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(kCannotSwitch);
    }
    ::_exit(action());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SettingsFileOwnershipTest, SymbolicLinksStayAndLeadToTheFileWritten) {
  TempFolder dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string target = dir.File("real/settings.ini");
  const std::string link = dir.File("Data.ini");
  const std::string hop = dir.File("hop.ini");
  struct Case {
    const char* name;
    std::string linkText;  // what Data.ini points to
    bool targetExists;
  };
  const Case cases[] = {
      {"relative link", "real/settings.ini", true},
      {"absolute link", target, true},
      {"link to a link", "hop.ini", true},
      {"link to no file yet", "real/settings.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(link);
    std::filesystem::remove(hop);
    std::filesystem::remove(target);
    if (c.targetExists) WriteFile(target, "; mine\n[S]\nk=old\n");
    ASSERT_EQ(::symlink("real/settings.ini", hop.c_str()), 0);
    ASSERT_EQ(::symlink(c.linkText.c_str(), link.c_str()), 0);

    ASSERT_EQ(WriteKey(link), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.linkText);
    EXPECT_EQ(ReadFile(target), c.targetExists ? "; mine\n[S]\nk=new\n" : "[S]\nk=new\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Data.ini", "hop.ini", "real"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("real")),
                            std::filesystem::directory_iterator()), 1);  // no temporary file
  }

  // A loop of links is no file to write.
  std::filesystem::remove(link);
  ASSERT_EQ(::symlink("Data.ini", link.c_str()), 0);
  EXPECT_EQ(WriteKey(link), 1);
}

TEST(SettingsFileOwnershipTest, HardLinksStayTogether) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  const std::string other = dir.File("also.ini");
  WriteFile(path, "[S]\nk=a much longer old value\n");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  const ino_t inode = Stat(path).st_ino;

  ASSERT_EQ(WriteKey(path), 0);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");  // cut to the new length
  EXPECT_EQ(ReadFile(other), "[S]\nk=new\n");
  EXPECT_EQ(Stat(path).st_ino, inode);
  EXPECT_EQ(Stat(path).st_nlink, 2u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Data.ini", "also.ini"}));
}

TEST(SettingsFileOwnershipTest, AReplacementKeepsOwnerGroupAndPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[S]\nk=old\n");
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  const ino_t inode = Stat(path).st_ino;

  ASSERT_EQ(WriteKey(path), 0);
  const struct stat st = Stat(path);
  EXPECT_NE(st.st_ino, inode);  // replaced in one step
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");
}

// The cases that need a user without privileges: as root the test switches
// to "nobody" in a child process; otherwise it is that user already.
class UnprivilegedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::geteuid() == 0;
    // The child must reach the scratch folder.
    if (root_) ::chmod(dir.File("").c_str(), 0755);
  }

  // Gives a path to the user that will write, with the mode.
  void Own(const std::string& path, mode_t mode) {
    if (root_) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  int WriteUnprivileged(const std::string& path) {
    if (!root_) return WriteKey(path);
    return AsNobody([&] { return WriteKey(path); });
  }

  bool root_ = false;
  TempFolder dir;
};

TEST_F(UnprivilegedWriteTest, AWritableFileInAReadOnlyFolderIsRewrittenInPlace) {
  const std::string folder = dir.File("locked");
  const std::string path = folder + "/Data.ini";
  std::filesystem::create_directory(folder);
  WriteFile(path, "[S]\nk=old\n");
  Own(path, 0640);
  Own(folder, 0555);
  const ino_t inode = Stat(path).st_ino;

  const int result = WriteUnprivileged(path);
  if (result == kCannotSwitch) GTEST_SKIP() << "cannot switch to the user nobody";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");
  EXPECT_EQ(Stat(path).st_ino, inode);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
  EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "Data.ini");

  // A file that is not writable either still fails, and stays as it was.
  Own(path, 0440);
  EXPECT_EQ(WriteUnprivileged(path), 1);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");
}

TEST_F(UnprivilegedWriteTest, AnotherUsersWritableFileKeepsItsOwner) {
  if (!root_) GTEST_SKIP() << "needs root to set up a file of another user";
  const std::string folder = dir.File("shared");
  const std::string path = folder + "/Data.ini";
  std::filesystem::create_directory(folder);
  WriteFile(path, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // root's, writable by all
  Own(folder, 0755);                          // the writer's folder
  const ino_t inode = Stat(path).st_ino;

  const int result = WriteUnprivileged(path);
  if (result == kCannotSwitch) GTEST_SKIP() << "cannot switch to the user nobody";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");
  EXPECT_EQ(Stat(path).st_uid, 0u);  // a replacement would have been nobody's
  EXPECT_EQ(Stat(path).st_ino, inode);
  EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "Data.ini");
}

}  // namespace
}  // namespace litho
