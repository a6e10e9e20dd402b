// Large settings files: reading and writing take memory in proportion to the
// file, and no file is written that the reader would refuse.
//
// This test program counts its heap: the memory a step takes is measured as
// the peak of the bytes allocated during it.

#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"
#include "settings_test_support.h"
#include "temp_folder.h"

namespace {

std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long now = heapInUse += static_cast<long long>(::malloc_usable_size(p));
  long long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  heapInUse -= static_cast<long long>(::malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace litho {
namespace {

using testing::ExpectUnableToWrite;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The most heap that `step` had in use at once beyond what was in use
// before it.
template <typename Step>
long long PeakHeapOf(Step step) {
  const long long before = heapInUse.load();
  heapPeak = before;
  step();
  return heapPeak.load() - before;
}

constexpr std::size_t kSixteenMegabytes = 16'000'000;

TEST(SettingsFileSizeTest, LargeFilesOpenAndCloseInMemoryInProportion) {
  // Each shape fills 16 MB: blank lines (once minutes and gigabytes), short
  // keys of the section itself, and one value of 16 MB.
  struct Shape {
    const char* name;
    std::string text;
  };
  std::string keys = "[Lithophane]\n";
  while (keys.size() < kSixteenMegabytes) keys += "k" + std::to_string(keys.size()) + "=1\n";
  std::string value = "[Lithophane]\nfeedrate=";
  value.resize(kSixteenMegabytes, '7');
  value += "\n";
  const Shape shapes[] = {
      {"blank lines", std::string(kSixteenMegabytes, '\n')},
      {"keys", keys},
      {"one long value", value},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempFolder dir;
    const std::string path = dir.File("Data.ini");
    WriteFile(path, shape.text);
    const auto size = static_cast<long long>(shape.text.size());

    StoredSettings read;
    const long long opening = PeakHeapOf([&] {
      IniFile ini(path);
      read = ReadStoredSettings(ini);
    });
    EXPECT_LE(opening, 2 * size + (1 << 20));  // the text, and a value as long

    StoredSettings changed = read;
    changed.fields[0] = "6";
    changed.units = 1;
    const long long closing = PeakHeapOf([&] {
      IniFile ini(path);
      WriteStoredSettings(ini, changed);
    });
    // The old text and the new one, and little else.
    EXPECT_LE(closing, 2 * size + (1 << 20));

    IniFile again(path);
    ASSERT_TRUE(again.Readable());
    EXPECT_EQ(ReadStoredSettings(again), changed);
    // Everything before the last line end is as it was.
    const std::size_t kept = shape.text.size() - 1;
    EXPECT_TRUE(ReadFile(path).compare(0, kept, shape.text, 0, kept) == 0);
  }
}

TEST(SettingsFileSizeTest, AWriteThatTheReaderWouldRefuseLeavesTheFile) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  // Readable at exactly the limit; the twelve keys would take it over.
  const std::string full = "[Lithophane]\n" + std::string(IniFile::kMaxFileSize - 13, '\n');
  ASSERT_EQ(full.size(), IniFile::kMaxFileSize);
  WriteFile(path, full);
  IniFile ini(path);
  ASSERT_TRUE(ini.Readable());
  StoredSettings s = ReadStoredSettings(ini);
  EXPECT_EQ(s, StoredSettings{});
  ExpectUnableToWrite(ini, path, s);  // a file over the limit
  EXPECT_EQ(std::filesystem::file_size(path), IniFile::kMaxFileSize);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Data.ini"});

  // A new value that fits exactly is written: the limit is the reader's.
  const std::string edge = "[S]\nk=";
  WriteFile(path, edge);
  IniFile fits(path);
  fits.WriteString("S", "k", std::string(IniFile::kMaxFileSize - edge.size(), 'v'));
  EXPECT_EQ(std::filesystem::file_size(path), IniFile::kMaxFileSize);
  EXPECT_TRUE(IniFile(path).Readable());
  const std::string oneTooMany(IniFile::kMaxFileSize - edge.size() + 1, 'v');
  EXPECT_THROW(fits.WriteString("S", "k", oneTooMany), IniWriteError);
  EXPECT_EQ(std::filesystem::file_size(path), IniFile::kMaxFileSize);
}

}  // namespace
}  // namespace litho
