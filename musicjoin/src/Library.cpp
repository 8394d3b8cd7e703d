#include "Library.h"

#include "halvoran/Utf.h"

#include "AudioUtil.h"
#include "MediaSource.h"
#include "sonavex/SonavexLog.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace sonavex {

namespace {

// An instance and the means to stop its render when it is deleted: the progress callback pumps
// the host's messages, so a host may delete, or add to, the very instance it is rendering.
struct Entry {
    AudioUtil util;
    std::stop_source deleted;
};
using EntryPtr = std::shared_ptr<Entry>;

// The design has the wizard call everything from one thread; the lock only makes a second
// host thread harmless instead of undefined.
struct Library {
    std::mutex mutex;
    std::array<EntryPtr, kMaxInstances> slots;
    std::atomic<SonavexProgressCallBack> progress{nullptr};
};

Library& library() {
    static Library state;
    return state;
}

HAUDIOUTIL handleOf(const EntryPtr& entry) {
    return reinterpret_cast<HAUDIOUTIL>(entry.get());
}

// The instance behind a handle, or null (logged) for a handle that is not in the table: a stale
// or foreign handle is refused rather than followed. The caller's reference keeps the instance
// alive while it works, even when the host deletes it meanwhile.
EntryPtr find(HAUDIOUTIL handle) {
    {
        std::lock_guard lock(library().mutex);
        for (const auto& slot : library().slots)
            if (slot && handleOf(slot) == handle)
                return slot;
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

RenderResult renderWithCallBack(const Entry& entry, const std::filesystem::path& out, uint32_t sampleRate) {
    // The callback is looked up at each report: the host may replace it while a render runs.
    auto progress = [](int percent) {
        SonavexProgressCallBack callBack = library().progress;
        return !callBack || callBack(percent) != 0;
    };
    return entry.util.render(out, sampleRate, progress, entry.deleted.get_token());
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    return halvoran::toUtf8(text);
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
    auto entry = std::make_shared<Entry>();
    std::lock_guard lock(library().mutex);
    for (auto& slot : library().slots) {
        if (slot)
            continue;
        slot = std::move(entry);
        return handleOf(slot);
    }
    SVX_LOG("!! Too Many AudioUtil !!!\n\n");
    return nullptr;
}

void DeleteAudioUtil(HAUDIOUTIL audioUtil) {
    EntryPtr doomed;
    {
        std::lock_guard lock(library().mutex);
        for (auto& slot : library().slots)
            if (slot && handleOf(slot) == audioUtil)
                doomed = std::move(slot);
    }
    if (!doomed) {
        SVX_LOG("!! AudioUtil not found !!!\n\n");
        return;
    }
    // A render of this instance further up the stack stops at its next step and cleans up.
    doomed->deleted.request_stop();
}

int32_t AddFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file) {
    return api::AddFilePartToAudioUtil(audioUtil, file, 0, 0);
}

int32_t AddFilePartToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs) {
    EntryPtr entry = find(audioUtil);
    std::filesystem::path path;
    return entry && pathFrom(file, path) && entry->util.addFile(path, startMs, stopMs);
}

int32_t InsertFileToAudioUtil(HAUDIOUTIL audioUtil, const char16_t* file, int64_t startMs, int64_t stopMs,
                              int64_t begin) {
    EntryPtr entry = find(audioUtil);
    std::filesystem::path path;
    return entry && pathFrom(file, path) && entry->util.addFile(path, startMs, stopMs, begin);
}

int32_t RenderAudioUtilToFile(HAUDIOUTIL audioUtil, const char16_t* outFile, uint32_t sampleRate) {
    EntryPtr entry = find(audioUtil);
    std::filesystem::path path;
    return entry && pathFrom(outFile, path) &&
           renderWithCallBack(*entry, path, sampleRate) == RenderResult::Done;
}

int32_t FadeLastFileOfAudioUtil(HAUDIOUTIL audioUtil, int64_t fadeInEndMs, int64_t fadeOutStartMs) {
    EntryPtr entry = find(audioUtil);
    return entry && entry->util.fadeLastFile(fadeInEndMs, fadeOutStartMs);
}

int32_t FadeFileOfAudioUtil(HAUDIOUTIL audioUtil, int32_t index, int64_t beginMs, int64_t endMs,
                            int32_t fadeIn) {
    EntryPtr entry = find(audioUtil);
    return entry && entry->util.fade(index, beginMs, endMs, fadeIn != 0);
}

int32_t HasFilesInAudioUtil(HAUDIOUTIL audioUtil) {
    EntryPtr entry = find(audioUtil);
    return entry && entry->util.fileCount() > 0;
}

int32_t GetAudioUtilFileCount(HAUDIOUTIL audioUtil) {
    EntryPtr entry = find(audioUtil);
    return entry ? entry->util.fileCount() : 0;
}

int32_t GetLastAddAudioLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    EntryPtr entry = find(audioUtil);
    return entry && api::GetAddAudioLength(audioUtil, entry->util.fileCount() - 1, lengthMs);
}

int32_t GetAddAudioLength(HAUDIOUTIL audioUtil, int32_t index, int64_t* lengthMs) {
    EntryPtr entry = find(audioUtil);
    if (!entry || !entry->util.validIndex(index) || !lengthMs)
        return 0;
    *lengthMs = msFromUnits(entry->util.fileLength(index));
    return 1;
}

int32_t GetLastFileTimeline(HAUDIOUTIL audioUtil, int64_t* startMs, int64_t* stopMs) {
    EntryPtr entry = find(audioUtil);
    return entry && api::GetFileTimeline(audioUtil, entry->util.fileCount() - 1, startMs, stopMs);
}

int32_t GetFileTimeline(HAUDIOUTIL audioUtil, int32_t index, int64_t* startMs, int64_t* stopMs) {
    EntryPtr entry = find(audioUtil);
    if (!entry || !entry->util.validIndex(index) || !startMs || !stopMs)
        return 0;
    *startMs = msFromUnits(entry->util.fileSpan(index).start);
    *stopMs = msFromUnits(entry->util.fileSpan(index).stop);
    return 1;
}

int32_t GetAudioUtilLength(HAUDIOUTIL audioUtil, int64_t* lengthMs) {
    EntryPtr entry = find(audioUtil);
    if (!entry || entry->util.fileCount() == 0 || !lengthMs)
        return 0;
    *lengthMs = msFromUnits(entry->util.totalLength());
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
