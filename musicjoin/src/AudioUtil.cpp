/*
 * Collects files on a timeline and mixes them into one 16-bit WAV file. Adding a file measures it
 * and fixes its span, fades attach level ramps to a file already added, and render turns both into
 * voices that it decodes and sums block by block. Positions stay in 100-ns units until render,
 * because the output frames depend on the sample rate given there. render changes nothing in the
 * timeline, so it can be repeated at another rate.
 */
#include "AudioUtil.h"

#include "MediaSource.h"
#include "WaveWriter.h"
#include "sonavex/SonavexLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace sonavex {

namespace {

// Milliseconds to 100-ns units, saturating: a nonsense time from a caller must not wrap around
// into a plausible one.
int64_t unitsFromMs(int64_t ms) {
    int64_t units = 0;
    if (__builtin_mul_overflow(ms, kUnitsPerMs, &units))
        return ms < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return units;
}

// The output frame at a timeline position; exact for any length a disc can carry.
int64_t frameAt(int64_t units, uint32_t sampleRate) {
    // The 128-bit product matters for extreme positions: at 48 kHz a 64-bit one would overflow
    // after about 222 days. The result is rounded down, so 1 ms at 44100 Hz is 44 frames.
    return int64_t(static_cast<__int128>(units) * sampleRate / kUnitsPerSecond);
}

// How a report of progress is paced: often enough for a responsive Cancel button, rarely enough
// that a host which repaints on each report does not slow the render down.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// About 85 ms at 48 kHz. Cancellation and progress are looked at once per block, so a larger block
// also makes cancelling slower.
constexpr int64_t kBlockFrames = 4096;

// One file's part in a render, with all positions in output frames. The decoder exists only from
// the block where the file starts to the block where it stops.
struct Voice {
    struct Ramp {
        int64_t begin, end; // output frames
        float from, to;
    };

    std::filesystem::path file; // a copy: the host may add files while the render runs
    int64_t startFrame = 0, stopFrame = 0, skipFrames = 0;
    std::vector<Ramp> ramps;
    std::unique_ptr<AudioDecoder> decoder;

