#include "base/memory_limit.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace litho {

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A limit file's number; 0 for "max", a missing file or anything else.
uint64_t ReadLimit(const std::string& path) {
  const std::string text = ReadText(path);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The smallest limit in `folder` + `group` and in every folder above it, up
// to `folder` itself: a group's limit binds every group inside it.
uint64_t SmallestLimitUpward(const std::string& folder, std::string group, const std::string& file) {
  uint64_t smallest = 0;
  for (;;) {
    while (!group.empty() && group.back() == '/') group.pop_back();
    const uint64_t limit = ReadLimit(folder + group + "/" + file);
    if (limit > 0 && (smallest == 0 || limit < smallest)) smallest = limit;
    if (group.empty()) return smallest;
    group.erase(group.find_last_of('/') == std::string::npos ? 0 : group.find_last_of('/'));
  }
}

}  // namespace

uint64_t ControlGroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  uint64_t smallest = 0;
  std::istringstream lines(procSelfCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (group.empty() || group[0] != '/') continue;
    uint64_t limit = 0;
    if (id == "0" && controllers.empty()) {
      limit = SmallestLimitUpward(cgroupRoot, group, "memory.max");
    } else {
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ',')) {
        if (name == "memory") limit = SmallestLimitUpward(cgroupRoot + "/memory", group, "memory.limit_in_bytes");
      }
    }
    if (limit > 0 && (smallest == 0 || limit < smallest)) smallest = limit;
  }
  return smallest;
}

uint64_t MemoryCeiling() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  uint64_t ceiling = (pages > 0 && pageSize > 0) ? uint64_t(pages) * uint64_t(pageSize) : uint64_t(4) << 30;
  const uint64_t group = ControlGroupMemoryLimit(ReadText("/proc/self/cgroup"), "/sys/fs/cgroup");
  if (group > 0) ceiling = std::min(ceiling, group);
  return ceiling;
}

}  // namespace litho
