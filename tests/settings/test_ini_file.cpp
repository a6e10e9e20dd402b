#include "settings/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace litho {
namespace {

using litho::testing::ReadFile;
using litho::testing::TempFolder;
using litho::testing::WriteFile;

TEST(IniFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Lithophane", "toolD", "3.0"), "3.0");
  EXPECT_TRUE(ini.ReadBool("Lithophane", "Width", true));
  EXPECT_EQ(ini.ReadInteger("Lithophane", "Units", 0), 0);
  std::string why;
  EXPECT_FALSE(ini.Readable(&why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniFileTest, ReadsValuesExactlyAndNamesWithoutCase) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path,
            "; comment = not a key\n"
            "  [ lithophane ]  trailing\n"
            "  TOOLD\t = 3.0\n"
            "empty=\n"
            "quoted=\"a b\"  \n"
            "eq=a=b\n"
            "dup=first\n"
            "dup=second\n"
            "[Other]\n"
            "feedrate=999\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Lithophane", "toolD", "x"), " 3.0");
  EXPECT_EQ(ini.ReadString("LITHOPHANE", "Empty", "x"), "");  // present but empty
  EXPECT_EQ(ini.ReadString("Lithophane", "quoted", "x"), "\"a b\"  ");
  EXPECT_EQ(ini.ReadString("Lithophane", "eq", "x"), "a=b");
  EXPECT_EQ(ini.ReadString("Lithophane", "dup", "x"), "first");
  EXPECT_EQ(ini.ReadString("Lithophane", "feedrate", "800"), "800");  // other section
  EXPECT_EQ(ini.ReadString("Lithophane", "; comment", "x"), "x");
  EXPECT_EQ(ini.ReadString("Nothing", "toolD", "x"), "x");
  EXPECT_EQ(ini.ReadString("Other", "feedrate", "x"), "999");
}

TEST(IniFileTest, ReadsCrLfFilesAndSkipsByteOrderMark) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "\xEF\xBB\xBF[Lithophane]\r\ntoolD=3.0\r\nSize= 100 \r\nUnits=1\r");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Lithophane", "toolD", "x"), "3.0");
  EXPECT_EQ(ini.ReadString("Lithophane", "Size", "x"), " 100 ");
  EXPECT_EQ(ini.ReadInteger("Lithophane", "Units", 0), 1);
}

TEST(IniFileTest, WholeNumbers) {
  struct Case {
    const char* text;
    bool whole;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"1", true, 1},         {" -5\t", true, -5},
      {"+7", true, 7},          {"007", true, 7},       {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"", false, 0},           {" ", false, 0},        {"-", false, 0},
      {"1.0", false, 0},        {"0x10", false, 0},     {"1 2", false, 0},
      {"12abc", false, 0},      {"true", false, 0},     {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int value = 12345;
    EXPECT_EQ(ParseWholeNumber(c.text, value), c.whole) << "'" << c.text << "'";
    if (c.whole) {
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
  }
}

TEST(IniFileTest, BoolAndIntegerFallBackOnNonNumbers) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[S]\nzero=0\ntwo=2\nword=yes\nhalf=1.5\n");
  IniFile ini(path);
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
  EXPECT_FALSE(ini.ReadBool("S", "word", false));
  EXPECT_EQ(ini.ReadInteger("S", "half", -3), -3);
  EXPECT_EQ(ini.ReadInteger("S", "two", -3), 2);
}

TEST(IniFileTest, WritesNewFileAndRoundTripsAnyLine) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  const std::vector<std::string> values = {"", "  3.0 ", "\"quoted\"", "a=b;c", "abc",
                                           "[x]", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"};
  {
    IniFile ini(path);
    for (std::size_t i = 0; i < values.size(); ++i) {
      ini.WriteString("Lithophane", "k" + std::to_string(i), values[i]);
    }
    ini.WriteBool("Lithophane", "b", false);
    ini.WriteInteger("Lithophane", "n", -1);
  }
  IniFile again(path);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(again.ReadString("Lithophane", "k" + std::to_string(i), "default"), values[i]);
  }
  EXPECT_EQ(again.ReadString("Lithophane", "b", ""), "0");
  EXPECT_EQ(again.ReadInteger("Lithophane", "n", 0), -1);
  EXPECT_EQ(ReadFile(path).substr(0, 16), "[Lithophane]\nk0=");
}

TEST(IniFileTest, LineBreaksCannotAddKeys) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  IniFile ini(path);
  ini.WriteString("S", "a", "one\nb=injected");
  ini.WriteString("S", "c", "two\r\nthree");
  EXPECT_EQ(ReadFile(path), "[S]\na=one\nc=two\n");
  EXPECT_THROW(ini.WriteString("S", "x=y", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S]", "x", "1"), std::invalid_argument);
}

