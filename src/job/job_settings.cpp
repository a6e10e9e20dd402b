/*
 * Refuses a run whose file names are missing or the same, whose picture is missing, or whose
 * output would replace an existing file.
 */
#include "job/job_settings.h"

#include <sys/stat.h>

#include <climits>
#include <cwchar>
#include <cwctype>

#include "job/roughing_file.h"

namespace litho {

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string LowerCaseText(const std::string& text) {
  // Decode UTF-8, lower-case each character by the locale, encode again.
  // Bytes that are not valid UTF-8 are kept as they are.
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    wchar_t wc;
    size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    // Invalid bytes, a cut-off character and a NUL each advance by one byte; the state is reset
    // because it is unspecified after an invalid sequence.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      out += (n == 0) ? '\0' : *p;
      ++p;
      state = std::mbstate_t{};
      continue;
    }
    char buf[MB_LEN_MAX];
    std::mbstate_t outState{};
    size_t m = std::wcrtomb(buf, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))), &outState);
    // A lower-case form that the locale cannot encode leaves the character's own bytes in place.
    if (m == static_cast<size_t>(-1)) {
      out.append(p, n);
    } else {
      out.append(buf, m);
    }
    p += n;
  }
  return out;
}

std::string CheckFileNames(const JobSettings& job) {
  if (job.pictureFileName.empty() || job.gcodeFileName.empty()) return kNeedTwoFileNames;
  if (LowerCaseText(job.pictureFileName) == LowerCaseText(job.gcodeFileName)) return kFileNamesSame;
  // With roughing on, the output piece.nc also claims piece-roughing.nc, so the picture may not
  // have that name either.
  if (!job.toolpath.roughDiameter.empty() &&
      LowerCaseText(job.pictureFileName) == LowerCaseText(RoughingFileName(job.gcodeFileName))) {
    return kFileNamesSame;
  }
  return std::string();
}

std::string CheckFiles(const JobSettings& job) {
  // Has to come before the next test, which would pass the same picture and output without looking
  // at the roughing file.
  if (FileExists(job.pictureFileName) && !FileExists(job.gcodeFileName) && !job.toolpath.roughDiameter.empty() &&
      FileExists(RoughingFileName(job.gcodeFileName))) {
    return kRoughingWouldOverwrite;
  }
  if (FileExists(job.pictureFileName) && !FileExists(job.gcodeFileName)) return std::string();
  if (FileExists(job.pictureFileName)) return kWouldOverwrite;
  return kPictureMissing;
}

}  // namespace litho
