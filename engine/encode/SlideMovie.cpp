/*
 * Decides whether a slide's video can be used, and mixes movie and build sounds into one WAV
 * track. slideMovie returns the probe of a convertible file or nothing. TrackSounds::mix turns the
 * frame numbers gathered by add and stopAt into sample positions, then sums the base and the
 * sounds chunk by chunk, read through WavReader. Sounds and stops must be added before mix, which
 * works from the lists as they stand.
 */
#include "encode/SlideMovie.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "encode/AudioLib.h"

#include <algorithm>
#include <fstream>
#include <limits>

namespace rendorix {

std::optional<MovieProbe> slideMovie(const JobSettings& job, int32_t s, const TSlide& slide) {
    if (!isSet(slide.szVideoFile))
        return std::nullopt;
    const std::filesystem::path file(toUtf8(textOf(slide.szVideoFile)));
    MovieProbe probe = ProbeMovie(file, job.frameMs);
    if (!probe.convertible) {
        RX_LOG("The video of slide %d is left out: %s: %s", s + 1, file.c_str(), probe.reason.c_str());
        tellMediaLeftOut(s, "movie", file.string(), "its file cannot be read as a movie");
        return std::nullopt;
    }
    RX_LOG("The video of slide %d: %s: %s", s + 1, file.c_str(), probe.reason.c_str());
    return probe;
}

namespace {

// Reads 16-bit stereo frames of a WAV this engine wrote, from any frame on.
class WavReader {
public:
    explicit WavReader(const std::filesystem::path& file) : m_in(file, std::ios::binary) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        // Four bytes make one stereo frame. A missing or too short file counts as zero frames and
        // so reads as silence.
        m_frames = ec || size < WavWriter::kHeader ? 0 : int64_t((size - WavWriter::kHeader) / 4);
    }
    // Frames from `at` into `samples`: zeros before the start (a negative `at`) and past the end.
    void read(int64_t at, int16_t* samples, size_t frames) {
        std::fill_n(samples, frames * 2, int16_t(0));
        // With `at` = -100, lead is 100 and from is 0: the first 100 frames stay zero and the
        // file's first frame follows them.
        const int64_t lead = at < 0 ? -at : 0, from = at + lead;
        if (lead >= int64_t(frames) || from >= m_frames)
            return;
        const size_t n = size_t(std::min<int64_t>(int64_t(frames) - lead, m_frames - from));
        // seekg does nothing while the fail bit of an earlier short read is set.
        m_in.clear();
        m_in.seekg(std::streamoff(WavWriter::kHeader + size_t(from) * 4));
        m_in.read(reinterpret_cast<char*>(samples + lead * 2), std::streamsize(n * 4));
    }
    int64_t frames() const { return m_frames; }

private:
    std::ifstream m_in;
    int64_t m_frames = 0;
};

} // namespace

bool TrackSounds::mix(const std::optional<std::filesystem::path>& base, int64_t llMs, double fDelay,
                      const std::filesystem::path& out) const {
    WavWriter wav;
    if (!wav.open(out))
        return false;
    std::optional<WavReader> music;
    if (base)
        music.emplace(*base);
    struct Placed {
        int64_t start;
        int64_t end;
        WavReader reader;
    };
    // Worked out from the frame number each time, so rounding does not add up. At 40 ms a frame,
    // frame 25 gives sample 48000.
    const auto sampleOf = [&](int32_t frame) {
        return int64_t(double(frame) * fDelay * DEF_SAMPRATE / 1000.0);
    };
    std::vector<Placed> sounds;
    for (const Sound& sound : m_sounds) {
        WavReader reader(sound.wav);
        const int64_t start = sampleOf(sound.startFrame);
        int64_t end = start + reader.frames();
        // The earliest later stop wins. A stop on the sound's own start frame does not cut it.
        for (const int32_t stop : m_stops)
            if (stop > sound.startFrame)
                end = std::min(end, sampleOf(stop));
        sounds.push_back({start, end, std::move(reader)});
    }

    const int64_t total = llMs * DEF_SAMPRATE / 1000;
    constexpr size_t kChunk = 48000;
    std::vector<int16_t> mixed(kChunk * 2), part(kChunk * 2);
    std::vector<int32_t> sum(kChunk * 2);
    for (int64_t at = 0; at < total; at += int64_t(kChunk)) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kChunk), total - at));
        std::fill_n(sum.begin(), n * 2, 0);
        // `from` counts in the sound, `until` in the track. With at = 48000 and until = 50000,
        // only 2000 frames are added.
        const auto add = [&](WavReader& reader, int64_t from, int64_t until) {
            reader.read(from, part.data(), n);
            const size_t kept = size_t(std::clamp<int64_t>(until - at, 0, int64_t(n)));
            for (size_t i = 0; i < kept * 2; ++i)
                sum[i] += part[i];
        };
        if (music)
            add(*music, at, at + int64_t(n));
        // Sounds outside this chunk are skipped. One starting inside it gives a negative offset,
        // which read fills with leading zeros.
        for (Placed& p : sounds)
            if (p.start < at + int64_t(n) && p.end > at)
                add(p.reader, at - p.start, p.end);
        // Two samples of 30000 sum to 60000 and are held at 32767 instead of wrapping round to a
        // negative value.
        for (size_t i = 0; i < n * 2; ++i)
            mixed[i] = int16_t(std::clamp<int32_t>(sum[i], std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
        if (!wav.write(mixed.data(), n))
            return false;
    }
    return wav.close();
}

} // namespace rendorix
