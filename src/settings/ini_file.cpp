#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/atomic_file.h"

namespace litho {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

enum class LineKind { kBlank, kComment, kHeader, kKey, kOther };

struct Parsed {
  LineKind kind = LineKind::kOther;
  std::string_view name;  // the section name (header) or the key (key line)
};

// `text` is a line without its line end (and without a byte order mark).
Parsed ParseLine(std::string_view text) {
  Parsed p;
  std::string_view t = Trim(text);
  if (t.empty()) {
    p.kind = LineKind::kBlank;
  } else if (t.front() == ';' || t.front() == '#') {
    p.kind = LineKind::kComment;
  } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
    p.kind = LineKind::kHeader;
    p.name = Trim(t.substr(1, t.find(']') - 1));
  } else if (std::size_t eq = text.find('='); eq != std::string_view::npos) {
    p.kind = LineKind::kKey;
    p.name = Trim(text.substr(0, eq));
  }
  return p;
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

bool ParseWholeNumber(const std::string& text, int& value) {
  std::string_view t = Trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  long long magnitude = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  long long v = negative ? -magnitude : magnitude;
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::Load() {
  if (loaded_) return;
  loaded_ = true;
  readable_ = false;
  exists_ = false;
  lines_.clear();

  // Non-blocking, so that a FIFO at the path cannot hang the program.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    exists_ = !(err == ENOENT || err == ENOTDIR);
    loadError_ = ErrnoText(err);
    return;
  }
  exists_ = true;
  struct stat st {};
  std::string data;
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    loadError_ = ErrnoText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    loadError_ = ErrnoText(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    loadError_ = "Not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
    loadError_ = "File too large";
  } else {
    ok = true;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        loadError_ = ErrnoText(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      if (data.size() > kMaxFileSize) {  // the file grew while being read
        loadError_ = "File too large";
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  if (!ok) return;

  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t nl = data.find('\n', start);
    Line line;
    if (nl == std::string::npos) {
      line.text = data.substr(start);
      start = data.size();
    } else {
      line.text = data.substr(start, nl - start);
      line.ending = "\n";
      start = nl + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.ending.insert(0, "\r");
    }
    lines_.push_back(std::move(line));
  }
  readable_ = true;
}

bool IniFile::Readable(std::string* why) {
  Load();
  if (!readable_ && why != nullptr) *why = loadError_;
  return readable_;
}

namespace {

// A line's text as parsed: the first line without a byte order mark.
std::string_view Content(const std::string& text, std::size_t index) {
  std::string_view t = text;
  if (index == 0 && t.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    t.remove_prefix(kByteOrderMark.size());
  }
  return t;
}

}  // namespace

std::optional<std::size_t> IniFile::FindKey(const std::string& section,
                                            const std::string& key) const {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Parsed p = ParseLine(Content(lines_[i].text, i));
    if (p.kind == LineKind::kHeader) {
      inSection = SameName(p.name, section);
    } else if (inSection && p.kind == LineKind::kKey && SameName(p.name, key)) {
      return i;
    }
  }
  return std::nullopt;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) {
  Load();
  std::optional<std::size_t> i = FindKey(section, key);
  if (!i) return defaultValue;
  const std::string& text = lines_[*i].text;
  return text.substr(text.find('=') + 1);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) {
  Load();
  std::optional<std::size_t> i = FindKey(section, key);
  if (!i) return defaultValue;
  const std::string& text = lines_[*i].text;
  int value = 0;
  return ParseWholeNumber(text.substr(text.find('=') + 1), value) ? value : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
  Load();
  std::optional<std::size_t> i = FindKey(section, key);
  if (!i) return defaultValue;
  const std::string& text = lines_[*i].text;
  int value = 0;
  return ParseWholeNumber(text.substr(text.find('=') + 1), value) ? value != 0 : defaultValue;
}

// Gives a line that is to be followed by another a full line end: the last
// line of a file may have none, or only a CR.
void IniFile::EndLine(Line& line, const std::string& newline) {
  if (line.ending.empty() || line.ending.back() != '\n') line.ending = newline;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  if (section.find_first_of("]\r\n") != std::string::npos || Trim(section) != section) {
    throw std::invalid_argument("Invalid section name: " + section);
  }
  if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || Trim(key) != key ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    throw std::invalid_argument("Invalid key name: " + key);
  }
  Load();
  // Replacing a file whose text could not be read would lose that text.
  if (exists_ && !readable_) throw IniWriteError(path_);

  const std::string stored = value.substr(0, value.find_first_of("\r\n"));
  const std::string newline =
      (!lines_.empty() && lines_.front().ending == "\r\n") ? "\r\n" : "\n";

  std::vector<Line> lines = lines_;
  if (std::optional<std::size_t> i = FindKey(section, key)) {
    std::string& text = lines[*i].text;
    text.erase(text.find('=') + 1);
    text += stored;
  } else {
    // The section's first header and the last line of it that holds
    // something other than blanks or comments.
    std::optional<std::size_t> header;
    std::size_t last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Parsed p = ParseLine(Content(lines[i].text, i));
      if (p.kind == LineKind::kHeader) {
        if (header) break;
        if (SameName(p.name, section)) header = last = i;
      } else if (header && p.kind != LineKind::kBlank && p.kind != LineKind::kComment) {
        last = i;
      }
    }
    Line keyLine{key + "=" + stored, newline};
    if (header) {
      EndLine(lines[last], newline);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(keyLine));
    } else {
      if (!lines.empty()) {
        EndLine(lines.back(), newline);
        if (!Trim(Content(lines.back().text, lines.size() - 1)).empty()) {
          lines.push_back(Line{"", newline});
        }
      }
      lines.push_back(Line{"[" + section + "]", newline});
      lines.push_back(std::move(keyLine));
    }
  }
  Store(lines);
  lines_ = std::move(lines);
  exists_ = readable_ = true;
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::Store(const std::vector<Line>& lines) {
  std::string data;
  for (const Line& line : lines) {
    data += line.text;
    data += line.ending;
  }

  // Through a symbolic link, replace the file it points to, not the link.
  std::string target = path_;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  // Keep the old file's permissions; a new file gets the usual ones.
  struct stat old {};
  const bool hadFile = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  try {
    WriteFileAtomically(target, {data}, Placement::ReplaceExisting, hadFile ? (old.st_mode & 07777) : NewFileMode());
  } catch (const AtomicFileError&) {
    throw IniWriteError(path_);
  }
}

}  // namespace litho