TEST(IniFileTest, KeepsEverythingElseAndAddsKeysAtSectionEnd) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  const std::string before =
      "; made by hand\r\n"
      "[First]\r\n"
      "x = 1\r\n"
      "\r\n"
      "[lithophane]\r\n"
      "  toolD = 6\r\n"
      "Other=kept\r\n"
      "\r\n"
      "; about Last\r\n"
      "[Last]\r\n"
      "y=2";  // no line end
  WriteFile(path, before);
  IniFile ini(path);
  ini.WriteString("Lithophane", "toolD", "3.0");
  ini.WriteString("Lithophane", "feedrate", "800");
  ini.WriteString("Last", "z", "3");
  ini.WriteString("New", "k", "v");
  EXPECT_EQ(ReadFile(path),
            "; made by hand\r\n"
            "[First]\r\n"
            "x = 1\r\n"
            "\r\n"
            "[lithophane]\r\n"
            "  toolD =3.0\r\n"
            "Other=kept\r\n"
            "feedrate=800\r\n"
            "\r\n"
            "; about Last\r\n"
            "[Last]\r\n"
            "y=2\r\n"
            "z=3\r\n"
            "\r\n"
            "[New]\r\n"
            "k=v\r\n");
}

TEST(IniFileTest, AddsAfterALastLineWithoutFullLineEnd) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  for (const char* before : {"[A]\nx=1\n\r", "[A]\nx=1\r", "[A]\nx=1"}) {
    WriteFile(path, before);
    {
      IniFile ini(path);
      ini.WriteString("A", "y", "2");
      ini.WriteString("S", "k", "v");
    }
    IniFile again(path);
    EXPECT_EQ(again.ReadString("A", "x", ""), "1") << ReadFile(path);
    EXPECT_EQ(again.ReadString("A", "y", ""), "2") << ReadFile(path);
    EXPECT_EQ(again.ReadString("S", "k", ""), "v") << ReadFile(path);
  }
}

TEST(IniFileTest, ReplacesAtomicallyAndKeepsPermissions) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[S]\nk=old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const ino_t oldInode = st.st_ino;

  IniFile ini(path);
  ini.WriteString("S", "k", "new");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, oldInode);  // a new file renamed into place
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path), "[S]\nk=new\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Data.ini"});  // no temporary left
}

TEST(IniFileTest, WritesThroughSymbolicLink) {
  TempFolder dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("Data.ini");
  WriteFile(target, "[S]\nk=old\n");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  IniFile ini(link);
  ini.WriteString("S", "k", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[S]\nk=new\n");
}

TEST(IniFileTest, UnwritableFileRaisesWithThePath) {
  TempFolder dir;
  std::vector<std::string> paths = {
      dir.File("no such folder/Data.ini"),  // folder missing
      dir.File("folder"),                   // the path is a folder
  };
  std::filesystem::create_directory(paths[1]);
  if (::geteuid() != 0) {
    // A read-only folder stops only users other than root.
    const std::string readOnly = dir.File("read-only");
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    paths.push_back(readOnly + "/Data.ini");
  }
  for (const std::string& path : paths) {
    IniFile ini(path);
    try {
      ini.WriteString("Lithophane", "toolD", "3.0");
      ADD_FAILURE() << "wrote " << path;
    } catch (const IniWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
  }
  std::vector<std::string> folders = {"folder"};
  if (::geteuid() != 0) {
    folders.push_back("read-only");
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("read-only"))) << "a temporary file was left";
  }
  EXPECT_EQ(dir.Names(), folders) << "a temporary file was left";
}

TEST(IniFileTest, UnreadableFileIsNeitherReadNorReplaced) {
  TempFolder dir;
  const std::string big = dir.File("big.ini");
  {
    std::ofstream out(big, std::ios::binary);
    out << "[S]\nk=v\n";
    out.seekp(static_cast<std::streamoff>(IniFile::kMaxFileSize));
    out << "x";
  }
  IniFile ini(big);
  EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
  std::string why;
  EXPECT_FALSE(ini.Readable(&why));
  EXPECT_EQ(why, "File too large");
  EXPECT_THROW(ini.WriteString("S", "k", "new"), IniWriteError);
  EXPECT_EQ(std::filesystem::file_size(big), IniFile::kMaxFileSize + 1);

  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  IniFile pipe(fifo);  // must not block waiting for a writer
  EXPECT_EQ(pipe.ReadString("S", "k", "default"), "default");
  EXPECT_FALSE(pipe.Readable(&why));
}

}  // namespace
}  // namespace litho
