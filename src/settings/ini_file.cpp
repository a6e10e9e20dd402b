#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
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

// One line of the text, as offsets into it: the content [begin, contentEnd)
// and the line end [contentEnd, end), which is "\n", "\r\n", or for the last
// line also "\r" or nothing.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
};

// Goes through the lines of a text once, from the start.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(LineSpan& line) {
    if (pos_ >= text_.size()) return false;
    line.begin = pos_;
    // Empty lines are common enough (and a file of nothing else is the worst
    // case) to be passed without a call to the search.
    const std::size_t nl = text_[pos_] == '\n' ? pos_ : text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      line.contentEnd = line.end = text_.size();
    } else {
      line.contentEnd = nl;
      line.end = nl + 1;
    }
    if (line.contentEnd > line.begin && text_[line.contentEnd - 1] == '\r') --line.contentEnd;
    pos_ = line.end;
    return true;
  }

  // Passes the empty lines (a bare LF each) that come next, which a file of
  // many has in long runs; false when there are none. `line` becomes the last
  // of them.
  bool PassEmptyLines(LineSpan& line) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    if (pos_ == start) return false;
    line.begin = line.contentEnd = pos_ - 1;
    line.end = pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A line's content as parsed: the first line without a byte order mark.
std::string_view Content(std::string_view text, const LineSpan& line) {
  std::string_view t = text.substr(line.begin, line.contentEnd - line.begin);
  if (line.begin == 0 && t.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    t.remove_prefix(kByteOrderMark.size());
  }
  return t;
}

enum class LineKind { kBlank, kComment, kHeader, kKey, kOther };

struct Parsed {
  LineKind kind = LineKind::kOther;
  std::string_view name;  // the section name (header) or the key (key line)
  std::size_t equals = 0;  // key line: where its "=" is in the content
};

// `text` is a line's content (see Content()).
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
    p.equals = eq;
  }
  return p;
}

// Where a key's value lies in the text.
struct ValueSpan {
  std::size_t begin;
  std::size_t end;
};

// What one pass over the text finds about a section and some of its keys.
struct SectionScan {
  std::vector<std::optional<ValueSpan>> values;  // each key's first value
  bool hasSection = false;
  // The section's first header, or the last line of its first part that is
  // neither blank nor a comment: where new keys go.
  LineSpan lastOfFirstPart;
  std::optional<LineSpan> lastLine;  // the text's last line
  bool firstLineEndsInCrLf = false;
};

// `placement`: also find where keys and sections would be added, which
// takes the whole text; without it the pass ends when every key is found.
SectionScan ScanSection(std::string_view text, std::string_view section,
                        const std::vector<std::string_view>& keys, bool placement) {
  SectionScan scan;
  scan.values.resize(keys.size());
  std::size_t missing = keys.size();
  bool inSection = false;
  bool inFirstPart = false;
  LineReader reader(text);
  LineSpan line;
  while (reader.Next(line)) {
    if (line.begin == 0) scan.firstLineEndsInCrLf = line.end - line.contentEnd == 2;
    if (line.contentEnd == line.begin) reader.PassEmptyLines(line);
    scan.lastLine = line;
    if (line.contentEnd == line.begin) continue;  // empty
    const std::string_view content = Content(text, line);
    const Parsed p = ParseLine(content);
    if (p.kind == LineKind::kHeader) {
      inFirstPart = false;
      inSection = SameName(p.name, section);
      if (inSection && !scan.hasSection) {
        scan.hasSection = inFirstPart = true;
        scan.lastOfFirstPart = line;
      }
      continue;
    }
    if (inFirstPart && p.kind != LineKind::kBlank && p.kind != LineKind::kComment) {
      scan.lastOfFirstPart = line;
    }
    if (!inSection || p.kind != LineKind::kKey || missing == 0) continue;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!scan.values[k] && SameName(p.name, keys[k])) {
        const std::size_t valueBegin =
            static_cast<std::size_t>(content.data() - text.data()) + p.equals + 1;
        scan.values[k] = ValueSpan{valueBegin, line.contentEnd};
        --missing;
      }
    }
    if (missing == 0 && !placement) break;
  }
  return scan;
}

