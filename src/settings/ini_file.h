#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace litho {

// Raised when an initialization file cannot be written. The message is
// "Unable to write to " followed by the file's path.
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
};

// An initialization file: "[Section]" header lines and "key=value" lines.
//
// The object is bound to a path; nothing is read or created when it is made,
// and the file need not exist. The file is read on first use and kept in
// memory; every Write* replaces the file on disk at once.
//
// How the text is read:
// - Lines end in LF or CR LF; one CR before the LF (or at the end of the
//   file) belongs to the line end, never to a value. A UTF-8 byte order mark
//   at the start of the file is skipped.
// - A header line is "[name]" with blanks (spaces, tabs) allowed around it
//   and around the name; anything after the "]" is ignored.
// - A line whose first non-blank character is ";" or "#" is a comment.
// - A key line holds "=": the key is the text before the first "=", without
//   the blanks around it; the value is every byte after that "=" up to the
//   line end, blanks and quotes included. What WriteString stores therefore
//   comes back from ReadString byte for byte.
// - Section and key names match without regard to ASCII letter case. A key
//   that occurs twice in a section reads (and is written) at its first
//   occurrence; a section whose header occurs twice is looked through in
//   each of its parts, in file order.
// - Text is kept as raw bytes (UTF-8 in practice); nothing is re-encoded.
// - A file that is not a regular file, cannot be opened or is larger than
//   kMaxFileSize reads as having no keys (every Read* gives its default); see
//   Readable() for callers that must tell this apart from an empty file.
//
// How the text is written:
// - Every line that is not changed is kept as it was, its line end included:
//   other sections, keys, comments and blank lines survive.
// - A key that exists gets its value replaced on its own line ("key=value",
//   the key spelled as already in the file, keeping that line's line end).
// - A new key goes after the last non-blank, non-comment line of its section
//   (of its first part, when its header occurs twice); a new section goes at
//   the end of the file, after a blank line.
// - New lines end in CR LF when the file's first line does, otherwise in LF.
// - A value cannot hold a line break: a value with CR or LF is stored up to
//   its first CR or LF, so no value can add lines to the file.
// - The whole new text goes to a temporary file in the same folder, which is
//   flushed to disk and then renamed over the file, so the file is always
//   either the old or the new text, never a truncated one. A file reached
//   through a symbolic link is replaced where the link points. An existing
//   file keeps its permission bits. When anything fails (no folder, no
//   permission, disk full, an existing file that could not be read) the
//   temporary file is removed, the file is left as it was, and IniWriteError
//   is raised.
//
// Whole numbers (ReadInteger, ReadBool): blanks, an optional "+" or "-",
// one or more decimal digits, blanks; within the range of int. Anything else
// ("0x10", "1.0", "", "12abc", too large) is not a whole number and gives the
// default.
class IniFile {
 public:
  // Files larger than this are not read.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }

  // Reads the file now (if not yet read). Returns true when it is a regular
  // file that could be read; otherwise false, with the reason in *why (for
  // example "No such file or directory").
  bool Readable(std::string* why = nullptr);

  // The key's value; `defaultValue` only when the file, the section or the
  // key is absent. A key that is present with nothing after "=" gives "".
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue);
  // The value as a whole number, non-zero meaning true; the default when the
  // key is absent or its value is not a whole number.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);
  // The value as a whole number; the default when the key is absent or its
  // value is not a whole number.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue);

  // Creates the file, the section and the key as needed and sets the key's
  // value. Raises IniWriteError when the file cannot be written. Section and
  // key names must not contain line breaks, "]" (section) or "=" (key);
  // std::invalid_argument otherwise.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes "1" for true, "0" for false.
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Writes the number in decimal.
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  struct Line {
    std::string text;    // without the line end
    std::string ending;  // "\n", "\r\n"; for the last line also "\r" or ""
  };

  static void EndLine(Line& line, const std::string& newline);
  void Load();
  std::optional<std::size_t> FindKey(const std::string& section, const std::string& key) const;
  void Store(const std::vector<Line>& lines);

  std::string path_;
  bool loaded_ = false;
  bool readable_ = false;
  bool exists_ = false;  // something is at the path (readable or not)
  std::string loadError_;
  std::vector<Line> lines_;
};

// Parses a whole number as described above. Returns false when `text` is not
// one.
bool ParseWholeNumber(const std::string& text, int& value);

}  // namespace litho
