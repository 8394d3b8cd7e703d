// Fixture pieces of the set-up tests: a fresh engine bound by ordinal, private folders, a
// project with stand-in decks, and music made by ffmpeg.
#pragma once

#include "MediaTools.h"
#include "base/Engine.h"
#include "halvoran/setup/ConversionProgress.h"
#include "halvoran/setup/ConversionSetup.h"
#include "halvoran/setup/RecordText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the global
// namespace where QString lives. Failed comparisons then show readable text instead of a dump of
// bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace halvoran::setup::test {

// A tone of the given length, shared by every test that asks for the same one.
inline QString tone(int milliseconds, int frequency = 440) {
    // Static, so the folder and the tones in it last until the process ends rather than until one
    // test ends.
    static sonavex::testing::TempDir media;
    // Both parameters go into the name, so different tones cannot collide: 2000 ms at the default
    // pitch gives tone-2000-440.wav.
    const std::string name =
        "tone-" + std::to_string(milliseconds) + "-" + std::to_string(frequency) + ".wav";
    // The length is passed to ffmpeg in seconds, so 2000 becomes a duration of 2.000000; the
    // output is stereo at 44100 Hz.
    const auto file =
        sonavex::testing::makeMedia(media / name, {"-f", "lavfi", "-i",
                                                   "sine=frequency=" + std::to_string(frequency) +
                                                       ":duration=" + std::to_string(milliseconds / 1000.0),
                                                   "-ac", "2", "-ar", "44100"});
    return QString::fromStdString(file.string());
}

class SetupFixture : public testing::Test {
protected:
    // The engine is reset before it is bound, so nothing carries over from the test before. A test
    // may call TearDown() and SetUp() again to start afresh, but m_dir stays the same folder and
    // keeps its files.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        rendorix::resetEngineForTesting();
        std::string missing;
        ASSERT_TRUE(engine.bind(missing)) << missing;
        ASSERT_EQ(engine.InitEngine(), 1);
        ASSERT_TRUE(engine.checkVersion());
        QDir(m_dir.path()).mkpath("decks");
        settings = std::make_unique<TReadWrite>(m_dir.path(), TReadWrite::ReadOnly);
        settings->values().tempPath = path("work");
        settings->values().dvdPath = path("out");
        // The project is built from the settings, so they must exist first.
        project = std::make_unique<TWizardProject>(*settings);
        options.applicationFolder = QStringLiteral(HALVORAN_APP_DIR);
    }
    void TearDown() override { rendorix::resetEngineForTesting(); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The set-up never opens a presentation, so a stand-in file is enough.
    QString deck(int i) const {
        // The index counts from zero and the name from one: deck(0) is "Deck 1.odp". Asking for
        // the same index again returns the same path and leaves the file as it is.
        const QString p = m_dir.filePath(QStringLiteral("decks/Deck %1.odp").arg(i + 1));
        QFile f(p);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write("deck");
        return p;
    }
    void addDecks(int count, TPlayFlags flags) {
        for (int i = 0; i < count; ++i) {
            // The assertion leaves the function when a deck is refused, so the flags below are not
            // written to the entry of an earlier deck.
            ASSERT_TRUE(project->AddPresentation(deck(i))) << i;
            project->presentations.back().flags = flags;
        }
    }
    SetupReport runSetup() { return RunConversionSetup(engine, *project, settings->values(), options); }
    tagParameter& para() { return *engine.GetParameter(); }
    // Before a set-up has made the list there is none, which counts as zero presentations.
    int engineCount() { return para().lpPowerPointList ? para().lpPowerPointList->nCount : 0; }
    // Needs an existing list and an index below engineCount().
    TPowerPoint& ppt(int i) { return *para().lpPowerPointList->ppItems[i]; }

    EngineBinding engine;
    std::unique_ptr<TReadWrite> settings;
    std::unique_ptr<TWizardProject> project;
    SetupOptions options;

private:
    QTemporaryDir m_dir;
};

} // namespace halvoran::setup::test
