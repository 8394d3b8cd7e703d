// The job's settings as the hosts set them up: the exports' calls and the record's fields, turned
// into the value the stages get, for every kind of output.
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "host/JobStart.h"
#include "support/TestSupport.h"

using namespace rendorix;
using rendorix::test::EngineTest;

namespace {

using JobSettingsFromRecord = EngineTest;

// Paths are compared as UTF-16 text, the form the host wrote, so a wrong conversion or a dropped
// closing slash shows as a difference.
std::u16string textOfPath(const std::filesystem::path& path) {
    return toUtf16(path.string());
}

// Each row is set up as a host would do it, first through the exports and then by writing the
// record's fields. Only then is the job taken and compared with the row's second half.
TEST_F(JobSettingsFromRecord, EachKindOfOutputReachesTheStagesAsTheHostSetItUp) {
    struct Case {
        const char* name;
        int32_t videoFormat; // -1: a video file of `height` lines
        int32_t height, fps, aspect, askedAudio;
        bool mpegFiles, endingPage;
        // From here on the fields are the expected results; those above are what the host sets.
        OutputKind output;
        int32_t audio, frameWidth, frameHeight;
        double frameRate, frameMs;
    };
    // An NTSC frame lasts 1000 / (30000 / 1001) = 1001 / 30, about 33.37 ms, and a PAL frame 1000
    // / 25 = 40 ms. A video file's width follows from its lines and aspect: 1080 * 16 / 9 = 1920.
    const Case cases[] = {
        {"PAL disc", RENDORIX_PAL, 0, 0, RENDORIX_ASPECT_4_3, RENDORIX_AUDIO_STANDARD, false, true,
         OutputKind::Disc, RENDORIX_AUDIO_MP2, 720, 576, 25.0, 40.0},
        {"NTSC disc", RENDORIX_NTSC, 0, 0, RENDORIX_ASPECT_16_9, RENDORIX_AUDIO_STANDARD, false, false,
         OutputKind::Disc, RENDORIX_AUDIO_AC3, 720, 480, 30000.0 / 1001.0, 1001.0 / 30.0},
        {"PAL disc in PCM", RENDORIX_PAL, 0, 0, RENDORIX_ASPECT_4_3, RENDORIX_AUDIO_PCM, false, false,
         OutputKind::Disc, RENDORIX_AUDIO_PCM, 720, 576, 25.0, 40.0},
        {"NTSC MPEG files", RENDORIX_NTSC, 0, 0, RENDORIX_ASPECT_4_3, RENDORIX_AUDIO_STANDARD, true, false,
         OutputKind::MpegFiles, RENDORIX_AUDIO_MP2, 720, 480, 30000.0 / 1001.0, 1001.0 / 30.0},
        {"MP4 files", -1, 1080, 30, RENDORIX_ASPECT_16_9, RENDORIX_AUDIO_STANDARD, true, false,
         OutputKind::VideoFiles, RENDORIX_AUDIO_MP2, 1920, 1080, 30.0, 1000.0 / 30},
    };
    // Spaces, accents, a script of its own and a folder's closing slash: each path reaches the
    // stages as the host wrote it.
    const std::u16string outputFolder = u"/media/Schüler Kurs/DVD – Woche 1";
    const std::u16string workFolder = u"/tmp/Übung 演示/work/";
    const std::u16string background = u"/home/ana/Fondo azul ñ.png";
    const std::u16string mpegFiles[] = {u"/home/ana/Vídeos/primera parte.mpg",
                                        u"/home/ana/Vídeos/第二部分.mp4"};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once and will call TearDown once at the end,
        // so this order keeps the calls paired. Each row starts afresh, and the count of two decks
        // below holds for each of them.
        TearDown();
        SetUp();
        ASSERT_EQ(InitEngine(), 1);
        // A negative videoFormat picks the video file call, the only one that uses height and fps;
        // the other rows leave both at zero.
        ASSERT_EQ(c.videoFormat < 0 ? SetVideoFile(c.height, c.fps) : SetVideoFormat(c.videoFormat), 1);
        ASSERT_EQ(SetAspect(c.aspect), 1);
        ASSERT_EQ(SetAudioFormat(c.askedAudio), 1);
        tagParameter& p = *GetParameter();
        copyText(p.szDvdPath, outputFolder);
        copyText(p.szTempPath, workFolder);
        copyText(p.szBgFile, background);
        p.bOutMpegFile = c.mpegFiles;
        p.bEndingpage = c.endingPage;
        // The decks go in after the job-wide fields, and each gets its own output file. The
        // pointers are kept to check that the job refers to these same records, in the order they
        // were added.
        TPowerPoint* decks[2] = {AddPowerPoint(u"/home/ana/one.odp"), AddPowerPoint(u"/home/ana/two.pptx")};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(decks[i], nullptr);
            copyText(decks[i]->szMpegFile, mpegFiles[i]);
        }

