/*
 * Swaps an entry of the stage table for a lambda that owns the previous one, so wrapping a stage
 * twice nests, with the later hooks outermost.
 */
#include "support/JobStageTiming.h"

#include "host/JobStart.h"
#include "host/Stages.h"

namespace rendorix::test {

JobSettings jobSettingsNow() {
    return currentJobSettings();
}

void aroundJobStage(JobStage stage, std::function<void()> before, std::function<void()> after) {
    auto& s = stages();
    // Any stage not tested here ends up at DirAdeauthor, so a new JobStage needs its own branch.
    Stages::JobStep* step = stage == JobStage::ConvertAudio   ? &s.ConvertAllWavAudio2Mp2
                            : stage == JobStage::EncodeSlides ? &s.EnCodeSlide
                            : stage == JobStage::SlideIndex   ? &s.CreateSlideIndex
                                                              : &s.DirAdeauthor;
    *step = [inner = std::move(*step), before = std::move(before),
             after = std::move(after)](const JobSettings& job) {
        before();
        const bool ok = inner(job);
        // Reached when the stage returns false too; the result is passed on unchanged.
        after();
        return ok;
    };
}

} // namespace rendorix::test
