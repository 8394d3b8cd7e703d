// Benchmarks time the job's stages through this hold on the stage table, so that no program
// outside the engine's host and its tests reaches into the host.
#pragma once

#include <functional>

namespace rendorix::test {

enum class JobStage { ConvertAudio, EncodeSlides, SlideIndex, Authoring };

// From now on `before` and `after` run around every call of `stage` in a job.
void aroundJobStage(JobStage stage, std::function<void()> before, std::function<void()> after);

} // namespace rendorix::test
