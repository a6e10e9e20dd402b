#include "machine/machine_values.h"

#include "machine/grbl_settings.h"

namespace litho {

MachineLimits MachineLimitsOfJob(const RunJob& job) {
  const MachineNumbers& typed = job.machine.Get();
  MachineLimits machine;
  if (typed.rapidRate) machine.rapidRate = *typed.rapidRate;
  if (typed.acceleration) machine.acceleration = *typed.acceleration;
  if (!typed.grblSettings.empty()) ApplyGrblSettings(ReadGrblSettingsFile(typed.grblSettings), machine);
  return machine;
}

}  // namespace litho
