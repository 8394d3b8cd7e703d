/*
 * Lets the user choose the kind of output, a few options and the output and working folders. The
 * constructor builds the widgets, load() fills them from the project, check() tests the folders
 * and save() writes the choices to the project and the stored settings. check() also puts the
 * cleaned paths back into the boxes, and save() reads the boxes as they stand, so it has to run
 * after a successful check(). Questions, the folder dialog and free-space figures come through the
 * host.
 */
#include "halvoran/widgets/pages/FilesPage.h"

#include "halvoran/pages/PageRules.h"
#include "halvoran/widgets/CommonHelpers.h"
#include "halvoran/widgets/HalvoranMainFrm.h"
#include "halvoran/widgets/StringTable.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace halvoran::widgets {

// The object names are fixed and untranslated, so a widget can be found by name in any language.
FilesPage::FilesPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    m_miniDvd = new QRadioButton(s.outputMiniDvd);
    m_miniDvd->setObjectName("outputMiniDvd");
    m_dvd = new QRadioButton(s.outputDvd);
    m_dvd->setObjectName("outputDvd");
    m_mpeg = new QRadioButton(s.outputMpeg);
    m_mpeg->setObjectName("outputMpeg");
    m_mp4 = new QRadioButton(s.outputMp4);
    m_mp4->setObjectName("outputMp4");
    auto* kinds = new QGroupBox;
    auto* kindBox = new QVBoxLayout(kinds);
    // Radio buttons exclude each other only among children of the same parent. All four must stay
    // in this group box, or two could be checked at once.
    for (QRadioButton* r : {m_miniDvd, m_dvd, m_mpeg, m_mp4})
        kindBox->addWidget(r);
    box->addWidget(kinds);
    m_endingPage = new QCheckBox(s.keepEndingPage);
    m_endingPage->setObjectName("endingPage");
    m_effect = new QCheckBox(s.keepEffects);
    m_effect->setObjectName("effect");
    // Though hidden, the box is still filled by load() and read by save(), which carries the
    // project's value through this page unchanged.
    m_effect->hide();
    m_captions = new QCheckBox(s.captionsFromNotes);
    m_captions->setObjectName("captions");
    box->addWidget(m_endingPage);
    box->addWidget(m_captions);
    box->addWidget(m_effect);
    // Created without a parent; box->addLayout() below takes it over and gives its widgets this
    // page as parent, which then deletes them.
    auto* folders = new QGridLayout;
    m_outputFolder = new QLineEdit;
    m_outputFolder->setObjectName("outputFolder");
    m_workFolder = new QLineEdit;
    m_workFolder->setObjectName("workFolder");
    m_browseOutput = new QPushButton(s.browse);
    m_browseOutput->setObjectName("browseOutput");
    m_browseWork = new QPushButton(s.browse);
    m_browseWork->setObjectName("browseWork");
    folders->addWidget(new QLabel(s.outputFolder), 0, 0);
    folders->addWidget(m_outputFolder, 0, 1);
    folders->addWidget(m_browseOutput, 0, 2);
    folders->addWidget(new QLabel(s.workingFolder), 1, 0);
    folders->addWidget(m_workFolder, 1, 1);
    folders->addWidget(m_browseWork, 1, 2);
    box->addSpacing(8);
    box->addLayout(folders);
    box->addWidget(WrappedLabel(s.spaceNote));
    box->addStretch(1);
    auto browse = [this](QLineEdit* field, const QString& title) {
        // The form opens the dialog in the nearest folder that exists.
        const QString start = field->text().trimmed().isEmpty() ? QDir::homePath() : field->text().trimmed();
        // The this-> is needed because the constructor's parameter is also called host and would
        // hide the method. An empty answer means nothing was picked and leaves the box as it was.
        const QString chosen = this->host().hooks().pickFolder(title, start);
        if (!chosen.isEmpty())
            field->setText(chosen);
    };
    // browse is captured by value because the local variable is gone by the time a button is
    // clicked.
    connect(m_browseOutput, &QPushButton::clicked, this,
            [this, browse] { browse(m_outputFolder, Strings().pickOutputFolder); });
    connect(m_browseWork, &QPushButton::clicked, this,
            [this, browse] { browse(m_workFolder, Strings().pickWorkingFolder); });
}

