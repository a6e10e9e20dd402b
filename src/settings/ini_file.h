#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace litho {

// Raised when an initialization file cannot be written. The message is
// "Unable to write to " followed by the file's path; for the empty path,
// which names no file, "Unable to write to the settings file: no home folder
// is known".
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path);
};

// An initialization file: "[Section]" header lines and "key=value" lines.
//
// The object is bound to a path; nothing is read or created when it is made,
// and the file need not exist. The file is read on first use and kept in
// memory as its bytes; every write puts the whole new text on disk at once.
// Reading and writing take time and memory in proportion to the file's size
// (a few times its size at most), whatever its lines hold.
//
// How the text is read:
// - Lines end in LF or CR LF; one CR before the LF (or at the end of the
//   file) belongs to the line end, never to a value. A UTF-8 byte order mark
//   at the start of the file is passed over when reading and kept when
//   writing.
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
// - Text is kept as raw bytes, of any length; nothing is re-encoded.
// - The empty path names no file (the window's settings when the user has no
//   home folder): it reads as having no keys, and every write raises
//   IniWriteError.
// - A file that is not a regular file, cannot be opened or is larger than
//   kMaxFileSize reads as having no keys (every Read* gives its default); see
//   Readable() for callers that must tell this apart from an empty file.
//
// How the text is written:
// - Every line that is not changed is kept as it was, its line end included:
//   other sections, keys, comments and blank lines survive.
// - A key that exists gets its value replaced on its own line ("key=value",
//   the key spelled as already in the file, keeping that line's line end).
// - New keys go, in the order given, after the last non-blank, non-comment
//   line of their section (of its first part, when its header occurs twice);
//   a new section goes at the end of the file, after a blank line.
// - New lines end in CR LF when the file's first line does, otherwise in LF.
// - A value cannot hold a line break: a value with CR or LF is stored up to
//   its first CR or LF, so no value can add lines to the file.
// - A new text larger than kMaxFileSize is not written: it could not be read
//   back. The file is left as it was and IniWriteError is raised.
// - The file is reached through any symbolic links at the path; the links
//   stay, and the file they lead to is written (created when missing).
// - The new text goes to a temporary file in the file's folder, which is
//   flushed to disk and then renamed over the file, so the file is always
//   either the old or the new text, never a truncated one. It gets the old
//   file's permission bits, owner and group (a new file the usual ones).
// - The file is instead rewritten in place (the space reserved first, then
//   written, cut to length and flushed to disk) when it has other hard links,
//   which a replacement would part from it, and when a replacement cannot be
//   made or cannot keep the file's owner and group (a folder the user cannot
//   write in, a file of another user's) but the file itself is writable.
// - When anything fails (no folder, no permission, disk full, an existing
//   file that could not be read) no temporary file is left, and
//   IniWriteError is raised; except after a failure in the middle of an
//   in-place rewrite, the file is as it was.
//
// Whole numbers (ReadInteger, ReadBool): blanks, an optional "+" or "-",
// one or more decimal digits, blanks; within the range of int. Anything else
// ("0x10", "1.0", "", "12abc", too large) is not a whole number and gives the
// default.
class IniFile {
 public:
  // Files larger than this are neither read nor written.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

  // A key and the value to give it (not copied: the caller keeps them).
  struct Entry {
    std::string_view key;
    std::string_view value;
  };

  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }

  // Reads the file now (if not yet read). Returns true when it is a regular
  // file that could be read; otherwise false, with the reason in *why (for
  // example "No such file or directory").
  bool Readable(std::string* why = nullptr);

  // Reads the file now (if not yet read). False when it holds a NUL byte,
  // which no text file does: a picture or another binary file.
  bool HoldsText();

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
  // The values of several keys of one section, found in one pass over the
  // file: for each key its value, or nothing when it is absent.
  std::vector<std::optional<std::string>> ReadStrings(const std::string& section,
                                                      const std::vector<std::string>& keys);

  // Creates the file, the section and the key as needed and sets the key's
  // value. Raises IniWriteError when the file cannot be written. Section and
  // key names must not contain line breaks, "]" (section) or "=" (key);
  // std::invalid_argument otherwise.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes "1" for true, "0" for false.
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Writes the number in decimal.
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Sets several keys of one section with a single write of the file: the
  // file holds afterwards either all of them or, when IniWriteError is
  // raised, none. The same as writing them one after the other with
  // WriteString (a key given twice keeps the later value), but with one
  // write. Names are checked as WriteString checks them, before anything is
  // read or written.
  void Update(const std::string& section, const std::vector<Entry>& entries);

 private:
  void Load();
  void Store(std::string_view text);

  std::string path_;
  bool loaded_ = false;
  bool readable_ = false;
  bool exists_ = false;  // something is at the path (readable or not)
  std::string loadError_;
  std::string text_;  // the file's bytes, as read or last written
};

// Parses a whole number as described above. Returns false when `text` is not
// one.
bool ParseWholeNumber(const std::string& text, int& value);

}  // namespace litho
