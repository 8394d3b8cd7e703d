// Drives the real office on its private display with the sample presentations.
#include "show/PptConsole.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "halvoran/UniqueFd.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>

#include <fstream>
#include <thread>

using namespace rendorix;
using rendorix::test::EngineTest;
using rendorix::test::readLog;

namespace {

std::string deck(const char* name) {
    return std::string(HALVORAN_TESTDECKS) + "/" + name;
}

struct DeckCase {
    const char* file;
    int32_t slides, width, height; // from the decks' own XML: slide size in EMU / 12700
};

class Office : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(InitEngine(), 1);
    }
    static bool check(const std::string& path, int32_t& slides, int32_t& width, int32_t& height) {
        std::u16string wide = toUtf16(path);
        return CheckPowerPointFile(wide.c_str(), &slides, &width, &height) == 1;
    }
};

TEST_F(Office, ChecksReportSlidesAndPageSize) {
    const DeckCase cases[] = {
        {"typical.pptx", 15, 720, 540},
        {"AnimationAudio.pptx", 2, 960, 540},
        {"au.asn.aes.www_conferences_2011_presentations_Fri_20Room4Level4_20930_20Maloney.pptx", 28, 780,
         540},
        {"smartart-simple.pptx", 1, 141, 85},
        {"testPPT.ppsx", 3, 720, 540},
        {"Issue_00141.odp", 3, 793, 595},
        {"bug45124.ppt", 2, 792, 612},
        {"br.com.tvcamboriu.www_pps_Pensar_5b1_5d.pps", 14, 720, 540},
        {"doc2.odp", 1, 720, 540}, // a .pptx package under an .odp name
    };
    for (const auto& c : cases) {
        int32_t slides = -1, width = -1, height = -1;
        ASSERT_TRUE(check(deck(c.file), slides, width, height)) << c.file;
        EXPECT_EQ(slides, c.slides) << c.file;
        EXPECT_EQ(width, c.width) << c.file;
        EXPECT_EQ(height, c.height) << c.file;
    }
}

