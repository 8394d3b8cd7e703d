/*
 * Checks how music is prepared for the encoder from hand-built presentation records, without
 * running the engine's capture. For manual play each build's own file is converted; for automatic
 * play the presentation's list of files is joined into one. Both routines read the records, write
 * the path and length of the result back into them, and clear entries that no longer lead to
 * music. The last tests cover the setters underneath, which refuse a list or text that does not
 * fit.
 */
#include "SetupTestSupport.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace halvoran::setup::test {
namespace {

// A presentation's records as the engine leaves them after a capture: slides with builds.
class Presentation {
public:
    // Builds the engine's structure of raw pointer arrays on top of vectors that own the objects.
    // lpSlideList points at a member of this object, so a Presentation has to stay where it was
    // created.
    explicit Presentation(const std::vector<int>& buildsPerSlide) : ppt(std::make_unique<TPowerPoint>()) {
        for (int builds : buildsPerSlide) {
            auto slide = std::make_unique<TSlide>();
            auto list = std::make_unique<TBuildList>();
            auto& items = m_buildPointers.emplace_back();
            for (int b = 0; b < builds; ++b)
                items.push_back(m_builds.emplace_back(std::make_unique<TBuild>()).get());
            // Taken after the list is filled, because push_back may move the array. When
            // m_buildPointers itself grows later, the inner vectors are moved along with their
            // storage, so this pointer stays valid.
            list->ppItems = items.data();
            list->nCount = list->nCapacity = builds;
            list->lpOwner = slide.get();
            slide->lpBuildList = list.get();
            m_lists.push_back(std::move(list));
            m_slidePointers.push_back(slide.get());
            m_slides.push_back(std::move(slide));
        }
        // Must follow the loop for the same reason: an earlier data() could point to storage that
        // push_back has since replaced.
        m_slideList.ppItems = m_slidePointers.data();
        m_slideList.nCount = m_slideList.nCapacity = int32_t(m_slidePointers.size());
        ppt->lpSlideList = &m_slideList;
    }
    TBuild& build(int s, int b) { return *m_slides[size_t(s)]->lpBuildList->ppItems[b]; }

