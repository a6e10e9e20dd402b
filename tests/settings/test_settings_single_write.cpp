// Closing the window stores its twelve settings with one write of the file:
// one temporary file, one rename, and on failure nothing of the new values.

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"
#include "settings_test_support.h"
#include "temp_folder.h"

namespace litho {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The settings in millimetres that a previous close left.
constexpr const char* kMillimetreFile = testing::kFirstStartSettingsFile;

// The same job switched to inches: the texts as long as before, the units
// "-1" one byte longer than "0", so that only the last key makes the file grow.
StoredSettings InchSettings() {
  StoredSettings s;
  s.fields = {"0.1", "31.5", "0", "0", "0", "1", "3.94", "0.1", "0.1"};
  s.units = -1;
  return s;
}

// What the folder saw happen while `action` ran.
struct FolderEvents {
  int created = 0;        // names created
  int renamedInto = 0;    // renames onto "Data.ini"
  int writesClosed = 0;   // files closed after writing
};

template <typename Action>
FolderEvents WatchFolder(const std::string& folder, Action action) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  action();
  FolderEvents seen;
  alignas(struct inotify_event) char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (event->mask & IN_CREATE) ++seen.created;
      if ((event->mask & IN_MOVED_TO) && name == "Data.ini") ++seen.renamedInto;
      if (event->mask & IN_CLOSE_WRITE) ++seen.writesClosed;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  ::close(fd);
  return seen;
}

TEST(SettingsSingleWriteTest, TheTwelveKeysTakeOneTemporaryFileAndOneRename) {
  for (const char* before : {"", kMillimetreFile}) {
    SCOPED_TRACE(before);
    TempFolder dir;
    const std::string path = dir.File("Data.ini");
    if (*before != '\0') WriteFile(path, before);
    const FolderEvents seen = WatchFolder(dir.File(""), [&] {
      IniFile ini(path);
      WriteStoredSettings(ini, InchSettings());
    });
    EXPECT_EQ(seen.created, 1);
    EXPECT_EQ(seen.writesClosed, 1);
    EXPECT_EQ(seen.renamedInto, 1);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Data.ini"});
    IniFile again(path);
    EXPECT_EQ(ReadStoredSettings(again), InchSettings());
  }
}

// A write that fails after the first eleven keys could have been stored
// (the file may not grow, and only "Units" makes it grow) leaves the old
// millimetre file whole: never inch numbers under "Units=0".
TEST(SettingsSingleWriteTest, AFailedWriteLeavesEveryOldValue) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, kMillimetreFile);

  // The size limit applies to the whole process, so the write runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t size = std::strlen(kMillimetreFile);
    const struct rlimit limit {size, size};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    IniFile ini(path);
    try {
      WriteStoredSettings(ini, InchSettings());
    } catch (const IniWriteError& e) {
      ::_exit(std::string(e.what()) == "Unable to write to " + path ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another message, 3: no limit";
  EXPECT_EQ(ReadFile(path), kMillimetreFile);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Data.ini"});
}

TEST(SettingsSingleWriteTest, UpdateEqualsWritingTheKeysOneByOne) {
  // Existing keys in both parts of a twice-opened section, a last line
  // without line end, a key given twice and names in other letter cases.
  const std::string before =
      "\xEF\xBB\xBF; kept\r\n"
      "[S]\r\n"
      "a=1\r\n"
      "\r\n"
      "[T]\r\n"
      "x=9\r\n"
      "[s]\r\n"
      "B= 2";
  const std::vector<IniFile::Entry> entries = {
      {"b", "two"}, {"c", "three"}, {"A", "one"}, {"d", ""}, {"C", "3"}};
  for (const std::string& section : {std::string("S"), std::string("New")}) {
    SCOPED_TRACE(section);
    TempFolder dir;
    const std::string oneByOne = dir.File("one.ini");
    const std::string together = dir.File("together.ini");
    WriteFile(oneByOne, before);
    WriteFile(together, before);
    IniFile single(oneByOne);
    for (const IniFile::Entry& e : entries) {
      single.WriteString(section, std::string(e.key), std::string(e.value));
    }
    IniFile batch(together);
    batch.Update(section, entries);
    EXPECT_EQ(ReadFile(together), ReadFile(oneByOne));
    EXPECT_EQ(IniFile(together).ReadString(section, "c", ""), "3");
  }
}

TEST(SettingsSingleWriteTest, UpdateChecksEveryNameBeforeWriting) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, kMillimetreFile);
  IniFile ini(path);
  EXPECT_THROW(ini.Update("Lithophane", {{"toolD", "9"}, {"bad=key", "1"}}), std::invalid_argument);
  EXPECT_EQ(ReadFile(path), kMillimetreFile);
  ini.Update("Lithophane", {});  // nothing to write
  EXPECT_EQ(ReadFile(path), kMillimetreFile);
}

}  // namespace
}  // namespace litho