// MP4 and MPEG share oiMpeg and are told apart by the height: 1080 checks MP4, 0 checks MPEG. Any
// index other than oiMpeg and oiMiniDvd falls to DVD.
void FilesPage::load() {
    const TWizardProject& project = host().project();
    (project.outputIndex == oiMpeg      ? (project.videoHeight > 0 ? m_mp4 : m_mpeg)
     : project.outputIndex == oiMiniDvd ? m_miniDvd
                                        : m_dvd)
        ->setChecked(true);
    m_endingPage->setChecked(project.endingPage);
    m_captions->setChecked(project.captions);
    m_effect->setChecked(project.effect);
    m_outputFolder->setText(project.outputFolder);
    m_workFolder->setText(project.workFolder);
}

// Stops at the first problem, after telling the user, and returns false to keep the page open. A
// folder created on the way stays even if a later test fails.
bool FilesPage::check() {
    const StringTable& s = Strings();
    // What was typed, as the folder it names: "~" is the home folder, and the box shows the
    // folder as it will be used.
    auto typed = [](QLineEdit* field) {
        QString text = field->text().trimmed();
        // "~/dvd" becomes the home folder plus "/dvd", and "~" alone the home folder. "~name/dvd"
        // is left as typed and then refused as not a full path.
        if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
            text = QDir::homePath() + text.mid(1);
        // "/data//out/../dvd/" becomes "/data/dvd". A relative path is not cleaned, so the message
        // quotes what was typed.
        if (QDir::isAbsolutePath(text))
            text = QDir::cleanPath(text);
        field->setText(text);
        return text;
    };
    const QString out = typed(m_outputFolder), work = typed(m_workFolder);
    auto fullPath = [this, &s](const QString& folder, QLineEdit* field) {
        if (QDir::isAbsolutePath(folder))
            return true;
        info(s.notFullPath.arg(folder, QDir::home().filePath(QStringLiteral("Videos"))));
        field->setFocus();
        return false;
    };
    auto writable = [this](const QString& folder, const QString& refusal, QLineEdit* field) {
        const QString problem = pages::FolderWriteProblem(folder);
        if (problem.isEmpty())
            return true;
        info(refusal.arg(folder, problem));
        field->setFocus();
        return false;
    };
    const auto& freeSpace = host().hooks().freeSpace;
    auto room = [&freeSpace](const QString& path) { return pages::FolderRoom(freeSpace(path)); };
    auto create = [this, &s](const QString& folder, const QString& question) {
        if (QFileInfo(folder).isDir())
            return true;
        if (QFileInfo::exists(folder)) {
            info(s.cannotCreateFolder.arg(folder, QStringLiteral("a file of that name is already there")));
            return false;
        }
        // Answering No ends the check without a further message, as the user has just decided it.
        if (host().ask(QMessageBox::Question, question.arg(folder), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) != QMessageBox::Yes)
            return false;
        // One level, as asked: a missing parent means the path is not what the user meant. The
        // program's own defaults are made whole, as a new account may have no videos folder yet.
        const bool ownDefault =
            folder == TReadWrite::defaultDvdPath() || folder == TReadWrite::defaultTempPath();
        if (!(ownDefault ? QDir().mkpath(folder) : QDir().mkdir(folder))) {
            const QString parent = QFileInfo(folder).path();
            const QString problem = pages::FolderWriteProblem(parent);
            // The missing parent is tested first, as it explains the failure best. "permission
            // denied" is the fallback when the parent exists and no write problem was found in it.
            info(s.cannotCreateFolder.arg(folder, !QFileInfo(parent).isDir()
                                                      ? QStringLiteral("its parent folder does not exist")
                                                  : problem.isEmpty() ? QStringLiteral("permission denied")
                                                                      : problem));
            return false;
        }
        return true;
    };
    // No is the default here, unlike in create(), so pressing Enter does not accept a shortage of
    // space.
    auto agreed = [this](const QString& question) {
        return host().ask(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) == QMessageBox::Yes;
    };
    // Too little room stops; little room asks.
    auto enoughRoom = [this, &agreed](pages::Room room, const QString& none, const QString& low) {
        if (room == pages::Room::TooLittle) {
            info(none);
            return false;
        }
        // Enough room passes without a question; only Low reaches agreed().
        return room != pages::Room::Low || agreed(low);
    };
    if (out.isEmpty()) {
        info(s.noOutputFolder);
        m_browseOutput->setFocus();
        return false;
    }
    // Made and tried before its room is counted: a folder no file can go in has no room to tell of.
    if (!fullPath(out, m_outputFolder) || !create(out, s.createOutputFolder) ||
        !writable(out, s.outputNotWritable, m_outputFolder))
        return false;
    if (!enoughRoom(room(out), s.noSpaceOutput, s.lowSpaceOutput))
        return false;
    if (work.isEmpty()) {
        info(s.noWorkingFolder);
        m_browseWork->setFocus();
        return false;
    }
    // The order matters: a relative path would otherwise be looked up and created in the program's
    // current folder, and writing can only be tried once the folder exists.
    if (!fullPath(work, m_workFolder) || !create(work, s.createWorkingFolder) ||
        !writable(work, s.workingNotWritable, m_workFolder))
        return false;
    if (pages::OutputInWorkingFolder(out, work)) {
        info(s.outputInWorking);
        m_browseOutput->setFocus();
        return false;
    }
    // On separate file systems each folder is measured alone. On a shared one the output's free
    // space serves both: 3 GB passes the 2 GB test above but is short of the 4 GB that
    // lowSpaceBoth names, so the user is asked.
    if (!SameFileSystem(out, work)) {
        if (!enoughRoom(room(work), s.noSpaceWorking, s.lowSpaceWorking))
            return false;
    } else if (pages::SharedRoomLow(freeSpace(out))) {
        if (!agreed(s.lowSpaceBoth))
            return false;
    } else if (room(out) != pages::Room::Enough) {
        log(s.noSpaceLog);
    }
    return true;
}

