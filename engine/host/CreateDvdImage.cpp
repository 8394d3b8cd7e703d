// The conversion job: captures what is missing, then converts audio, encodes every
// presentation and authors the disc, reporting through notifications.
#include "base/Dispatcher.h"
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "encode/Avi2Mpeg.h"
#include "host/Stages.h"

#include <filesystem>

namespace rendorix {

namespace {

template <class F> void forEachPowerPoint(F&& f) {
    const TPowerPointList* list = g_para().lpPowerPointList;
    for (int32_t i = 0; list && i < list->nCount; ++i)
        f(i, listGet(*list, i));
}

// Captures every presentation that has no frame file yet. False ends the job.
bool captureMissing() {
    auto& e = engine();
    const TPowerPointList* list = e.para.lpPowerPointList;
    for (int32_t i = 0; list && i < list->nCount; ++i) {
        RX_LOG("==============\nCreateDvdImage:%d\n=================", i);
        selectPowerPoint(i);
        TPowerPoint* ppt = e.para.lpPowerPoint;
        if (ppt->hFilePlay) {
            RX_LOG("Tempfile[%d] had created !", i);
            continue;
        }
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
        if (result != 0) {
            RX_LOG("FAILED on WaitForGetAviTempFile() [0x%X], FILE:%s, LINE:%d", unsigned(result),
                   "CreateDvdImage", __LINE__);
            return false;
        }
    }
    return true;
}

bool encodeAll() {
    auto& s = stages();
    bool ok = true;
    forEachPowerPoint([&](int32_t i, TPowerPoint* ppt) {
        if (!ok)
            return;
        selectPowerPoint(i);
        if (!s.EnCodeSlide()) {
            RX_FAILED("EnCodeSlide()");
            ok = false;
            return;
        }
        if (!s.CreateSlideIndex()) {
            RX_FAILED("CreateSlideIndex()");
            ok = false;
            return;
        }
        closePlayFile(*ppt);
    });
    return ok;
}

bool runStages() {
    auto& e = engine();
    auto& s = stages();
    auto& p = e.para;

    if (!s.InitMplexMpeg()) {
        RX_FAILED("InitMplexMpeg()");
        return false;
    }
    if (!s.InitAudioLib()) {
        RX_FAILED("InitAudioLib()");
        return false;
    }
    if (!captureMissing())
        return false;

    s.ShowMainWindow(false);
    RX_LOG("Account total progress ...");
    const int32_t total = AccountTotalProgress();
    const intptr_t answer = sendMain(CM_ENCODE_TOTAL_P, total);
    RX_LOG("TotalProgress=%d", total);
    if (answer == 0) {
        RX_FAILED("SendMessage(g_hwndMain, CM_ENCODE_TOTAL_P, iTotalProgress, 0)");
        RX_FAILED("AccountTotalProgress()");
        return false;
    }

    bool announced = true;
    forEachPowerPoint([&](int32_t i, TPowerPoint*) {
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

    RX_LOG("Convert all audio file ...");
    if (!s.PrepareJobSound()) {
        RX_FAILED("PrepareJobSound()");
        return false;
    }
    if (!s.ConvertAllWavAudio2Mp2()) {
        RX_FAILED("ConvertAllWavAudio2Mp2()");
        return false;
    }
    RX_LOG("Encoder ...");
    if (!s.LoadBackgroundFile(p.szBgFile)) {
        RX_FAILED("LoadBackgroundFile(g_para.szBgFile)");
        return false;
    }
    if (!encodeAll())
        return false;
    if (!p.bOutMpegFile && !s.DirAdeauthor()) {
        RX_FAILED("DirAdeauthor()");
        return false;
    }
    return true;
}

} // namespace

int32_t AccountTotalProgress() {
    const auto& p = g_para();
    int32_t total = isSet(p.DvdMenu.szAudioTempFile) ? 1 : 0;
    forEachPowerPoint([&](int32_t, TPowerPoint* ppt) {
        if (isSet(ppt->DvdMenu.szAudioTempFile))
            ++total;
        if (ppt->bAutoPlay)
            total += isSet(ppt->szAudioFile) ? 2 : 1;
        if (ppt->bManualPlay)
            ++total;
        const TSlideList* slides = ppt->lpSlideList;
        for (int32_t s = 0; slides && s < slides->nCount; ++s) {
            const TSlide* slide = slides->ppItems[s];
            // A slide's movie in manual play is multiplexed and given its buttons: two steps. In
            // automatic play it is part of its build's step. A movie that cannot be read is left
            // out and sends none.
            if (ppt->bManualPlay && isSet(slide->szVideoFile) &&
                ProbeMovie(std::filesystem::path(toUtf8(textOf(slide->szVideoFile))), g_para().fDelay)
                    .convertible)
                total += 2;
            for (int32_t b = 0; b < slide->lpBuildList->nCount; ++b) {
                const TBuild* build = slide->lpBuildList->ppItems[b];
                if (ppt->bAutoPlay)
                    total += 3;
                if (ppt->bManualPlay)
                    total += isSet(build->szAudioTempFile) ? 5 : 3;
            }
        }
    });
    return total + (p.bOutMpegFile ? 2 : 1);
}

void ThreadProcCreateDvdImage() {
    auto& e = engine();
    RX_LOG("Now to CreateDvdImage [ThreadProcCreateDvdImage]...");
    e.stepMessages = 0;
    bool ok = false;
    try {
        ok = runStages();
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
    if (result == RENDORIX_JOB_SUCCESS && toUtf8(textOf(e.para.szTempPath)).size() >= 4)
        workFiles().removeAll();
    static const char* const kNames[] = {"Success", "Canceled", "Error"};
    RX_LOG("End of CreateDvdImage [%s]. \n", kNames[result]);
    stages().ShowMainWindow(false);
    RX_LOG("Result=%d", result);
    e.jobRunning = false;
    sendMain(CM_ENCODE_END, result);
}

} // namespace rendorix