    // Outside its ramps a file plays at full level, and overlapping ramps multiply. A fade-in over
    // frames 0 to 48000 gives 0.25 at frame 12000; a fade-out standing at 0.5 there brings the
    // gain to 0.125.
    float gainAt(int64_t frame) const {
        float gain = 1.0f;
        for (const Ramp& ramp : ramps) {
            if (frame < ramp.begin || frame > ramp.end)
                continue;
            // A very short ramp can round to a single frame; taking its final level avoids
            // dividing by zero.
            if (ramp.end == ramp.begin) {
                gain *= ramp.to;
                continue;
            }
            float share = float(frame - ramp.begin) / float(ramp.end - ramp.begin);
            gain *= ramp.from + (ramp.to - ramp.from) * share;
        }
        return gain;
    }
    // Lets render skip the gain calculation for blocks without a ramp. Both ends are inclusive, so
    // a block that merely touches a ramp counts too, which costs time but does not change the
    // sound.
    bool rampsTouch(int64_t first, int64_t last) const {
        return std::any_of(ramps.begin(), ramps.end(),
                           [&](const Ramp& ramp) { return ramp.begin <= last && ramp.end >= first; });
    }
};

int16_t toPcm(float sample) {
    float scaled = std::nearbyint(sample * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

// Every check comes before the first change, so a refused file leaves the timeline as it was. The
// start offset counts on the timeline as well as in the file: with 10 s already there, a part from
// 2000 to 5000 ms occupies 12 s to 15 s.
bool AudioUtil::addFile(const std::filesystem::path& file, int64_t startMs, int64_t stopMs,
                        std::optional<int64_t> begin) {
    if (m_FileCount >= kMaxFiles) {
        SVX_FAILED("m_FileCount < 256: one timeline holds at most 256 files");
        return false;
    }
    auto length = measureAudioLength(file);
    if (!length) {
        SVX_FAILED("GetAudioLength(lpFileName, m_FileAudioLength[m_FileCount])");
        return false;
    }
    const int64_t llBegin = begin.value_or(m_TotalAudioLength);
    const int64_t llStartTime = unitsFromMs(startMs);
    // A stop of 0 means the measured end of the file.
    const int64_t llStopTime = stopMs != 0 ? unitsFromMs(stopMs) : *length;
    int64_t spanStart = 0, spanStop = 0;
    if (llBegin < 0 || llStartTime < 0 || llStopTime < llStartTime ||
        __builtin_add_overflow(llBegin, llStartTime, &spanStart) ||
        __builtin_add_overflow(llBegin, llStopTime, &spanStop)) {
        SVX_FAILED("pSourceObj->SetStartStop(llBegin + llStartTime, llBegin + llStopTime)");
        return false;
    }
    // The length, the span and the source of a file share one index, so all three are stored
    // before the count rises.
    m_FileAudioLength[size_t(m_FileCount)] = *length;
    m_FileTiimeline[size_t(m_FileCount)] = {spanStart, spanStop};
    m_FileSource.push_back({file, llStartTime, {}});
    // A file inserted at an earlier position may end before the current end, and must not shorten
    // the timeline.
    m_TotalAudioLength = std::max(m_TotalAudioLength, spanStop);
    ++m_FileCount;
    return true;
}

// Both times are positions on the timeline, not offsets into the file.
bool AudioUtil::fade(int index, int64_t beginMs, int64_t endMs, bool fadeIn) {
    if (!validIndex(index))
        return false;
    return addRamp(index, unitsFromMs(beginMs), unitsFromMs(endMs), fadeIn);
}

// Clips the ramp to its file's span. For a file from 10 s to 20 s, a ramp from 2 s to 5 s clips to
// a begin of 10 s and an end of 5 s and is refused; one from 5 s to 12 s is kept as 10 s to 12 s.
bool AudioUtil::addRamp(int index, int64_t llBegin, int64_t llEnd, bool fadeIn) {
    const Span span = fileSpan(index);
    llBegin = std::max(llBegin, span.start);
    llEnd = std::min(llEnd, span.stop);
    if (llEnd < llBegin) {
        SVX_FAILED("pTimeLineObj->SetStartStop(llBegin, llEnd): the ramp lies outside its file");
        return false;
    }
    m_FileSource[size_t(index)].ramps.push_back({llBegin, llEnd, fadeIn});
    return true;
}

// Zero leaves out that fade. The values are timeline positions: for a last file from 60 s to 90 s,
// 63000 and 87000 give three seconds of fade at each end. The fade-in begins at 0 and relies on
// addRamp to move it to the file's start.
bool AudioUtil::fadeLastFile(int64_t fadeInEndMs, int64_t fadeOutStartMs) {
    if (m_FileCount == 0)
        return false;
    const int last = m_FileCount - 1;
    if (fadeInEndMs != 0 && !addRamp(last, 0, unitsFromMs(fadeInEndMs), true)) {
        SVX_FAILED("Fade(m_FileCount - 1, 0, llStartTime, TRUE)");
        return false;
    }
    // To the exact end of the file: a ramp that stopped short of it by a rounding would leave
    // the last moment at full level, an audible click.
    if (fadeOutStartMs != 0 && !addRamp(last, unitsFromMs(fadeOutStartMs), fileSpan(last).stop, false)) {
        SVX_FAILED("Fade(m_FileCount - 1, llStopTime, m_FileTiimeline[m_FileCount - 1][1], FALSE)");
        return false;
    }
    return true;
}

// Mixes the timeline in fixed blocks and commits the output only in the last statement, so each
// earlier return leaves it uncommitted.
RenderResult AudioUtil::render(const std::filesystem::path& outFile, uint32_t sampleRate,
                               const ProgressFn& progress, std::stop_token cancel) const {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        std::string step = "SetPinSampRate(pin3, dwSampRate): " + std::to_string(sampleRate) +
                           " samples per second is outside " + std::to_string(kMinSampleRate) + " to " +
                           std::to_string(kMaxSampleRate);
        SVX_FAILED(step.c_str());
        return RenderResult::Failed;
    }
    const int64_t totalFrames = frameAt(m_TotalAudioLength, sampleRate);

    std::vector<Voice> voices;
    for (int i = 0; i < m_FileCount; ++i) {
        const Source& source = m_FileSource[size_t(i)];
        Voice voice;
        voice.file = source.file;
        voice.startFrame = frameAt(m_FileTiimeline[size_t(i)].start, sampleRate);
        voice.stopFrame = frameAt(m_FileTiimeline[size_t(i)].stop, sampleRate);
        voice.skipFrames = frameAt(source.mediaStart, sampleRate);
        // A span too short to cover an output frame makes no sound, so its file is not opened at
        // all.
        if (voice.stopFrame <= voice.startFrame)
            continue;
        for (const Ramp& ramp : source.ramps)
            voice.ramps.push_back({frameAt(ramp.begin, sampleRate), frameAt(ramp.end, sampleRate),
                                   ramp.fadeIn ? 0.0f : 1.0f, ramp.fadeIn ? 1.0f : 0.0f});
        voices.push_back(std::move(voice));
    }
    // Ordered by start, the voices can be opened with one index that only moves forward. From here
    // on the vector must not grow or be reordered, since active keeps pointers into it.
    std::stable_sort(voices.begin(), voices.end(),
                     [](const Voice& a, const Voice& b) { return a.startFrame < b.startFrame; });

    WaveWriter writer;
    // The writer is told the frame count up front; the loop below matches it by writing silence
    // where no file plays.
    if (!writer.open(outFile, sampleRate, uint64_t(totalFrames)))
        return RenderResult::Failed;

    using Clock = std::chrono::steady_clock;
    auto lastReport = Clock::now();
    // A stop request is tested first, so the host's callback is not called once one is pending.
    // Without a callback, only the token can cancel.
    auto report = [&](int percent) {
        if (cancel.stop_requested() || (progress && !progress(percent))) {
            SVX_LOG("Canceled by user .\n");
            return false;
        }
        lastReport = Clock::now();
        return true;
    };
    if (!report(0))
        return RenderResult::Canceled;

    std::vector<float> mix(kBlockFrames * AudioDecoder::kChannels);
    std::vector<float> part(mix.size());
    std::vector<int16_t> pcm(mix.size());
    size_t nextVoice = 0;
    std::vector<Voice*> active;
    for (int64_t position = 0; position < totalFrames;) {
        // The last block takes what is left: 10000 frames are written as 4096, 4096 and 1808.
        const int64_t frames = std::min(kBlockFrames, totalFrames - position);
        const int64_t blockEnd = position + frames;
        std::fill(mix.begin(), mix.end(), 0.0f);

        // Files are opened when the render reaches them and closed behind it, so that memory
        // does not grow with the number of files or the length of the timeline.
        for (; nextVoice < voices.size() && voices[nextVoice].startFrame < blockEnd; ++nextVoice) {
            Voice& voice = voices[nextVoice];
            voice.decoder = std::make_unique<AudioDecoder>();
            // The decoder is opened at the output rate and skips the part before the requested
            // start, which is counted in output frames.
            if (!voice.decoder->open(voice.file, int(sampleRate)) || !voice.decoder->skip(voice.skipFrames))
                return RenderResult::Failed;
            active.push_back(&voice);
        }
        for (Voice* voice : active) {
            // The part of this block that the file covers. A file starting at frame 5000 in the
            // block from 4096 to 8192 is read from 5000 on.
            const int64_t first = std::max(position, voice->startFrame);
            const int64_t last = std::min(blockEnd, voice->stopFrame);
            if (first >= last)
                continue;
            std::span<float> want(part.data(), size_t(last - first) * AudioDecoder::kChannels);
            // A file that ends before its span (its length was an estimate) leaves silence.
            const int64_t got = voice->decoder->read(want);
            if (got < 0)
                return RenderResult::Failed;
            // Places the samples at the file's offset in the block: frame 5000 in a block from
            // 4096 lies 904 frames, or 1808 floats, in.
            float* out = mix.data() + (first - position) * AudioDecoder::kChannels;
            const float* in = part.data();
            if (!voice->rampsTouch(first, first + got)) {
                // Added rather than assigned, so files that overlap are heard together.
                for (int64_t i = 0; i < got * AudioDecoder::kChannels; ++i)
                    out[i] += in[i];
            } else {
                // Both channels of a frame get the same gain; this loop relies on there being
                // exactly two.
                for (int64_t f = 0; f < got; ++f) {
                    const float gain = voice->gainAt(first + f);
                    out[2 * f] += gain * in[2 * f];
                    out[2 * f + 1] += gain * in[2 * f + 1];
                }
            }
        }
        std::erase_if(active, [&](Voice* voice) {
            if (voice->stopFrame > blockEnd)
                return false;
            voice->decoder.reset();
            return true;
        });

        // A short last block must not write out the unused rest of the buffers.
        const size_t samples = size_t(frames) * AudioDecoder::kChannels;
        std::transform(mix.begin(), mix.begin() + std::ptrdiff_t(samples), pcm.begin(), toPcm);
        if (!writer.write(std::span<const int16_t>(pcm.data(), samples)))
            return RenderResult::Failed;
        position = blockEnd;

        // A stop request does not wait for the interval, so it takes effect at the end of the
        // current block.
        if (cancel.stop_requested() || Clock::now() - lastReport >= kProgressInterval) {
            if (!report(int(position * 100 / totalFrames)))
                return RenderResult::Canceled;
        }
    }
    // Reached directly when the timeline is empty. Answering false here still cancels, although
    // all the audio has been written.
    if (!report(100))
        return RenderResult::Canceled;
    return writer.commit() ? RenderResult::Done : RenderResult::Failed;
}

} // namespace sonavex
