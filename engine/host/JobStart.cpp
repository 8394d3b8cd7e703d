/*
 * Gathers a job's settings from the shared record and the engine's set-up. One function maps a
 * given record plus two choices held outside it; the other feeds it the engine's own record and
 * choices, then adds the captions.
 */
#include "host/JobStart.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "encode/SoundFormat.h"

namespace rendorix {

namespace {
std::filesystem::path pathOf(const char16_t* text) {
    return std::filesystem::path(toUtf8(textOf(text)));
}
} // namespace

// The file-job flag outranks the record: videoFile true with bOutMpegFile 1 still gives
// VideoFiles, and Disc needs both unset.
JobSettings jobSettingsFromRecord(const tagParameter& record, bool videoFile, int32_t askedAudioFormat) {
    JobSettings job;
    job.outputFolder = pathOf(record.szDvdPath);
    job.workFolder = pathOf(record.szTempPath);
    job.backgroundFile = std::u16string(textOf(record.szBgFile));
    // SetVideoFile is a file job's set-up: its pictures go into MP4s, never onto a disc.
    job.output = videoFile             ? OutputKind::VideoFiles
                 : record.bOutMpegFile ? OutputKind::MpegFiles
                                       : OutputKind::Disc;
    job.tvStandard = record.nVideoFormat;
    job.aspect = record.nAspect;
    job.audioFormat = ResolveAudioFormat(askedAudioFormat, record.nVideoFormat, record.bOutMpegFile != 0);
    job.frameWidth = record.nWidthMpeg;
    job.frameHeight = record.nHeightMpeg;
    job.frameRate = record.fFrameRate;
    job.frameMs = record.fDelay;
    job.endingPage = record.bEndingpage != 0;
    const TPowerPointList* list = record.lpPowerPointList;
    // The list is tested on each pass, so a null list or a zero nCount leaves the job without
    // decks. Decks keep the list's order.
    for (int32_t i = 0; list && i < list->nCount; ++i) {
        TPowerPoint* ppt = listGet(*list, i);
        job.decks.push_back({ppt, pathOf(ppt->szMpegFile)});
    }
    return job;
}

JobSettings currentJobSettings() {
    const auto& e = engine();
    JobSettings job = jobSettingsFromRecord(e.para, e.videoFile, e.audioFormat);
    // The record has no caption fields, so settings built straight from a record keep the
    // JobSettings defaults here.
    job.captions = e.captions;
    job.captionsLanguage = e.captionsLanguage;
    return job;
}

} // namespace rendorix
