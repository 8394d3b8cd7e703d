/*
 * Gives each engine test a reset engine and a temporary folder of its own, while one log folder
 * serves the whole process until main removes it. capturedDeck writes frame records straight into
 * a presentation's frame file, so playback can be tested without capturing a show.
 */
#include "support/TestSupport.h"

#include "base/PptObjects.h"
#include "show/FrameToAvi.h"

#include <QApplication>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace rendorix::test {

// The folder is made on the first call and the same path is returned afterwards. mkdtemp replaces
// the X characters in place, so the pattern must be a writable string.
std::filesystem::path logFolder() {
    static std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-test-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    return folder;
}

std::string readLog() {
    std::ifstream in(logFolder() / "rendorix.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void EngineTest::SetUp() {
    resetEngineForTesting();
    EngineLog::setFolderOverride(logFolder());
    std::string pattern = (std::filesystem::temp_directory_path() / "rendorix-case-XXXXXX").string();
    m_temp = mkdtemp(pattern.data());
}

void EngineTest::TearDown() {
    if (HasFailure()) {
        const std::string log = readLog();
        std::fprintf(stderr, "---- engine log (last 4000 bytes) ----\n%s\n----\n",
                     log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    resetEngineForTesting();
    // With an error code, a folder that cannot be removed does not make TearDown throw.
    std::error_code ec;
    std::filesystem::remove_all(m_temp, ec);
}

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for a
// fatal failure itself.
void EngineTest::initAndSetUp(int32_t format, int32_t aspect, int32_t percent) {
    ASSERT_EQ(InitEngine(), 1);
    ASSERT_EQ(SetVideoFormat(format), 1);
    ASSERT_EQ(SetAspect(aspect), 1);
    ASSERT_EQ(SetSlidePercent(percent), 1);
}

TPowerPoint* capturedDeck(const std::vector<std::vector<int32_t>>& builds, int32_t play,
                          const std::function<uint32_t(int32_t, int32_t, int32_t)>& pixel) {
    TPowerPoint* ppt = AddPowerPoint(u"/nowhere/deck.odp");
    EXPECT_EQ(SelectPowerPoint(g_para().lpPowerPointList->nCount - 1), 1);
    EXPECT_TRUE(ReadyToAvi());
    FrameFile* file = frameFileOf(ppt->hFilePlay);
    const size_t pixels = size_t(g_para().nSlidePixels);
    for (int32_t s = 0; s < int32_t(builds.size()); ++s) {
        TSlide* slide = newSlide(*ppt->lpSlideList);
        for (int32_t b = 0; b < int32_t(builds[s].size()); ++b) {
            // The first build is fetched from the new slide rather than added, so adding one for b
            // == 0 as well would shift the later builds.
            TBuild* build = b == 0 ? listGet(*slide->lpBuildList, 0) : newBuild(*slide->lpBuildList);
            // Taken before the frames are written, so it points at the header of the build's first
            // frame.
            build->liStartPosition = file->position();
            build->nAnimation = builds[s][b];
            // A build is played for at least as many frames as it has recorded. With builds of 3
            // and 5 frames and play = 4, nPlay is 4 and 5: the slide's nTotalFrames grows by 8 and
            // its nMinFrames by 9.
            build->nPlay = std::max(play, builds[s][b]);
            slide->nTotalFrames += build->nAnimation;
            slide->nMinFrames += build->nPlay;
            for (int32_t f = 1; f <= builds[s][b]; ++f) {
                // The header counts pixels, while the write below counts bytes, four to a pixel.
                const FrameRecordHeader header{kFrameFull, uint32_t(pixels)};
                const std::vector<uint32_t> picture(pixels, pixel(s, b, f));
                int error = 0;
                EXPECT_TRUE(file->write(&header, sizeof header, error));
                EXPECT_TRUE(file->write(picture.data(), pixels * 4, error));
            }
        }
    }
    return ppt;
}

} // namespace rendorix::test

int main(int argc, char** argv) {
    // The engine draws text and pictures and makes its windows, as in a widget host; no screen
    // is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses its platform plugin while this object is constructed, so the default has to be in
    // the environment by now.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // HALVORAN_KEEP_TEST_LOG=1 keeps the engine's log of a passing run for a look.
    if (qEnvironmentVariableIsSet("HALVORAN_KEEP_TEST_LOG")) {
        std::fprintf(stderr, "engine log kept in %s\n", rendorix::test::logFolder().c_str());
        return rc;
    }
    std::error_code ec;
    std::filesystem::remove_all(rendorix::test::logFolder(), ec);
    return rc;
}
