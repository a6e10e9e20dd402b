#pragma once

// The classic desktop toolkit's plain vocabulary, as the window's handlers
// were written in it: the message box flags and the file name pieces. The
// controls of that toolkit are in app/classic/controls.h. Nothing here
// depends on Qt.

#include <string>

namespace litho::app {

// Message box flags and result, with the values of the classic message box
// API that the window's texts were written for.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;

// File name pieces as the window uses them. A name's folder ends at its last
// separator: "/", or "\" and ":" for names typed the Windows way (the picture
// loader reads extensions by the same rule).

// The name up to and including its last separator; empty when it has none.
std::string ExtractFilePath(const std::string& name);

// The name from its last "." on, when that "." comes after the last
// separator; otherwise empty.
std::string ExtractFileExt(const std::string& name);

// The name with its extension replaced by `extension` (which includes its
// point), or with `extension` appended when the name has none.
std::string ChangeFileExt(const std::string& name, const std::string& extension);

}  // namespace litho::app