    std::unique_ptr<TPowerPoint> ppt;

private:
    std::vector<std::unique_ptr<TSlide>> m_slides;
    std::vector<TSlide*> m_slidePointers;
    std::vector<std::unique_ptr<TBuildList>> m_lists;
    std::vector<std::unique_ptr<TBuild>> m_builds;
    std::vector<std::vector<TBuild*>> m_buildPointers;
    TSlideList m_slideList{};
};

// Gives each test its own temporary working folder, which is removed with the fixture together
// with the files converted into it.
class EncoderMusic : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString work() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// What a build holds before the engine asks, and what it holds afterwards.
struct BuildCase {
    const char* name;
    QString music;     // szAudioFile
    QString converted; // szAudioTempFile
    int32_t length;    // nAudioLength
    // Expected afterwards:
    bool keepsMusic;
    QString convertedAfter; // empty: none; "new": the build's own converted file
    int32_t lengthAfter;
};

// A converted path already in the record is kept as it stands: the test never creates
// /work/earlier.wav, yet the path and its length of 1234 must survive. That differs from menu
// music, where a remembered file that is gone leads to a new conversion. If the source music is
// gone, both paths and the length are cleared.
TEST_F(EncoderMusic, ManualPlayMusicIsConvertedOncePerBuild) {
    const QString music = tone(900);
    const BuildCase cases[] = {
        {"music not converted yet", music, {}, 0, true, "new", 900},
        {"music converted before", music, "/work/earlier.wav", 1234, true, "/work/earlier.wav", 1234},
        {"music gone", "/no/such/file.wav", "/work/earlier.wav", 1234, false, {}, 0},
        {"no music", {}, "/work/stale.wav", 77, false, {}, 0},
    };
    // One slide per case, its case in the second build, so the name carries slide and build.
    Presentation p(std::vector<int>(std::size(cases), 2));
    for (size_t s = 0; s < std::size(cases); ++s) {
        TBuild& b = p.build(int(s), 1);
        setRecordText(b.szAudioFile, cases[s].music);
        setRecordText(b.szAudioTempFile, cases[s].converted);
        b.nAudioLength = cases[s].length;
    }
    int tasks = 0;
    // The 3 is the presentation's index and returns as P3 in the file name.
    CheckMediaConvertedInManual(*p.ppt, 3, work(), [&](const MusicTask&, int percent) {
        tasks += percent == 0;
        return true;
    });
    // Of the four cases just the first has existing music without a converted path, so one task
    // may start.
    EXPECT_EQ(tasks, 1);
    for (size_t s = 0; s < std::size(cases); ++s) {
        const BuildCase& c = cases[s];
        SCOPED_TRACE(c.name);
        const TBuild& b = p.build(int(s), 1);
        EXPECT_EQ(recordText(b.szAudioFile), c.keepsMusic ? c.music : QString());
        const QString expected =
            c.convertedAfter == "new" ? manualMusicName(work(), 3, int(s), 1) : c.convertedAfter;
        EXPECT_EQ(recordText(b.szAudioTempFile), expected);
        EXPECT_NEAR(b.nAudioLength, c.lengthAfter, 5);
        // The first build of each slide was given no music, and a result stored under the wrong
        // build would show up here.
        EXPECT_FALSE(hasRecordText(p.build(int(s), 0).szAudioTempFile));
    }
    // Pins the pattern itself, since the checks above take the name from the same function as the
    // code under test: presentation 3, slide 0, build 1.
    EXPECT_EQ(QFileInfo(manualMusicName(work(), 3, 0, 1)).fileName(), "P3-S000-B001.wav");
    const auto audio = sonavex::testing::decodeAudio(manualMusicName(work(), 3, 0, 1).toStdString());
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_NEAR(audio.seconds(), 0.9, 0.03);
}

TEST_F(EncoderMusic, AManualBuildThatCannotBeConvertedIsLeftSilent) {
    Presentation p({1});
    const QString notMusic = work() + "/not-music.wav";
    QFile f(notMusic);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("RIFF but not really") > 0);
    // Closing writes the buffered bytes out, so the converter finds a file that exists but holds
    // no audio. This is a different path from music that is gone.
    f.close();
    setRecordText(p.build(0, 0).szAudioFile, notMusic);
    CheckMediaConvertedInManual(*p.ppt, 0, work(), {});
    EXPECT_FALSE(hasRecordText(p.build(0, 0).szAudioFile));
    EXPECT_FALSE(hasRecordText(p.build(0, 0).szAudioTempFile));
    // A failed conversion must not leave a partial file under the build's name.
    EXPECT_FALSE(QFileInfo::exists(manualMusicName(work(), 0, 0, 0)));
}

struct AutoCase {
    const char* name;
    std::vector<QString> files; // szMusicFiles, in order
    QString joinedBefore;       // szAudioFile
    bool cancel;
    MusicResult result;
    QString joinedAfter; // "linked": P<i>_Linked.wav
    int32_t lengthAfter;
};

