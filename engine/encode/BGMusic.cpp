/*
 * Converts the job's menu, automatic-play and build sounds one at a time and writes each result's
 * path over the record field that named the source, so that whoever reads the record afterwards
 * finds the converted file. ConvertWavFile drives the converter; ConvertAudio2Mp2 puts a progress
 * step in front of it, and the job-wide pass goes through that. The pass and SoundConversionSteps
 * walk the same fields under the same conditions, so a change to one walk has to be made in the
 * other or the step count no longer matches.
 */
#include "encode/BGMusic.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "encode/AudioLib.h"
#include "encode/SoundFormat.h"

#include <cstdio>

namespace rendorix {

namespace {

// Releases the converter on every path once it was set up.
struct ConvertorSession {
    bool active = false;
    ~ConvertorSession() {
        if (active)
            qvx_UnInitConvertor();
    }
};

// The name of a converted sound in the working folder, with the job's format's extension.
std::string mp2Name(const JobSettings& job, const char* format, int a, int b = 0, int c = 0) {
    char name[64];
    // The name pattern may use fewer numbers than are passed, since printf ignores surplus
    // arguments. "m%d-%03d-%02d" with 0, 4 and 1 gives "m0-004-01".
    std::snprintf(name, sizeof name, format, a, b, c);
    return std::string(name) + "." + AudioExtension(job.audioFormat);
}

// Deck menus are numbered from 0, so the first is "Menu0", which stays apart from the disc's own
// "MainMenu" in the same folder.
std::string menuName(int k) {
    return "Menu" + std::to_string(k);
}

} // namespace

bool InitAudioLib(const JobSettings&) {
    return true;
}

// Settings have to come between qvx_InitConvertor and qvx_StartConvert. Each failure is logged and
// returned as false, and exceptions, from the text conversion for example, end here the same way
// instead of reaching the caller.
bool ConvertWavFile(const char16_t* source, const char16_t* target, int32_t format) {
    try {
        const std::string from = toUtf8(textOf(source)), to = toUtf8(textOf(target));
        RX_LOG("ConvertWavFile : %s->%s", from.c_str(), to.c_str());
        ConvertorSession session;
        int32_t hr = qvx_InitConvertor(from.c_str(), to.c_str());
        if (hr < 0) {
            RX_FAILED_HR(hr, "qvx_InitConvertor(szTemp1, szTemp2)");
            return false;
        }
        // Set only after a successful start, so a failed qvx_InitConvertor is not followed by
        // qvx_UnInitConvertor.
        session.active = true;
        // MP2 leaves the converter at the format it starts with; the other formats have to be set
        // explicitly.
        if (format != RENDORIX_AUDIO_MP2) {
            if ((hr = qvx_SetOutputFormat(format)) < 0) {
                RX_FAILED_HR(hr, "qvx_SetOutputFormat(g_nAudioFormat)");
                return false;
            }
        }
        if ((hr = qvx_SetSampleRate(DEF_SAMPRATE)) < 0) {
            RX_FAILED_HR(hr, "qvx_SetSampleRate(DEF_SAMPRATE)");
            return false;
        }
        if ((hr = qvx_StartConvert()) < 0) {
            RX_FAILED_HR(hr, "qvx_StartConvert()");
            return false;
        }
        return true;
    } catch (...) {
        RX_LOG("Faild to ConvertWavFile : catch a error !!.");
        return false;
    }
}

bool ConvertAudio2Mp2(const char16_t* source, const char16_t* target, int32_t format) {
    // The step is announced before the conversion starts, and a false answer here ends the call
    // before the converter is set up.
    if (!SetRunMessageEx(-1, ht_mediafile, {std::u16string(textOf(source))})) {
        RX_FAILED("SetRunMessageEx(-1, ht_mediafile, lpSource)");
        return false;
    }
    return ConvertWavFile(source, target, format);
}

bool ConvertDvdMenuAudio2Mp2(const JobSettings& job, TDvdMenu& menu, std::u16string_view name) {
    const auto target = workFile(job.workFolder, toUtf8(name) + "." + AudioExtension(job.audioFormat));
    RText mp2{};
    copyText(mp2, target.string());
    if (!ConvertAudio2Mp2(menu.szAudioTempFile, mp2, job.audioFormat)) {
        RX_FAILED("ConvertAudio2Mp2(DvdMenu.szAudioTempFile, szAudioFile)");
        return false;
    }
    // The field is still the source while the conversion runs, so the target sits in a buffer of
    // its own and replaces it only on success.
    copyText(menu.szAudioTempFile, textOf(mp2));
    return true;
}

int32_t SoundConversionSteps(const JobSettings& job) {
    // Main menu music, one automatic-play track and three builds with sound make 1 + 1 + 3 = 5
    // steps. A deck marked for both automatic and manual play counts for both.
    int32_t steps = isSet(g_para().DvdMenu.szAudioTempFile) ? 1 : 0;
    for (const JobDeck& deck : job.decks) {
        const TPowerPoint* ppt = deck.record;
        steps += isSet(ppt->DvdMenu.szAudioTempFile) ? 1 : 0;
        steps += ppt->bAutoPlay && isSet(ppt->szAudioFile) ? 1 : 0;
        const TSlideList* slides = ppt->bManualPlay ? ppt->lpSlideList : nullptr;
        for (int32_t s = 0; slides && s < slides->nCount; ++s) {
            const TBuildList* builds = slides->ppItems[s]->lpBuildList;
            for (int32_t b = 0; b < builds->nCount; ++b)
                steps += isSet(builds->ppItems[b]->szAudioTempFile) ? 1 : 0;
        }
    }
    return steps;
}

// Stops at the first failure. Fields handled before it already name converted files, the rest
// still name their sources.
bool ConvertAllWavAudio2Mp2(const JobSettings& job) {
    // The disc's main menu is the record's: its converted sound is written back into it.
    TDvdMenu& mainMenu = g_para().DvdMenu;
    if (isSet(mainMenu.szAudioTempFile) && !ConvertDvdMenuAudio2Mp2(job, mainMenu, u"MainMenu")) {
        RX_FAILED("ConvertDvdMenuAudio2Mp2(g_para.DvdMenu, L\"MainMenu\")");
        return false;
    }
    const int32_t decks = int32_t(job.decks.size());
    // The menus of all decks are converted in a pass of their own, ahead of any deck's music or
    // build sounds.
    for (int32_t k = 0; k < decks; ++k) {
        TPowerPoint* ppt = job.decks[size_t(k)].record;
        if (isSet(ppt->DvdMenu.szAudioTempFile) &&
            !ConvertDvdMenuAudio2Mp2(job, ppt->DvdMenu, toUtf16(menuName(k)))) {
            RX_FAILED("ConvertDvdMenuAudio2Mp2(lpPowerPoint->DvdMenu, szDesc)");
            return false;
        }
    }
    for (int32_t k = 0; k < decks; ++k) {
        TPowerPoint* ppt = job.decks[size_t(k)].record;
        if (ppt->bAutoPlay && isSet(ppt->szAudioFile)) {
            RText mp2{};
            copyText(mp2, workFile(job.workFolder, mp2Name(job, "a%d", k)).string());
            if (!ConvertAudio2Mp2(ppt->szAudioFile, mp2, job.audioFormat)) {
                RX_FAILED("ConvertAudio2Mp2(lpPowerPoint->szAudioFile, wszMp2File)");
                return false;
            }
            copyText(ppt->szAudioFile, textOf(mp2));
        }
        if (!ppt->bManualPlay)
            continue;
        const TSlideList* slides = ppt->lpSlideList;
        for (int32_t s = 0; slides && s < slides->nCount; ++s) {
            const TBuildList* builds = slides->ppItems[s]->lpBuildList;
            for (int32_t b = 0; b < builds->nCount; ++b) {
                TBuild* build = builds->ppItems[b];
                // Silent builds are skipped but keep their number, so the file name tells the
                // build's position in the slide.
                if (!isSet(build->szAudioTempFile))
                    continue;
                RText mp2{};
                copyText(mp2, workFile(job.workFolder, mp2Name(job, "m%d-%03d-%02d", k, s, b)).string());
                if (!ConvertAudio2Mp2(build->szAudioTempFile, mp2, job.audioFormat)) {
                    RX_FAILED("ConvertAudio2Mp2(lpBuild->szAudioTempFile, wszMp2File)");
                    return false;
                }
                copyText(build->szAudioTempFile, textOf(mp2));
            }
        }
    }
    return true;
}

} // namespace rendorix
