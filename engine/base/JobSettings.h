// What one job makes and how: made once from the shared record when the job starts and passed
// to the job's stages, which pass it on to what they call. The record stays the hosts' form.
#pragma once

#include "rendorix/Records.h"
#include "rendorix/Rendorix.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendorix {

enum class OutputKind {
    Disc,       // a DVD-Video folder
    MpegFiles,  // an MPEG program stream per presentation
    VideoFiles, // an MP4 per presentation (SetVideoFile)
};

// One presentation of the job. Its record belongs to the engine and is filled in by the stages
// as they go (captures, clips, titles).
struct JobDeck {
    TPowerPoint* record = nullptr;
    std::filesystem::path outputFile; // the MPEG or MP4 file of a file job
};

struct JobSettings {
    std::filesystem::path outputFolder; // the disc's folder; VIDEO_TS is made inside it
    std::filesystem::path workFolder;   // the clips and other work files
    std::u16string backgroundFile;      // the layout's picture; empty for none
    OutputKind output = OutputKind::Disc;
    int32_t tvStandard = RENDORIX_PAL; // decides a disc's frame and its standard sound
    int32_t aspect = RENDORIX_ASPECT_4_3;
    int32_t audioFormat = RENDORIX_AUDIO_MP2; // settled for the whole job: every clip carries it
    int32_t frameWidth = 720;
    int32_t frameHeight = 576;
    double frameRate = 25.0;
    double frameMs = 40.0; // one frame's time
    bool endingPage = false;
    // Captions from the speaker notes (SetCaptions), in this two-letter language when the host
    // chose one (else the deck's, else the desktop's).
    bool captions = false;
    std::string captionsLanguage;
    std::vector<JobDeck> decks; // in the order of the job

    // A file per presentation instead of a disc: no sub-pictures, no authoring.
    bool filesOut() const { return output != OutputKind::Disc; }
    bool videoFile() const { return output == OutputKind::VideoFiles; }
};

} // namespace rendorix