// An empty list is Done, while a list whose files have all vanished is Failed. A filled
// szAudioFile counts as joined and is left alone, so its length stays at the 0 the record began
// with. An empty entry ends the list, which gives 600 for the third case, whereas a vanished file
// is skipped and the rest still adds up to 600 + 900 = 1500.
TEST_F(EncoderMusic, AutomaticPlayMusicIsJoinedInOrder) {
    const QString a = tone(600), b = tone(900, 660);
    const AutoCase cases[] = {
        {"no music", {}, "/work/stale.wav", false, MusicResult::Done, {}, 0},
        {"two files joined", {a, b}, {}, false, MusicResult::Done, "linked", 1500},
        {"the list ends at the first empty entry", {a, {}, b}, {}, false, MusicResult::Done, "linked", 600},
        {"a vanished file is left out", {a, "/no/such.mp3", b}, {}, false, MusicResult::Done, "linked", 1500},
        {"joined before", {a, b}, "/work/earlier.wav", false, MusicResult::Done, "/work/earlier.wav", 0},
        {"cancelled", {a, b}, {}, true, MusicResult::Canceled, {}, 0},
        {"nothing left to join", {"/no/such.mp3"}, {}, false, MusicResult::Failed, {}, 0},
    };
    int index = 0;
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Presentation p({});
        for (size_t k = 0; k < c.files.size(); ++k)
            setRecordText(p.ppt->szMusicFiles[k], c.files[k]);
        setRecordText(p.ppt->szAudioFile, c.joinedBefore);
        QStringList joined;
        const MusicResult result =
            CheckMediaConvertedInAuto(*p.ppt, index, work(), [&](const MusicTask& t, int) {
                joined = t.files;
                return !c.cancel;
            });
        EXPECT_EQ(result, c.result);
        const QString expected = c.joinedAfter == "linked" ? linkedMusicName(work(), index) : c.joinedAfter;
        EXPECT_EQ(recordText(p.ppt->szAudioFile), expected);
        EXPECT_NEAR(p.ppt->nAudioLength, c.lengthAfter, 5);
        if (c.joinedAfter == "linked") {
            EXPECT_EQ(QFileInfo(expected).fileName(), QStringLiteral("P%1_Linked.wav").arg(index));
            const auto audio = sonavex::testing::decodeAudio(expected.toStdString());
            EXPECT_NEAR(audio.seconds(), c.lengthAfter / 1000.0, 0.03);
            // Proves the order: the stretch measured lies within the first 600 milliseconds, which
            // belong to the 440 Hz tone. Joined the other way round, it would show 660.
            EXPECT_NEAR(audio.frequency(0.1, 0.5), 440, 15);
        }
        if (c.cancel) {
            EXPECT_FALSE(QFileInfo::exists(linkedMusicName(work(), index)));
        }
        // Gives each case its own output name in the shared folder. Otherwise the cancelled case
        // would find the file of an earlier one and fail its check that none exists.
        ++index;
    }
}

TEST_F(EncoderMusic, TheAutomaticMusicListTakesAtMostEightFiles) {
    auto ppt = std::make_unique<TPowerPoint>();
    setRecordText(ppt->szAudioFile, "/work/old.wav");
    ppt->nAudioLength = 10;
    // One file too many, then one name too long. Either refusal must leave the earlier joined file
    // in the record.
    EXPECT_FALSE(setAutomaticMusic(*ppt, QStringList(9, "/m.wav")));
    EXPECT_FALSE(setAutomaticMusic(*ppt, {QString(300, 'x')}));
    EXPECT_EQ(recordText(ppt->szAudioFile), "/work/old.wav");
    ASSERT_TRUE(setAutomaticMusic(*ppt, {"/a.mp3", "/b.ogg"}));
    EXPECT_EQ(recordText(ppt->szMusicFiles[1]), "/b.ogg");
    // The empty entry after the last file is what ends the list when it is joined.
    EXPECT_FALSE(hasRecordText(ppt->szMusicFiles[2]));
    // A new list has to drop the old joined file, because a filled szAudioFile would be taken as
    // already joined and the new music ignored.
    EXPECT_FALSE(hasRecordText(ppt->szAudioFile));
}

TEST(RecordText, TextsThatDoNotFitAreRefused) {
    RText field{};
    EXPECT_TRUE(setRecordText(field, QString(259, 'a')));
    EXPECT_EQ(recordText(field).size(), 259);
    // 259 characters is the longest text accepted. One more is refused as a whole instead of being
    // cut, and the field keeps what it held.
    EXPECT_FALSE(setRecordText(field, QString(260, 'b')));
    EXPECT_EQ(recordText(field), QString(259, 'a'));
    // The note sign takes two UTF-16 units, so this also checks that such a pair survives the way
    // into the record and back.
    EXPECT_TRUE(setRecordText(field, QStringLiteral("/Präsentation/Ünïcode 🎵.wav")));
    EXPECT_EQ(recordText(field), QStringLiteral("/Präsentation/Ünïcode 🎵.wav"));
}

} // namespace
} // namespace halvoran::setup::test