std::string ErrnoText(int err) { return std::strerror(err); }

void CheckSectionName(const std::string& section) {
  if (section.find_first_of("]\r\n") != std::string::npos || Trim(section) != section) {
    throw std::invalid_argument("Invalid section name: " + section);
  }
}

void CheckKeyName(std::string_view key) {
  if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || Trim(key) != key ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    throw std::invalid_argument("Invalid key name: " + std::string(key));
  }
}

// The file that `path` leads to through symbolic links: `path` itself when
// it is no link, and the last name reached when a link leads nowhere (that
// is where a new file belongs). False, with errno set, on a loop of links or
// a link that cannot be read.
bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);  // the link changed meanwhile
    }
    if (link.empty()) {
      errno = ENOENT;
      return false;
    }
    // A relative link is relative to the folder that holds it.
    const std::size_t slash = target.rfind('/');
    if (link.front() == '/' || slash == std::string::npos) {
      target = link;
    } else {
      target = target.substr(0, slash + 1) + link;
    }
  }
  errno = ELOOP;
  return false;
}

// Writes `text` over the regular file at `path` (no link) in place, so that
// its inode, and with it its hard links, owner, group and permissions, stay.
// The room for the new text is reserved before the first byte of the old one
// is overwritten, so that a full disk stops it while the file is still whole.
// False, with errno set, when it fails.
bool RewriteInPlace(const std::string& path, std::string_view text) {
  // A file size limit must show as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  auto fail = [fd](int err) {
    ::close(fd);
    errno = err;
    return false;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (static_cast<unsigned long long>(st.st_size) < text.size() &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return fail(errno);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) return fail(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return fail(errno);
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(errno);
  return ::close(fd) == 0;
}

}  // namespace

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " +
                         (path.empty() ? std::string("the settings file: no home folder is known") : path)) {}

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
  text_.clear();
  if (path_.empty()) {
    loadError_ = "No settings file";
    return;
  }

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
    // Room for the whole file and one byte more, which shows a file that
    // grew past the limit while being read.
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t size = 0;
    for (;;) {
      if (size == data.size()) {
        if (size > kMaxFileSize) {
          loadError_ = "File too large";
          ok = false;
          break;
        }
        data.resize(std::min(2 * size, kMaxFileSize + 1));
      }
      ssize_t n = ::read(fd, data.data() + size, data.size() - size);
      if (n < 0) {
        if (errno == EINTR) continue;
        loadError_ = ErrnoText(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    data.resize(size);
  }
  ::close(fd);
  if (!ok) return;
  text_ = std::move(data);
  readable_ = true;
}

bool IniFile::Readable(std::string* why) {
  Load();
  if (!readable_ && why != nullptr) *why = loadError_;
  return readable_;
}

bool IniFile::HoldsText() {
  Load();
  return text_.find('\0') == std::string::npos;
}

std::vector<std::optional<std::string>> IniFile::ReadStrings(const std::string& section,
                                                             const std::vector<std::string>& keys) {
  Load();
  const std::vector<std::string_view> names(keys.begin(), keys.end());
  const SectionScan scan = ScanSection(text_, section, names, false);
  std::vector<std::optional<std::string>> values(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (const std::optional<ValueSpan>& v = scan.values[k]) {
      values[k] = text_.substr(v->begin, v->end - v->begin);
    }
  }
  return values;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) {
  std::optional<std::string> value = std::move(ReadStrings(section, {key}).front());
  return value ? *value : defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) {
  const std::optional<std::string> text = ReadStrings(section, {key}).front();
  int value = 0;
  return text && ParseWholeNumber(*text, value) ? value : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
  const std::optional<std::string> text = ReadStrings(section, {key}).front();
  int value = 0;
  return text && ParseWholeNumber(*text, value) ? value != 0 : defaultValue;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Update(section, {{key, value}});
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::Update(const std::string& section, const std::vector<Entry>& entries) {
  CheckSectionName(section);
  for (const Entry& e : entries) CheckKeyName(e.key);
  if (entries.empty()) return;
  Load();
  // Replacing a file whose text could not be read would lose that text.
  if (exists_ && !readable_) throw IniWriteError(path_);

  // Each key once, at its first place in the list, with its last value, cut
  // at the first line break.
  std::vector<std::string_view> keys;
  std::vector<std::string_view> values;
  for (const Entry& e : entries) {
    const std::string_view value = e.value.substr(0, e.value.find_first_of("\r\n"));
    auto same = std::find_if(keys.begin(), keys.end(),
                             [&](std::string_view k) { return SameName(k, e.key); });
    if (same == keys.end()) {
      keys.push_back(e.key);
      values.push_back(value);
    } else {
      values[static_cast<std::size_t>(same - keys.begin())] = value;
    }
  }

  const SectionScan scan = ScanSection(text_, section, keys, true);
  const std::string_view newline = scan.firstLineEndsInCrLf ? "\r\n" : "\n";

  // The changes as replacements of ranges of the old text, in text order.
  struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string_view replacement;
  };
  std::vector<Edit> edits;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (scan.values[k]) edits.push_back({scan.values[k]->begin, scan.values[k]->end, values[k]});
  }
  std::string added;  // the new lines
  // A line to be followed by another needs a full line end: the last line of
  // the text may have none, or only a CR.
  auto endLine = [&](const LineSpan& line) {
    if (line.end == line.contentEnd || text_[line.end - 1] != '\n') {
      added.append(newline);
      return Edit{line.contentEnd, line.end, {}};
    }
    return Edit{line.end, line.end, {}};
  };
  std::optional<Edit> insertion;
  if (scan.hasSection) {
    insertion = endLine(scan.lastOfFirstPart);
  } else {
    if (scan.lastLine) {
      insertion = endLine(*scan.lastLine);
      if (!Trim(Content(text_, *scan.lastLine)).empty()) added.append(newline);
    } else {
      insertion = Edit{0, 0, {}};
    }
    added.append("[").append(section).append("]").append(newline);
  }
  const std::size_t headLength = added.size();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!scan.values[k]) added.append(keys[k]).append("=").append(values[k]).append(newline);
  }
  if (scan.hasSection && added.size() == headLength) insertion.reset();  // every key is there
  if (insertion) {
    insertion->replacement = added;
    edits.push_back(*insertion);
  }
  // A replaced value can end where the insertion begins; it comes first.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });

  std::size_t size = text_.size();
  for (const Edit& e : edits) size = size - (e.end - e.begin) + e.replacement.size();
  // A file the reader would refuse is never written.
  if (size > kMaxFileSize) throw IniWriteError(path_);

  std::string text;
  text.reserve(size);
  std::size_t at = 0;
  for (const Edit& e : edits) {
    text.append(text_, at, e.begin - at).append(e.replacement);
    at = e.end;
  }
  text.append(text_, at, std::string::npos);

  Store(text);
  text_ = std::move(text);
  exists_ = readable_ = true;
}

void IniFile::Store(std::string_view text) {
  if (path_.empty()) throw IniWriteError(path_);
  std::string target;
  if (!FollowLinks(path_, target)) throw IniWriteError(path_);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) throw IniWriteError(path_);

  // A replacement would part the file from its other hard links.
  if (exists && st.st_nlink > 1) {
    if (!RewriteInPlace(target, text)) throw IniWriteError(path_);
    return;
  }
  try {
    if (exists) {
      const FileOwner owner{st.st_uid, st.st_gid};
      WriteFileAtomically(target, {text}, Placement::ReplaceExisting, st.st_mode & 07777, &owner);
    } else {
      WriteFileAtomically(target, {text}, Placement::ReplaceExisting, NewFileMode());
    }
    return;
  } catch (const AtomicFileError& e) {
    // No temporary file in the folder, or none that could keep the file's
    // owner: the file itself may still be writable.
    const bool notReplaceable =
        e.step == AtomicFileError::Step::Create || e.step == AtomicFileError::Step::Own;
    if (!exists || !notReplaceable) throw IniWriteError(path_);
  }
  if (!RewriteInPlace(target, text)) throw IniWriteError(path_);
}

}  // namespace litho
