// Multiplexing: every clip joins one MPEG video elementary stream and one MPEG audio stream
// into a DVD program stream here.
#pragma once

#include "base/JobSettings.h"
#include "encode/MplexRun.h"

#include <cstdint>
#include <string>

namespace rendorix {

// Registers MplexProgress as the run's progress callback. Always succeeds.
bool InitMplexMpeg(const JobSettings& job);

// Multiplexes video and audio into output, cut at llMs milliseconds (0: the whole inputs).
// 1 on success, after which the video input is deleted; 0 on failure, with the video kept.
int32_t MplexMpeg(const char16_t* video, const char16_t* audio, const char16_t* output, int64_t llMs);

// Reports a percentage to the host; false (and the job cancelled) when the host says stop.
bool MplexProgress(int32_t percent);

// The message of the error that ended the last failed run.
std::string MplexLastError();

// Tests drive the progress timing with a clock of their own; an empty one restores the steady clock.
void SetMplexClockForTesting(mplex::ProgressGate::Clock clock);

} // namespace rendorix
