#include "Library.h"

#include "AudioUtil.h"
#include "MediaSource.h"
#include "sonavex/SonavexLog.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace sonavex {

namespace {

// The design has the wizard call everything from one thread; the lock only makes a second
// host thread harmless instead of undefined.
struct Library {
    std::mutex mutex;
    std::array<std::unique_ptr<AudioUtil>, kMaxInstances> slots;
    std::atomic<SonavexProgressCallBack> progress{nullptr};
};

Library& library() {
    static Library state;
    return state;
}

HAUDIOUTIL handleOf(const AudioUtil* audioUtil) {
    return reinterpret_cast<HAUDIOUTIL>(const_cast<AudioUtil*>(audioUtil));
}

// The instance behind a handle, or null (logged) for a handle that is not in the table: a stale
// or foreign handle is refused rather than followed.
AudioUtil* find(HAUDIOUTIL handle) {
    {
        std::lock_guard lock(library().mutex);
        for (auto& slot : library().slots)
            if (slot && handleOf(slot.get()) == handle)
                return slot.get();
    }
    SVX_LOG("!! AudioUtil not found !!!\n\n");
    return nullptr;
}

bool pathFrom(const char16_t* text, std::filesystem::path& path) {
    if (!text || !*text) {
        SVX_FAILED("lpFileName: no file name given");
        return false;
    }
    path = toUtf8(text);
    return true;
}

int64_t msFromUnits(int64_t units) {
    return units / kUnitsPerMs;
}

RenderResult renderWithCallBack(const AudioUtil& audioUtil, const std::filesystem::path& out,
                                uint32_t sampleRate) {
    // The callback is looked up at each report: the host may replace it while a render runs.
    auto progress = [](int percent) {
        SonavexProgressCallBack callBack = library().progress;
        return !callBack || callBack(percent) != 0;
    };
    return audioUtil.render(out, sampleRate, progress);
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate names no file anyone could have made
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace api {

SonavexLogCallBack SetAudioUtilLogCallBack(SonavexLogCallBack callBack) {
    return Log::setCallBack(callBack);
}

SonavexProgressCallBack SetAudioUtilProgressCallBack(SonavexProgressCallBack callBack) {
    library().progress = callBack;
    return callBack;
}

HAUDIOUTIL CreateAudioUtil() {
    auto audioUtil = std::make_unique<AudioUtil>();
    std::lock_guard lock(library().mutex);
    for (auto& slot : library().slots) {
        if (slot)
            continue;
        slot = std::move(audioUtil);
        return handleOf(slot.get());
    }
    SVX_LOG("!! Too Many AudioUtil !!!\n\n");
    return nullptr;
}

void DeleteAudioUtil(HAUDIOUTIL audioUtil) {
    std::unique_ptr<AudioUtil> doomed;
    {
        std::lock_guard lock(library().mutex);
        for (auto& slot : library().slots)
            if (slot && handleOf(slot.get()) == audioUtil)
                doomed = std::move(slot);
    }
    if (!doomed)
        SVX_LOG("!! AudioUtil not found !!!\n\n");
}

int32_t AddFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file) {
    return api::AddFilePartToAudioUtil(audioUtil, file, 0, 0);
}

int32_t AddFilePartToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs) {
    AudioUtil* instance = find(audioUtil);
    std::filesystem::path path;
    return instance && pathFrom(file, path) && instance->addFile(path, startMs, stopMs);
}

int32_t InsertFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs,
                              int64_t begin) {
    AudioUtil* instance = find(audioUtil);
    std::filesystem::path path;
    return instance && pathFrom(file, path) && instance->addFile(path, startMs, stopMs, begin);
}

int32_t RenderAudioUtilToFile(HAUDIOUTIL audioUtil, const char16_t* outFile, uint32_t sampleRate) {
    AudioUtil* instance = find(audioUtil);
    std::filesystem::path path;
    return instance && pathFrom(outFile, path) &&
           renderWithCallBack(*instance, path, sampleRate) == RenderResult::Done;
}

