#include "toolpath/cut_out_run.h"

#include <sys/stat.h>

#include <new>

#include "base/errors.h"
#include "toolpath/cut_out.h"
#include "toolpath/generation_run.h"
#include "gcode/output_file.h"
#include "toolpath/piece_plan.h"
#include "gcode/program_buffer.h"

namespace litho {

namespace {

std::string ExistingRefusal(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return "An existing cut-out file will get overwritten.\n\nPlease delete file or change cut-out file name";
}

}  // namespace

std::string CheckCutOut(const RunJob& job, const PictureRaster& picture) {
  const std::string name = CutOutFileName(job.gcodeFileName);
  std::string refusal = ExistingRefusal(name);
  if (!refusal.empty()) return refusal;
  try {
    const auto piece = PlanPiece(job, picture);
    PlanCutOut(job, piece->plan.params);
  } catch (const RunRefusal& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  return {};
}

int64_t GenerateCutOut(const RunJob& job, const PictureRaster& picture, RunFront& front) {
  const std::string name = CutOutFileName(job.gcodeFileName);
  try {
    const auto piece = PlanPiece(job, picture);
    const CutOutPlan plan = PlanCutOut(job, piece->plan.params);
    OutputFile file(name);
    int64_t lines = 0;
    {
      ProgramBuffer program(file);
      GCodeWriter writer(program);
      WriteCutOut(job, piece->plan.params, piece->options, plan, writer);
      lines = static_cast<int64_t>(program.Lines());
      program.Finish();
    }
    file.Save();
    front.ShowStatus("Cut-out written, " + std::to_string(lines) + " Lines of G Code: run it last.");
    return lines;
  } catch (const RunRefusal& e) {
    front.ShowMessage(e.what(), kWarningCaption);
  } catch (const std::bad_alloc&) {
    front.ShowMessage(kNotEnoughMemory, kErrorCaption);
  } catch (const std::exception& e) {
    front.ShowMessage(e.what(), kErrorCaption);
  }
  return 0;
}

}  // namespace litho
