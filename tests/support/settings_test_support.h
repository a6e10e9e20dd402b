#pragma once

// For the tests of the settings file: the file a first start leaves when it
// closes, and a write the file refuses.

#include <gtest/gtest.h>

#include <string>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"

namespace litho::testing {

// The twelve keys in the order they are written, with the values of a
// first start: what closing a window that was never changed writes.
inline constexpr char kFirstStartSettingsFile[] =
    "[Lithophane]\n"
    "toolD=3.0\n"
    "feedrate=800\n"
    "PicX=0\n"
    "PicY=0\n"
    "WorkZ=0\n"
    "ZeroBrightnessClearance=1\n"
    "Size=100\n"
    "Depth=2.5\n"
    "DepthofCut=2.5\n"
    "Width=1\n"
    "AllowRapidTraverse=1\n"
    "Units=0\n";

// Writing `settings` through `ini` fails with "Unable to write to" its path.
inline void ExpectUnableToWrite(IniFile& ini, const std::string& path, const StoredSettings& settings = {}) {
  try {
    WriteStoredSettings(ini, settings);
    ADD_FAILURE() << "wrote " << path;
  } catch (const IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

}  // namespace litho::testing
