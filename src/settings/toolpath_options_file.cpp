#include "settings/toolpath_options_file.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace litho {

std::string StoredWord(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void WriteStoredEntries(IniFile& file, const std::string& section, const std::vector<StoredEntry>& entries) {
  std::vector<std::string> keys;
  for (const StoredEntry& e : entries) keys.emplace_back(e.key);
  const std::vector<std::optional<std::string>> present = file.ReadStrings(section, keys);
  std::set<int> used;  // the groups to write
  for (size_t i = 0; i < entries.size(); ++i) {
    if (present[i] || entries[i].text != entries[i].unset) used.insert(entries[i].group);
  }
  // One write of the file: it holds every key or, when it cannot be
  // written, none of them.
  std::vector<IniFile::Entry> written;
  for (const StoredEntry& e : entries) {
    if (e.group == 0 || used.count(e.group)) written.push_back({e.key, e.text});
  }
  file.Update(section, written);
}

}  // namespace litho
