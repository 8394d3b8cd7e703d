#include "narration/NarrationTakes.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "narration/NarrationCapture.h"
#include "narration/RecordWaveFile.h"
#include "rendorix/Rendorix.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace rendorix {

namespace {

const PcmFormat kFormat{2, 48000, 16};

std::filesystem::path workFolder() {
    return std::filesystem::path(toUtf8(textOf(g_para().szTempPath)));
}

// Copies a take's samples into the music, cut or padded with silence to `bytes`.
bool appendTake(RecordWaveFile& music, const std::filesystem::path& take, uint64_t bytes) {
    std::ifstream in(take, std::ios::binary);
    in.seekg(std::streamoff(RecordWaveFile::kHeaderBytes));
    std::vector<char> buffer(kFormat.bytesPerSecond() / 4);
    uint64_t written = 0;
    while (in && written < bytes) {
        in.read(buffer.data(), std::streamsize(std::min<uint64_t>(buffer.size(), bytes - written)));
        const auto got = size_t(in.gcount());
        if (got == 0)
            break;
        if (!music.write(buffer.data(), got))
            return false;
        written += got;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    while (written < bytes) {
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), bytes - written));
        if (!music.write(buffer.data(), n))
            return false;
        written += n;
    }
    return true;
}

} // namespace

std::filesystem::path NarrationTakes::takeFile(const TPowerPoint& ppt, int32_t slide, int32_t build) {
    return workFolder() / ("record" + std::to_string(ppt.nID) + "-" + std::to_string(slide + 1) + "-" +
                           std::to_string(build + 1) + ".wav");
}

std::filesystem::path NarrationTakes::presentationFile(const TPowerPoint& ppt) {
    return workFolder() / ("record" + std::to_string(ppt.nID) + ".wav");
}

bool NarrationTakes::begin(const TPowerPoint& ppt, int32_t slide, int32_t build) {
    // A build shown again (the speaker went back) is recorded again.
    const auto file = takeFile(ppt, slide, build);
    if (std::any_of(m_takes.begin(), m_takes.end(), [&](const Take& t) { return t.file == file; })) {
        end();
        std::erase_if(m_takes, [&](const Take& t) { return t.file == file; });
    }
    // The takes are one stream cut at the builds: a microphone that starts late loses the start
    // of the first build only.
    m_takes.push_back(Take{slide, build, file});
    if (!switchRecordFile(file, &m_takes.back().ms)) {
        RX_LOG("No narration for slide %d, build %d.", slide + 1, build + 1);
        m_takes.pop_back();
        m_running = false;
        return false;
    }
    m_running = true;
    return true;
}

void NarrationTakes::end() {
    if (!m_running)
        return;
    m_running = false;
    StopRecord();
}

bool NarrationTakes::keep(TPowerPoint& ppt) {
    end();
    const double msPerFrame = std::max(1.0, g_para().fDelay);
    const auto music = presentationFile(ppt);
    RecordWaveFile joined;
    if (!joined.open(music, kFormat))
        return false;
    int64_t totalMs = 0;
    const TSlideList& slides = *ppt.lpSlideList;
    for (int32_t s = 0; s < slides.nCount; ++s) {
        const TBuildList& builds = *slides.ppItems[s]->lpBuildList;
        for (int32_t b = 0; b < builds.nCount; ++b) {
            TBuild& build = *builds.ppItems[b];
            const auto take = std::find_if(m_takes.begin(), m_takes.end(),
                                           [&](const Take& t) { return t.slide == s && t.build == b; });
            // Only a build that took its rehearsed time is spoken over: the others keep theirs.
            const bool spoken = take != m_takes.end() && take->ms >= 0 && build.nRehearsed > 0 &&
                                build.nPlay == build.nRehearsed;
            const int64_t ms = std::llround(build.nPlay * msPerFrame);
            const uint64_t bytes =
                uint64_t(ms) * kFormat.bytesPerSecond() / 1000 / kFormat.blockAlign() * kFormat.blockAlign();
            if (!appendTake(joined, spoken ? take->file : std::filesystem::path(), bytes)) {
                joined.close();
                return false;
            }
            totalMs += ms;
            if (spoken) {
                copyText(build.szAudioFile, take->file.u16string());
                copyText(build.szAudioTempFile, take->file.u16string());
                build.nAudioLength = take->ms;
            }
        }
    }
    joined.close();
    // The presentation's music is the narration; a host that joins its music list finds it
    // there, and the engine converts it as it is.
    for (auto& file : ppt.szMusicFiles)
        copyText(file, std::u16string_view());
    std::fill(std::begin(ppt.nMusicLengths), std::end(ppt.nMusicLengths), 0);
    copyText(ppt.szMusicFiles[0], music.u16string());
    ppt.nMusicLengths[0] = int32_t(totalMs);
    copyText(ppt.szAudioFile, music.u16string());
    ppt.nAudioLength = int32_t(totalMs);
    RX_LOG("Narration kept: %s, %lld ms.", music.c_str(), static_cast<long long>(totalMs));
    m_takes.clear();
    return true;
}

void NarrationTakes::discard() {
    end();
    for (const Take& t : m_takes) {
        std::error_code ec;
        std::filesystem::remove(t.file, ec);
    }
    m_takes.clear();
}

} // namespace rendorix
