/*
 * Records a rehearsal as one sound stream and cuts it into a WAV file for each build shown.
 * begin() starts the recorder with the first build and notes when each build appeared; end() stops
 * it and fetches the stream's start on the same clock. keep() uses the difference between the two
 * times to find each build's place in the stream, writes the takes and points the builds at them.
 * Both keep() and discard() call end() first, since the stream must be closed before it is read or
 * removed.
 */
#include "narration/NarrationTakes.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "narration/NarrationCapture.h"
#include "narration/RecordWaveFile.h"
#include "rendorix/Rendorix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>

namespace rendorix {

namespace {

// The cuts below assume the stream was recorded in this format, so it must match the recorder's
// own.
const PcmFormat kFormat{2, 48000, 16};

std::filesystem::path workFolder() {
    return std::filesystem::path(toUtf8(textOf(g_para().szTempPath)));
}

std::string idOf(const TPowerPoint& ppt) {
    return std::to_string(ppt.nID);
}

// Bytes of `frames` video frames of sound.
uint64_t bytesOf(int32_t frames) {
    // Rounded down to whole 4-byte blocks: 10 frames of 33.37 ms are 333.7 ms, 64,070 bytes, cut
    // to 64,068. A frame counts as at least 1 ms.
    const double ms = frames * std::max(1.0, g_para().fDelay);
    return uint64_t(std::llround(ms * kFormat.bytesPerSecond() / 1000.0)) / kFormat.blockAlign() *
           kFormat.blockAlign();
}

// Copies `bytes` of the stream into `out`, silence once the stream has no more.
bool copySound(std::ifstream& stream, RecordWaveFile& out, uint64_t bytes) {
    std::vector<char> buffer(kFormat.bytesPerSecond() / 4);
    while (bytes > 0) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), bytes));
        size_t got = 0;
        if (stream) {
            stream.read(buffer.data(), std::streamsize(want));
            got = size_t(stream.gcount());
        }
        // Whatever the read did not fill becomes silence. A stream that has ended, or could not be
        // opened, gives nothing, so the output still gets its full length.
        std::fill(buffer.begin() + std::ptrdiff_t(got), buffer.begin() + std::ptrdiff_t(want), 0);
        if (!out.write(buffer.data(), want))
            return false;
        bytes -= want;
    }
    return true;
}

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A stream with no file behind it yields no bytes, so copySound() fills everything with zeros.
bool silence(RecordWaveFile& out, uint64_t bytes) {
    std::ifstream none;
    return copySound(none, out, bytes);
}

} // namespace

std::filesystem::path NarrationTakes::takeFile(const TPowerPoint& ppt, int32_t slide, int32_t build) {
    // Slide and build count from 0 but are named from 1: presentation 5, slide 0, build 2 gives
    // record5-1-3.wav.
    return workFolder() / ("record" + idOf(ppt) + "-" + std::to_string(slide + 1) + "-" +
                           std::to_string(build + 1) + ".wav");
}

bool NarrationTakes::begin(const TPowerPoint& ppt, int32_t slide, int32_t build) {
    // After end() the builds shown are still listed, so the recorder is not started again over the
    // stream before discard() clears them. If the start failed the list is still empty, and the
    // next build tries again.
    if (!m_running && m_shown.empty()) {
        m_stream = workFolder() / ("record" + idOf(ppt) + "-session.wav");
        m_streamMs = -1;
        // The recorder keeps the address of m_streamMs until the stop, so this object must not
        // move or go away while recording.
        if (StartRecord(m_stream.u16string().c_str(), &m_streamMs) != 1) {
            RX_LOG("The narration did not start; the session goes on without a voice.");
            return false;
        }
        m_running = true;
    }
    if (m_running)
        m_shown.push_back({slide, build, steadyUs()});
    return m_running;
}

void NarrationTakes::end() {
    if (!m_running)
        return;
    m_running = false;
    StopRecord();
    // Read after the stop, when no later delivery can still move the estimate.
    m_streamStartUs = recordingStartUs();
}

bool NarrationTakes::keep(TPowerPoint& ppt) {
    end();
    const TSlideList& slides = *ppt.lpSlideList;
    auto buildAt = [&](int32_t s, int32_t b) -> TBuild& {
        return *slides.ppItems[s]->lpBuildList->ppItems[b];
    };

    // The takes, in the order the builds were shown, each as long as the build was rehearsed.
    std::vector<std::pair<int32_t, int32_t>> taken;
    // Without any sound there is no start time; the first build's time stands in and the takes
    // come out silent.
    const int64_t streamStartUs =
        m_streamStartUs >= 0 ? m_streamStartUs : (m_shown.empty() ? 0 : m_shown[0].atUs);
    // A build shown twice ends with its later take, as both use the same file name and opening
    // replaces the file.
    for (const auto& [s, b, atUs] : m_shown) {
        TBuild& build = buildAt(s, b);
        if (build.nRehearsed <= 0 || build.nPlay != build.nRehearsed)
            break; // left before its end: neither its time nor its voice is kept
        const auto file = takeFile(ppt, s, b);
        RecordWaveFile take;
        if (!take.open(file, kFormat))
            return false;
        // Where the build appeared in the stream; before the stream's first sound is silence.
        const int64_t offsetBytes = (atUs - streamStartUs) * int64_t(kFormat.bytesPerSecond()) / 1000000 /
                                    kFormat.blockAlign() * kFormat.blockAlign();
        std::ifstream stream(m_stream, std::ios::binary);
        uint64_t length = bytesOf(build.nPlay);
        if (offsetBytes < 0) {
            // Silence fills the time before the first sound, but no more than the build's own
            // length; the rest comes from the start of the stream.
            const uint64_t lead = std::min<uint64_t>(uint64_t(-offsetBytes), length);
            if (!silence(take, lead))
                return false;
            length -= lead;
            stream.seekg(std::streamoff(RecordWaveFile::kHeaderBytes));
        } else {
            stream.seekg(std::streamoff(RecordWaveFile::kHeaderBytes + uint64_t(offsetBytes)));
        }
        if (!copySound(stream, take, length))
            return false;
        take.close();
        copyText(build.szAudioFile, file.u16string());
        copyText(build.szAudioTempFile, file.u16string());
        // The byte count can still be read after the close.
        build.nAudioLength = int32_t(take.dataBytes() * 1000 / kFormat.bytesPerSecond());
        taken.emplace_back(s, b);
    }

    // The narration replaces the presentation's music: automatic play hears each build's take
    // from the build's start, as it hears any sound a build starts, and manual play in its clip.
    for (auto& file : ppt.szMusicFiles)
        copyText(file, std::u16string_view());
    // The music is cleared whether or not a take was cut.
    std::fill(std::begin(ppt.nMusicLengths), std::end(ppt.nMusicLengths), 0);
    copyText(ppt.szAudioFile, std::u16string_view());
    ppt.nAudioLength = 0;
    RX_LOG("Narration kept: %zu builds narrated.", taken.size());
    discard();
    return true;
}

// Removes the session stream but not the takes keep() has cut, and empties the list so that
// begin() can start a new session.
void NarrationTakes::discard() {
    end();
    std::error_code ec;
    if (!m_stream.empty())
        std::filesystem::remove(m_stream, ec);
    m_stream.clear();
    m_shown.clear();
}

} // namespace rendorix
