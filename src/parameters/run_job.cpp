/*
 * Turns a job's typed texts into numbers once, before the run. Plain fields are read directly,
 * while each option group is read inside a Reading, which holds a refusal back until its value is
 * taken. StripJob reads the job as typed, then a changed copy of it for the strip's own run.
 */
#include "parameters/run_job.h"

#include "base/numeric_fields.h"

namespace litho {

RunJob::RunJob() : RunJob(JobSettings()) {}

RunJob::RunJob(const JobSettings& job)
    : pictureFileName(job.pictureFileName),
      gcodeFileName(job.gcodeFileName),
      allowRapidTraverse(job.allowRapidTraverse),
      widthSpecified(job.widthSpecified),
      inches(job.inches),
      decimalSeparator(job.decimalSeparator),
      numbers(ReadJobNumbers(job)),
      typed{job.toolDiameter, job.feedrate, job.bottomLeftX, job.bottomLeftY, job.clearance, job.depthAtMaxBrightness},
      typedOptions(job.toolpath),
      usesOptions(UsesToolpathOptions(job.toolpath)),
      options(Reading<ToolpathOptionValues>::Of([&] { return ReadToolpathOptionValues(job); })),
      strip(Reading<StripLayout>::Of([&] { return ReadStripLayout(job); })),
      stockThickness(Reading<double>::Of([&] { return ReadStockThickness(job); })),
      light(Reading<PreviewLight>::Of([&] { return ReadPreviewLight(job); })),
      machine(Reading<MachineNumbers>::Of([&] { return ReadMachineNumbers(job); })),
      cutOut(Reading<CutOutValues>::Of([&] {
        // Takes the member numbers, so that member must stay declared before cutOut: members are
        // initialised in declaration order and Of calls this lambda at once.
        return ReadCutOutValues(job, CutOutDefaultDiameter(job, numbers.toolDiameter));
      })) {}

StripJob::StripJob(const JobSettings& typed)
    : job(typed), stepover(Reading<std::optional<double>>::Of([&]() -> std::optional<double> {
        if (typed.toolpath.stepover.empty()) return std::nullopt;
        double v = 0;
        if (!ReadTypedNumber(typed.toolpath.stepover, typed.decimalSeparator, v) || !(v > 0)) {
          throw ToolpathOptionRefusal(kStepoverRefused);
        }
        return v;
      })) {
  // With no cells stripRun stays empty, and the failure waits in job.strip for its Get().
  if (job.strip.Failed()) return;
  JobSettings run = typed;
  ToolpathOptions& o = run.toolpath;
  run.widthSpecified = true;
  o.stepover.clear();  // used for the picture's own size
  o.tone = ToneCurve::Linear;
  o.contrast = ToolpathOptions().contrast;
  o.brightness = ToolpathOptions().brightness;
  o.calibrationStrip = job.strip.Get().cells;
  // Reads all the texts again from the changed copy, so every change to run has to come before
  // this.
  stripRun.emplace(run);
}

}  // namespace litho
