// The conversion job: captures what is missing, then converts audio, encodes every
// presentation and authors the disc, reporting through notifications.
#include "base/Dispatcher.h"
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/DirAdeAuthor.h"
#include "disc/SlideIndex.h"
#include "encode/BGMusic.h"
#include "encode/PptEncode.h"
#include "host/JobStart.h"
#include "host/Stages.h"
#include "show/FrameToAvi.h"

#include <filesystem>

namespace rendorix {

namespace {

template <class F> void forEachPowerPoint(const JobSettings& job, F&& f) {
    for (size_t i = 0; i < job.decks.size(); ++i)
        f(int32_t(i), job.decks[i].record);
}

// Captures every presentation that has no frame file yet. False ends the job.
bool captureMissing(const JobSettings& job) {
    auto& e = engine();
    for (int32_t i = 0; i < int32_t(job.decks.size()); ++i) {
        RX_LOG("==============\nCreateDvdImage:%d\n=================", i);
        selectPowerPoint(i);
        TPowerPoint* ppt = job.decks[size_t(i)].record;
        if (ppt->hFilePlay) {
            RX_LOG("Tempfile[%d] had created !", i);
            continue;
        }
        // The capture is two steps of the job: the office opening the presentation (its length
        // unknown), then the show, whose step the capture sends once it knows the builds.
        // The file's name: a whole path would push the rest of the status off a terminal's line.
        const std::string name = std::filesystem::path(toUtf8(textOf(ppt->szFile))).filename().string();
        if (!SetRunMessageEx(-1, ht_loading, {toUtf16(name)}))
            return false;
        if (sendMain(CM_CON_GETAVI) == 0) {
            RX_FAILED("SendMessage(g_hwndMain, CM_CON_GETAVI, 0, 0)");
            return false;
        }
        int32_t result;
        if (!e.captureEvent.wait(e.shuttingDown)) {
            RX_LOG("Faild to WaitForSingleObject !! %s,%d", "CreateDvdImage", __LINE__);
            result = -1;
        } else {
            result = e.captureResult;
        }
        if (result != RENDORIX_JOB_SUCCESS) {
            RX_LOG("FAILED on WaitForGetAviTempFile() [0x%X], FILE:%s, LINE:%d", unsigned(result),
                   "CreateDvdImage", __LINE__);
            return false;
        }
    }
    return true;
}

int32_t missingCaptures(const JobSettings& job) {
    int32_t count = 0;
    forEachPowerPoint(job, [&](int32_t, TPowerPoint* ppt) { count += ppt->hFilePlay ? 0 : 1; });
    return count;
}

bool sendTotal(int32_t total, bool revised) {
    const intptr_t answer = sendMain(CM_ENCODE_TOTAL_P, total, revised ? RENDORIX_TOTAL_REVISED : 0);
    RX_LOG(revised ? "TotalProgress=%d (revised)" : "TotalProgress=%d", total);
    if (answer == 0) {
        // The host answers 0 when the user cancels, as it does to every step: the job ends as
        // cancelled, not failed.
        RX_LOG("Canceled !!!");
        engine().bCancel = 1;
        return false;
    }
    return true;
}

// The steps sent so far and those still to come; sent when it differs from what the host has.
bool reviseTotal(const JobSettings& job, int32_t& total, bool sentBefore) {
    const int32_t now = engine().stepMessages + AccountTotalProgress(job);
    if (sentBefore && now == total)
        return true;
    total = now;
    return sendTotal(total, sentBefore);
}

bool encodeAll(const JobSettings& job) {
    auto& s = stages();
    bool ok = true;
    forEachPowerPoint(job, [&](int32_t i, TPowerPoint* ppt) {
        if (!ok)
            return;
        selectPowerPoint(i);
        if (!s.EnCodeSlide(job)) {
            RX_FAILED("EnCodeSlide()");
            ok = false;
            return;
        }
        if (!s.CreateSlideIndex(job)) {
            RX_FAILED("CreateSlideIndex()");
            ok = false;
            return;
        }
        closePlayFile(*ppt);
    });
    return ok;
}

bool runStages(const JobSettings& job) {
    auto& s = stages();

    if (!s.InitMplexMpeg(job)) {
        RX_FAILED("InitMplexMpeg()");
        return false;
    }
    if (!s.InitAudioLib(job)) {
        RX_FAILED("InitAudioLib()");
        return false;
    }
    // Captures come first but their builds are known only once each has run: the total sent
    // before them counts what is known, and is revised once the presentations are analysed.
    const int32_t captures = missingCaptures(job);
    int32_t total = 0;
    if (captures > 0) {
        total = 2 * captures + AccountTotalProgress(job);
        if (!sendTotal(total, false))
            return false;
    }
    if (!captureMissing(job))
        return false;

    hostEvents().showMainWindow(false);
    RX_LOG("Account total progress ...");
    if (!reviseTotal(job, total, captures > 0))
        return false;

    bool announced = true;
    forEachPowerPoint(job, [&](int32_t i, TPowerPoint*) {
        if (!announced)
            return;
        selectPowerPoint(i);
        if (sendMain(CM_ENCODE_PPT, i) == 0) {
            RX_FAILED("SendMessage(g_hwndMain, CM_ENCODE_PPT, i, 0)");
            announced = false;
        }
    });
    if (!announced)
        return false;
    // The host may give a presentation its music as it is announced.
    if (!reviseTotal(job, total, true))
        return false;

    RX_LOG("Convert all audio file ...");
    if (!s.PrepareJobSound(job)) {
        RX_FAILED("PrepareJobSound()");
        return false;
    }
    if (!s.ConvertAllWavAudio2Mp2(job)) {
        RX_FAILED("ConvertAllWavAudio2Mp2()");
        return false;
    }
    RX_LOG("Encoder ...");
    if (!s.LoadBackgroundFile(job.backgroundFile.c_str())) {
        RX_FAILED("LoadBackgroundFile(g_para.szBgFile)");
        return false;
    }
    if (!encodeAll(job))
        return false;
    if (!job.filesOut() && !s.DirAdeauthor(job)) {
        RX_FAILED("DirAdeauthor()");
        return false;
    }
    return true;
}

} // namespace

int32_t AccountTotalProgress(const JobSettings& job) {
    int32_t total = SoundConversionSteps(job);
    forEachPowerPoint(job, [&](int32_t, TPowerPoint* ppt) {
        total += EncodeSlideSteps(job, *ppt) + SlideIndexSteps(job, *ppt);
    });
    return total + (job.filesOut() ? 0 : AuthoringSteps(job));
}

void ThreadProcCreateDvdImage() {
    auto& e = engine();
    RX_LOG("Now to CreateDvdImage [ThreadProcCreateDvdImage]...");
    e.stepMessages = 0;
    bool ok = false;
    JobSettings job;
    try {
        // Made here, once: the record stays the hosts' form, and the stages get this instead.
        job = currentJobSettings();
        ok = runStages(job);
    } catch (...) {
        logCaughtException(std::current_exception());
        RX_LOG("Excepption in ThreadProcCreateDvdImage !!!");
        ok = false;
    }
    try {
        stages().ReleaseEncoder();
    } catch (...) {
        logCaughtException(std::current_exception());
    }

    const int32_t result = e.bCancel ? RENDORIX_JOB_CANCELED : ok ? RENDORIX_JOB_SUCCESS : RENDORIX_JOB_ERROR;
    if (result == RENDORIX_JOB_SUCCESS && job.workFolder.string().size() >= 4)
        workFiles().removeAll();
    static const char* const kNames[] = {"Success", "Canceled", "Error"};
    RX_LOG("End of CreateDvdImage [%s]. \n", kNames[result]);
    hostEvents().showMainWindow(false);
    RX_LOG("Result=%d", result);
    e.jobRunning = false;
    sendMain(CM_ENCODE_END, result);
}

} // namespace rendorix
