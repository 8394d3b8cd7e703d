// Benchmarks time the job's stages through this hold on the stage table, so that no program
// outside the engine's host and its tests reaches into the host.
#pragma once

#include "base/JobSettings.h"

#include <functional>

namespace rendorix::test {

// The settings a job started now would get from the engine's record and set-up.
JobSettings jobSettingsNow();

enum class JobStage { ConvertAudio, EncodeSlides, SlideIndex, Authoring };

// From now on `before` and `after` run around every call of `stage` in a job.
void aroundJobStage(JobStage stage, std::function<void()> before, std::function<void()> after);

} // namespace rendorix::test
