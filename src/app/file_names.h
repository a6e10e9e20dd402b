#pragma once

#include <string>

namespace litho::app {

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