        const JobSettings job = currentJobSettings();
        EXPECT_EQ(textOfPath(job.outputFolder), outputFolder);
        EXPECT_EQ(textOfPath(job.workFolder), workFolder);
        EXPECT_EQ(job.backgroundFile, background);
        // The last two rows both set bOutMpegFile, so that field alone does not settle the kind:
        // the earlier SetVideoFile call turns the last one into VideoFiles.
        EXPECT_EQ(job.output, c.output);
        EXPECT_EQ(job.filesOut(), c.output != OutputKind::Disc);
        EXPECT_EQ(job.videoFile(), c.output == OutputKind::VideoFiles);
        // A video file reports PAL whatever its rate, even at 30 frames a second, so timing has to
        // come from frameRate and frameMs, not from the TV standard.
        EXPECT_EQ(job.tvStandard, c.videoFormat < 0 ? RENDORIX_PAL : c.videoFormat);
        EXPECT_EQ(job.aspect, c.aspect);
        // The job carries the resolved format: a host that asked for the standard sound sees AC-3
        // or MP2 here, not the standard code.
        EXPECT_EQ(job.audioFormat, c.audio);
        EXPECT_EQ(job.frameWidth, c.frameWidth);
        EXPECT_EQ(job.frameHeight, c.frameHeight);
        EXPECT_DOUBLE_EQ(job.frameRate, c.frameRate);
        EXPECT_DOUBLE_EQ(job.frameMs, c.frameMs);
        EXPECT_EQ(job.endingPage, c.endingPage);
        ASSERT_EQ(job.decks.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(job.decks[i].record, decks[i]);
            EXPECT_EQ(textOfPath(job.decks[i].outputFile), mpegFiles[i]);
        }
    }
}

// SetCaptions reaches the job as the host asked; a code that is not two small letters is refused
// and leaves the choice before it.
TEST_F(JobSettingsFromRecord, TheCaptionsChoiceReachesTheJob) {
    struct Case {
        int32_t on;
        const char16_t* language;
        int32_t answer;
        bool captions;
        std::string kept;
    };
    // The rows share one engine and their order matters, as each starts from the choice the last
    // one left. Null is accepted and clears "de"; "DE" and "eng" are then refused with 0, so
    // captions stay on with no language. Turning them off with an empty code is accepted, and "fr"
    // turns them on again.
    const Case cases[] = {
        {1, u"de", 1, true, "de"}, {1, nullptr, 1, true, ""}, {1, u"DE", 0, true, ""},
        {1, u"eng", 0, true, ""},  {0, u"", 1, false, ""},    {1, u"fr", 1, true, "fr"},
    };
    ASSERT_EQ(InitEngine(), 1);
    EXPECT_FALSE(currentJobSettings().captions) << "off until asked";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + " " + (c.language ? toUtf8(c.language) : "null"));
        EXPECT_EQ(SetCaptions(c.on, c.language), c.answer);
        // The job is taken anew after each call, refused ones included, since a refusal must show
        // the earlier choice unchanged.
        const JobSettings job = currentJobSettings();
        EXPECT_EQ(job.captions, c.captions);
        EXPECT_EQ(job.captionsLanguage, c.kept);
    }
}

} // namespace