int32_t FadeLastFileOfAudioUtil(HAUDIOUTIL audioUtil, int64_t fadeInEndMs, int64_t fadeOutStartMs) {
    AudioUtil* instance = find(audioUtil);
    return instance && instance->fadeLastFile(fadeInEndMs, fadeOutStartMs);
}

int32_t FadeFileOfAudioUtil(HAUDIOUTIL audioUtil, int32_t index, int64_t beginMs, int64_t endMs,
                            int32_t fadeIn) {
    AudioUtil* instance = find(audioUtil);
    return instance && instance->fade(index, beginMs, endMs, fadeIn != 0);
}

int32_t HasFilesInAudioUtil(HAUDIOUTIL audioUtil) {
    AudioUtil* instance = find(audioUtil);
    return instance && instance->fileCount() > 0;
}

int32_t GetAudioUtilFileCount(HAUDIOUTIL audioUtil) {
    AudioUtil* instance = find(audioUtil);
    return instance ? instance->fileCount() : 0;
}

int32_t GetLastAddAudioLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    AudioUtil* instance = find(audioUtil);
    return instance && api::GetAddAudioLength(audioUtil, instance->fileCount() - 1, lengthMs);
}

int32_t GetAddAudioLength(HAUDIOUTIL audioUtil, int32_t index, int64_t* lengthMs) {
    AudioUtil* instance = find(audioUtil);
    if (!instance || !instance->validIndex(index) || !lengthMs)
        return 0;
    *lengthMs = msFromUnits(instance->fileLength(index));
    return 1;
}

int32_t GetLastFileTimeline(HAUDIOUTIL audioUtil, int64_t* startMs, int64_t* stopMs) {
    AudioUtil* instance = find(audioUtil);
    return instance && api::GetFileTimeline(audioUtil, instance->fileCount() - 1, startMs, stopMs);
}

int32_t GetFileTimeline(HAUDIOUTIL audioUtil, int32_t index, int64_t* startMs, int64_t* stopMs) {
    AudioUtil* instance = find(audioUtil);
    if (!instance || !instance->validIndex(index) || !startMs || !stopMs)
        return 0;
    *startMs = msFromUnits(instance->fileSpan(index).start);
    *stopMs = msFromUnits(instance->fileSpan(index).stop);
    return 1;
}

int32_t GetAudioUtilLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    AudioUtil* instance = find(audioUtil);
    if (!instance || instance->fileCount() == 0 || !lengthMs)
        return 0;
    *lengthMs = msFromUnits(instance->totalLength());
    return 1;
}

int32_t GetAudioFileLength(const char16_t* file, int64_t* lengthMs) {
    if (lengthMs)
        *lengthMs = 0;
    std::filesystem::path path;
    if (!pathFrom(file, path))
        return 0;
    auto length = measureAudioLength(path);
    if (!length)
        return 0;
    if (lengthMs)
        *lengthMs = msFromUnits(*length);
    return 1;
}

int32_t ConvertAudioFile(const char16_t* inFile, const char16_t* outFile, int64_t* lengthMs) {
    HAUDIOUTIL lpAudioUtil = api::CreateAudioUtil();
    if (!lpAudioUtil) {
        SVX_FAILED("lpAudioUtil");
        return 0;
    }
    // The instance goes back to the table on every way out, so failures cannot fill it up.
    std::unique_ptr<SonavexAudioUtil, void (*)(HAUDIOUTIL)> owner(lpAudioUtil, &api::DeleteAudioUtil);
    if (!api::AddFileToAudioUtil(lpAudioUtil, inFile)) {
        SVX_FAILED("AddFileToAudioUtil(lpAudioUtil, lpFile)");
        return 0;
    }
    // Before the render, so that the caller has the length even when the render fails.
    if (lengthMs)
        api::GetAddAudioLength(lpAudioUtil, 0, lengthMs);
    return api::RenderAudioUtilToFile(lpAudioUtil, outFile, 48000);
}

} // namespace api
} // namespace sonavex