TEST_F(Office, UnopenableFilesFailClearlyAndQuickly) {
    const auto garbage = tempDir() / "garbage.pptx";
    {
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(char(i * 7919 % 251));
    }
    const std::string cases[] = {deck("Password_Protected-hello.ppt"), garbage.string(),
                                 (tempDir() / "missing.pptx").string()};
    for (const auto& path : cases) {
        int32_t slides = -1, width = -1, height = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(check(path, slides, width, height)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << path;
        EXPECT_EQ(slides, -1) << path;
    }
    EXPECT_NE(readLog().find("Exception on ChechPowerPintFile."), std::string::npos);
    EXPECT_NE(readLog().find("answered with cancel"), std::string::npos)
        << "the password question was cancelled";
    EXPECT_NE(readLog().find("not exists !"), std::string::npos);
    // The office still works after refusing them.
    int32_t slides = 0, width = 0, height = 0;
    EXPECT_TRUE(check(deck("testPPT.ppsx"), slides, width, height));
}

// An office that never comes up is started once more with a new profile; when that one fails
// too, the user is told the office could not start, with what it said.
TEST_F(Office, AnOfficeThatNeverComesUpIsStartedOnceMore) {
    auto& console = PptConsole::instance();
    for (const int broken : {1, 2}) {
        SCOPED_TRACE(broken);
        console.endOffice();
        EngineLog::instance().beginJob();
        console.breakOfficeStartsForTesting(broken);
        int32_t slides = 0, width = 0, height = 0;
        EXPECT_EQ(check(deck("testPPT.ppsx"), slides, width, height), broken == 1);
        const std::string log = readLog();
        EXPECT_NE(log.find("the office ended. It printed: LibreOffice"), std::string::npos)
            << "what it printed is kept";
        EXPECT_NE(log.find("The office is started again with a new profile."), std::string::npos);
        const std::string reason = EngineLog::instance().reason();
        if (broken == 1) {
            EXPECT_EQ(slides, 3);
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_EQ(reason.rfind("The office could not start: it ended at once (it said: \"LibreOffice", 0),
                      0u)
                << reason;
        }
    }
    console.breakOfficeStartsForTesting(0);
}

TEST_F(Office, ADeckOpenForEditingElsewhereStillOpens) {
    // An office editing a file holds a write lock on it for as long as it is open.
    const auto copy = tempDir() / "testPPT.ppsx";
    std::filesystem::copy_file(deck("testPPT.ppsx"), copy);
    halvoran::UniqueFd editor(::open(copy.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(editor);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(editor.get(), F_SETLK, &lock), 0);
    int32_t slides = 0, width = 0, height = 0;
    ASSERT_TRUE(check(copy.string(), slides, width, height));
    EXPECT_EQ(slides, 3);
}

TEST_F(Office, AnEngineEndedBySignalTakesItsOfficeAlong) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // The ended engine cannot clear its display folder; this case's folder is cleared here.
    copyText(g_para().szTempPath, tempDir().string());
    for (int sig : {SIGTERM, SIGABRT}) {
        const auto pids = tempDir() / ("pids-" + std::to_string(sig));
        auto startThenEnd = [&] {
            int32_t slides = 0, width = 0, height = 0;
            check(deck("testPPT.ppsx"), slides, width, height);
            std::ofstream(pids) << PptConsole::instance().serverPid() << " "
                                << PptConsole::instance().officePid();
            raise(sig);
        };
        EXPECT_EXIT(startThenEnd(), ::testing::KilledBySignal(sig), "");
        int server = 0, office = 0;
        std::ifstream(pids) >> server >> office;
        ASSERT_GT(server, 0) << sig;
        ASSERT_GT(office, 0) << sig;
        // The groups are killed before the signal ends the engine; give the kernel a moment.
        for (int i = 0; i < 50 && (::kill(-server, 0) == 0 || ::kill(-office, 0) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(::kill(-server, 0), 0) << sig;
        EXPECT_NE(::kill(-office, 0), 0) << sig;
    }
}

TEST_F(Office, NothingOutlivesTheEngine) {
    int32_t slides = 0, width = 0, height = 0;
    ASSERT_TRUE(check(deck("testPPT.ppsx"), slides, width, height));
    const int server = PptConsole::instance().serverPid(), office = PptConsole::instance().officePid();
    ASSERT_GT(server, 0);
    ASSERT_GT(office, 0);
    // The office's pipe, which only an office that quits by itself removes.
    const std::filesystem::path pipe =
        "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_" + PptConsole::instance().officePipe();
    ASSERT_TRUE(std::filesystem::is_socket(pipe)) << pipe;
    ExitEngine();
    EXPECT_FALSE(std::filesystem::exists(pipe)) << pipe;
    // Both process groups are gone (kill with signal 0 only asks whether they exist).
    EXPECT_NE(::kill(-server, 0), 0);
    EXPECT_NE(::kill(-office, 0), 0);
    EXPECT_EQ(PptConsole::instance().serverPid(), 0);
}

} // namespace

namespace {

// Width and height of a BMP file, read from its header.
std::pair<int32_t, int32_t> bmpSize(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char header[26] = {};
    in.read(header, sizeof header);
    auto le32 = [&](int at) {
        return int32_t(uint8_t(header[at]) | uint8_t(header[at + 1]) << 8 | uint8_t(header[at + 2]) << 16 |
                       uint8_t(header[at + 3]) << 24);
    };
    if (header[0] != 'B' || header[1] != 'M')
        return {0, 0};
    return {le32(18), std::abs(le32(22))};
}

class Analyse : public EngineTest {
protected:
    TPowerPoint* open(const char* name, int32_t aspect = 0, int32_t percent = 100) {
        return openFile(deck(name), aspect, percent);
    }
    TPowerPoint* openFile(const std::string& file, int32_t aspect = 0, int32_t percent = 100) {
        initAndSetUp(1, aspect, percent);
        copyText(g_para().szTempPath, tempDir().string());
        std::u16string path = toUtf16(file);
        TPowerPoint* ppt = AddPowerPoint(path.c_str());
        EXPECT_EQ(SelectPowerPoint(0), 1);
        ppt->fSlideDuration = 5.0;
        return ppt;
    }
};

TEST_F(Analyse, ARealDeckFillsSlidesTitlesButtonsAndPictures) {
    TPowerPoint* ppt = open("typical.pptx");
    ASSERT_TRUE(PptConsole::instance().OpenPresentation());
    TSlideList& slides = *ppt->lpSlideList;
    ASSERT_EQ(slides.nCount, 15);
    // Titles as the deck's title placeholders hold them (ppt/slides/slideN.xml); a line break
    // becomes a blank, and a slide without a title is named after its position.
    const std::pair<int, const char16_t*> titles[] = {
        {1, u"Typical Presentation"},
        {2, u"Text Only Slide"},
        {4, u"Second Most Popular Layout Title and Blank: then add a photo"},
        {12, u"Slide 12"},
        {15, u"Missing in Action"},
    };
    for (const auto& [number, title] : titles)
        EXPECT_EQ(std::u16string_view(slides.ppItems[number - 1]->szTitle), title) << number;
    for (int32_t i = 0; i < slides.nCount; ++i) {
        const TSlide* slide = slides.ppItems[i];
        EXPECT_EQ(slide->SlideID, 256 + i);
        EXPECT_EQ(slide->nNumber, i + 1);
        EXPECT_EQ(bmpSize(toUtf8(slide->BmpFile)), std::make_pair(720, 540)) << i;
    }
    // Slide 9 holds an action button to the next slide (hlinkshowjump?jump=nextslide).
    const TButtonList& buttons = *slides.ppItems[8]->lpButtonList;
    ASSERT_GE(buttons.nCount, 1);
    EXPECT_EQ(buttons.ppItems[0]->Action, 1);
    EXPECT_GT(buttons.ppItems[0]->rcNormal.Width, 0);
    // typical.pptx advances every slide after 0 s, which is no valid time: the default 5 s holds.
    EXPECT_EQ(slides.ppItems[0]->nMinFrames, 125);
    PptConsole::instance().ClosePresentation();
}

TEST_F(Analyse, LinksToAPageByNameAndTimedSlides) {
    // samples/welcome.fodp: three pages named Welcome, Agenda and Thanks, each advancing after
    // 3 s; the first page's text links to "#Agenda".
    TPowerPoint* ppt = openFile(std::string(HALVORAN_SAMPLES) + "/welcome.fodp");
    ASSERT_TRUE(PptConsole::instance().OpenPresentation());
    const TSlideList& slides = *ppt->lpSlideList;
    ASSERT_EQ(slides.nCount, 3);
    EXPECT_EQ(std::u16string_view(slides.ppItems[0]->szTitle), u"Welcome to Halvoran");
    EXPECT_EQ(std::u16string_view(slides.ppItems[1]->szTitle), u"Agenda");
    EXPECT_EQ(std::u16string_view(slides.ppItems[2]->szTitle), u"Thank you");
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(slides.ppItems[i]->nMinFrames, 75) << "3 s at 40 ms a frame";
    const TButtonList& links = *slides.ppItems[0]->lpButtonList;
    ASSERT_EQ(links.nCount, 1);
    EXPECT_EQ(links.ppItems[0]->Action, 7);
    EXPECT_EQ(links.ppItems[0]->LinkID, slides.ppItems[1]->SlideID);
    EXPECT_EQ(slides.ppItems[1]->lpButtonList->nCount, 0);
    PptConsole::instance().ClosePresentation();
}

TEST_F(Analyse, RehearsedTimingsAreKept) {
    // decks/rehearsed.pptx (made by decks/make-rehearsed-deck): slides that advance after 1.5 s,
    // 3 s and 2.5 s and also on a click, as PowerPoint writes rehearsed timings.
    TPowerPoint* ppt = openFile(std::string(HALVORAN_FIXTURE_DECKS) + "/rehearsed.pptx");
    ASSERT_TRUE(PptConsole::instance().OpenPresentation());
    const TSlideList& slides = *ppt->lpSlideList;
    ASSERT_EQ(slides.nCount, 3);
    const int32_t frames[] = {37, 75, 62}; // at 40 ms a frame
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(slides.ppItems[i]->nMinFrames, frames[i]) << "slide " << i + 1;
    PptConsole::instance().ClosePresentation();
}

// Effect sounds, as PowerPoint, Impress and the older PowerPoint format keep them: the first
// click's effect has a sound (in the PPTX one of PowerPoint's own, builtIn="1", which the office's
// import drops; in the PPT one the import writes into the office's profile), the second click's
// effect stops it ("[Stop Previous Sound]"). Made by decks/make-sound-deck.
TEST_F(Analyse, EffectSoundsBelongToTheBuildTheirClickStarts) {
    for (const char* name : {"effect-sound.pptx", "effect-sound.odp", "effect-sound.ppt"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        TPowerPoint* ppt = openFile(std::string(HALVORAN_FIXTURE_DECKS) + "/" + name);
        auto& console = PptConsole::instance();
        ASSERT_TRUE(console.OpenPresentation());
        ASSERT_EQ(ppt->lpSlideList->nCount, 2);
        ASSERT_EQ(console.stepCount(1), 3) << "the slide and its two clicks";
        EXPECT_EQ(console.stepSound(1, 0), "") << "nothing before the first click";
        const std::string sound = console.stepSound(1, 1);
        ASSERT_FALSE(sound.empty()) << "the first click's sound";
        const auto audio = rendorix::test::decodeAudio(sound);
        ASSERT_TRUE(audio.error.empty()) << audio.error;
        EXPECT_NEAR(rendorix::test::toneFrequency(audio), 880, 10);
        EXPECT_EQ(console.stepSound(1, 2), "");
        EXPECT_EQ(console.stepStopsSounds(1, 1), false);
        // The office's export of the older format leaves the stop out, so that fixture has none.
        EXPECT_EQ(console.stepStopsSounds(1, 2), std::string_view(name) != "effect-sound.ppt")
            << "the second click stops the sound";
        EXPECT_EQ(ppt->lpSlideList->ppItems[0]->lpBuildList->ppItems[0]->szAudioFile[0], 0);
        console.ClosePresentation();
    }
}

TEST_F(Analyse, APageIsNormalisedAndOneSlideDecksAreRefused) {
    TPowerPoint* ppt = open("testPPT.ppsx", 1, 50); // 4:3 deck on a 16:9 job, slide at half size
    ASSERT_TRUE(PptConsole::instance().OpenPresentation());
    EXPECT_NE(readLog().find("Change Width = 720.000000 / 960.000000"), std::string::npos);
    ASSERT_EQ(ppt->lpSlideList->nCount, 3);
    EXPECT_EQ(bmpSize(toUtf8(ppt->lpSlideList->ppItems[0]->BmpFile)), std::make_pair(360, 203));
    PptConsole::instance().ClosePresentation();

    resetEngineForTesting();
    EngineLog::setFolderOverride(rendorix::test::logFolder());
    TPowerPoint* single = open("54880_chinese.ppt");
    EXPECT_FALSE(PptConsole::instance().OpenPresentation());
    EXPECT_EQ(single->lpSlideList->nCount, 0) << "refused before any slide is read";
    EXPECT_NE(readLog().find("You should at least have 2 slides in your powerpoing file."),
              std::string::npos);
}

} // namespace
