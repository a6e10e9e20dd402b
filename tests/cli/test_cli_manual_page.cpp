// The manual page and --help list the same options: each option --help
// shows has its entry in the page's OPTIONS section, and the section names
// no option that --help leaves out; both are the options of the table of
// settings, and the page's OPTIONS section is the one the table makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_test_support.h"
#include "job/setting_table.h"

using namespace litho::testing;

namespace {

using Names = std::set<std::string>;

// The options of the usage text: the lines that start with "  --name".
Names HelpOptions(const std::string& help) {
  Names names;
  const std::regex option(R"(^  --([a-z0-9][a-z0-9-]*))");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, option)) names.insert(m[1]);
  }
  return names;
}

// Every option the page's OPTIONS section names (\-\-name, its dashes
// escaped as roff writes them).
Names ManualOptions(const std::string& page) {
  const size_t start = page.find("\n.SH OPTIONS\n");
  EXPECT_NE(start, std::string::npos) << "the manual page has no OPTIONS section";
  if (start == std::string::npos) return {};
  const size_t end = page.find("\n.SH ", start + 1);
  std::string section = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
  section = std::regex_replace(section, std::regex(R"(\\-)"), "-");
  Names names;
  const std::regex option(R"(--([a-z0-9][a-z0-9-]*))");
  for (std::sregex_iterator i(section.begin(), section.end(), option), e; i != e; ++i) names.insert((*i)[1]);
  return names;
}

std::string Listed(const Names& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "--" : ", --") + n;
  return text;
}

Names Missing(const Names& from, const Names& in) {
  Names missing;
  for (const std::string& n : from) {
    if (!in.count(n)) missing.insert(n);
  }
  return missing;
}

TEST(CliManualPage, ListsTheOptionsThatHelpLists) {
  TempFolder folder;
  const CliResult help = RunGcodeCli(folder, {"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  const Names helpOptions = HelpOptions(help.out);
  const Names manualOptions = ManualOptions(ReadFile(std::string(LITHO_TEST_SOURCE_DIR) + "/../man/lithophane-gcode.1"));
  // The reading of each text found something: a change of layout must not
  // make the comparison empty.
  EXPECT_GE(helpOptions.size(), 20u) << "options read from --help: " << Listed(helpOptions);
  EXPECT_TRUE(helpOptions.count("tool-diameter") && helpOptions.count("version")) << Listed(helpOptions);
  EXPECT_TRUE(manualOptions.count("tool-diameter") && manualOptions.count("version")) << Listed(manualOptions);

  const Names notInManual = Missing(helpOptions, manualOptions);
  const Names notInHelp = Missing(manualOptions, helpOptions);
  EXPECT_TRUE(notInManual.empty()) << "--help lists options that man/lithophane-gcode.1 lacks: " << Listed(notInManual);
  EXPECT_TRUE(notInHelp.empty()) << "man/lithophane-gcode.1 lists options that --help lacks: " << Listed(notInHelp);

  Names tableOptions;
  for (const litho::SettingDef* def : litho::CommandLineOptions()) {
    tableOptions.insert(def->option);
    if (def->negation) tableOptions.insert(def->negation);
  }
  EXPECT_EQ(helpOptions, tableOptions) << "--help: " << Listed(helpOptions) << "\ntable: " << Listed(tableOptions);
  EXPECT_EQ(manualOptions, tableOptions);
}

// The page's OPTIONS section is the table's, byte for byte. When the table
// changes, the page to check in is written beside the test's run.
TEST(CliManualPage, OptionsSectionIsTheTables) {
  const std::string path = std::string(LITHO_TEST_SOURCE_DIR) + "/../man/lithophane-gcode.1";
  const std::string page = ReadFile(path);
  const size_t start = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(start, std::string::npos);
  const size_t end = page.find("\n.SH ", start + 1);
  ASSERT_NE(end, std::string::npos);
  const std::string section = page.substr(start + 1, end - start);
  const std::string expected = litho::ManualOptionsSection();
  if (section == expected) return;
  size_t line = 1, at = 0;
  while (at < section.size() && at < expected.size() && section[at] == expected[at]) line += section[at++] == '\n';
  const std::string updated = page.substr(0, start + 1) + expected + page.substr(end + 1);
  WriteFile("lithophane-gcode.1", updated);
  ADD_FAILURE() << "the OPTIONS section of man/lithophane-gcode.1 is not the table's (src/job/setting_table.cpp) from "
                   "its line "
                << line << "; the page with the table's section is written to lithophane-gcode.1 in "
                << std::filesystem::current_path().string();
}

}  // namespace
