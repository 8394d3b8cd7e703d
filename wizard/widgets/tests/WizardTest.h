// What the wizard's tests share: the fixture that puts a form on a page, the default folders,
// and the test class, whose page tests are in WizardTest.cpp and whole runs in
// WizardRunTest.cpp.
#pragma once

#include "WizardTestSupport.h"

#include "DvdWalk.h"
#include "TestSupport.h"
#include "discwright/DiscTasks.h"
#include "discwright/Discwright.h"
#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/setup/EngineSession.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/Dialogs.h"
#include "halvoran/widgets/RendorixDll.h"
#include "halvoran/widgets/SingleInstance.h"
#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

using namespace halvoran;
using namespace halvoran::widgets;
using namespace wizardtest;

namespace wizardtest {

inline setup::EngineSession* g_engine = nullptr;
constexpr uint64_t kGiB = 1073741824ull;

inline QStringList deckNames(THalvoranMainForm& form) {
    QStringList names;
    for (const auto& p : form.project().presentations)
        names << QFileInfo(p.fileName).fileName();
    return names;
}

// Where a new user's output and working folders are: in the private home enterFreshSession set.
struct DefaultFolders {
    QString output = QDir(qEnvironmentVariable("HOME")).filePath("Videos/Halvoran");
    QString working = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("halvoran");
    // As before a first start, with the videos folder gone too; an earlier test may have made them.
    bool clear() const {
        return QDir(QFileInfo(output).path()).removeRecursively() && QDir(working).removeRecursively();
    }
};

// A form on a page of its own, with the folders set and nothing on disk asked about.
struct Fixture {
    QTemporaryDir dir;
    TReadWrite settings{QCoreApplication::applicationDirPath()};
    ScriptedAsk script;
    std::function<std::optional<uint64_t>(const QString&)> freeSpace = [](const QString&) {
        return std::optional<uint64_t>(100 * kGiB);
    };
    std::unique_ptr<THalvoranMainForm> form;
    QStringList pickedDecks;
    QString outputPick; // what the output folder's dialog answers; empty: the usual pick

    explicit Fixture(TRendorix* engine = nullptr, const std::function<void(FormHooks&)>& more = {}) {
        FormHooks hooks = script.hooks();
        hooks.freeSpace = [this](const QString& p) { return freeSpace(p); };
        hooks.pickFolder = [this](const QString& title, const QString&) {
            if (title == Strings().pickOutputFolder && !outputPick.isEmpty() && QDir().mkpath(outputPick))
                return outputPick;
            return pickedFolder(dir.path(), title);
        };
        hooks.pickDecks = [this](const QString&, const QString&, const QString&) { return pickedDecks; };
        if (more)
            more(hooks);
        form = std::make_unique<THalvoranMainForm>(settings, engine, hooks);
        form->show();
    }
    QWidget* w() { return form.get(); }
    template <class T> T* get(const char* name) { return form->findChild<T*>(name); }
    // Page 1 with both folders chosen through their browse buttons.
    void toFiles(const char* kind = "outputDvd") {
        form->buttonBar()->ShowPage(pgFiles);
        click(get<QRadioButton>(kind));
        click(button(w(), "browseOutput"));
        click(button(w(), "browseWork"));
    }
    void toDecks(int32_t output) {
        form->project().outputIndex = output;
        settings.values().outputIndex = output;
        form->buttonBar()->ShowPage(pgPptCfg);
    }
    void addDecks(const QStringList& files) {
        pickedDecks = files;
        click(button(w(), "addDeck"));
    }
};

} // namespace wizardtest

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void buttonBar_data();
    void buttonBar();
    void helpers();
    void textsCarryNoOldMistakes_data();
    void textsCarryNoOldMistakes();
    void pageChecks_data();
    void pageChecks();
    void jumpsAndHelp();
    void typedFolders_data();
    void typedFolders();
    void countryChoosesTheStandard();
    void projectSavedAndReopened();
    void videoFileKeptInSettingsAndProject();
    void secondStartHandsItsFileOver();
    void closingAsksAboutUnsavedChanges();
    void mainWindowFitsTheScreen();
    void deckToDvdFolder();
    void deckToMpegFile();
    void deckToMp4File();
    void deckToMp4FileWithCaptions();
    void secondRunKeepsTheFirstOutput();
    void leftOutMediaIsWarned();
    void backAfterTheCommitSetsUpAgain_data();
    void backAfterTheCommitSetsUpAgain();
    void cancelWhileConverting();
    void failedConversionSaysWhy();
    void deliverToDisc_data();
    void deliverToDisc();
    void cancelWhileBurning();
    void usedOutputFolderAsks_data();
    void usedOutputFolderAsks();
    void finishPageShowsWhatWasWritten_data();
    void finishPageShowsWhatWasWritten();
    void noProgramToOpenSaysWhere_data();
    void noProgramToOpenSaysWhere();
    void progressPageShowsTheRun();
    void decksDroppedOrAdded();
    void convertAnotherRunsAgainInTheSameWindow();
};