// Each choice goes to the project and to the stored settings together, so the two agree
// afterwards.
void FilesPage::save() {
    TWizardProject& project = host().project();
    TSettingsValues& v = host().settings().values();
    // A video file is written as MPEG files are, one a presentation; its size and rate, chosen on
    // the next page, start from the last ones chosen (1080p at 25 frames a second at first).
    const bool mp4 = m_mp4->isChecked();
    const int32_t kind = m_mpeg->isChecked() || mp4 ? oiMpeg : m_miniDvd->isChecked() ? oiMiniDvd : oiDvd;
    v.outputIndex = project.outputIndex = kind;
    // Runs only when the project has no height yet. Coming back to this page with 720 chosen keeps
    // 720 and the chosen shape.
    if (mp4 && project.videoHeight == 0) {
        project.videoHeight = v.videoHeight > 0 ? v.videoHeight : 1080;
        // A video file is wide unless the user makes it otherwise, as on the command line.
        project.wide = true;
    }
    // Zero is the mark of "not a video file"; a height left over here would make load() check MP4
    // for an MPEG project.
    if (!mp4)
        project.videoHeight = 0;
    v.videoHeight = project.videoHeight;
    if (!IsVideoFps(project.videoFps))
        project.videoFps = 25;
    v.videoFps = project.videoFps;
    v.dvdPath = project.outputFolder = m_outputFolder->text();
    v.tempPath = project.workFolder = m_workFolder->text();
    v.effect = project.effect = m_effect->isChecked();
    v.endingPage = project.endingPage = m_endingPage->isChecked();
    v.captions = project.captions = m_captions->isChecked();
    // MPEG and MP4 output have no disc menu, so the manual, thumbnail and list view modes are
    // cleared for each presentation. Changing back to a DVD later does not bring them back.
    if (kind == oiMpeg) {
        for (TPPTMenu& e : project.presentations)
            e.flags.manual = e.flags.thumbnail = e.flags.listView = false;
        // Wide survives for MP4 only: true becomes false for plain MPEG files. DVD kinds do not
        // come through here and keep their value.
        project.wide = project.wide && mp4;
    }
}

} // namespace halvoran::widgets
