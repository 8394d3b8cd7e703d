/*
 * Shows how a run ended and offers what can be done next. The constructor builds each widget once
 * and wires the buttons; showOutcome() then fills and hides them to suit one run, so the same page
 * can serve several runs. The click handlers look up the paths that showOutcome() stored only when
 * they are clicked, and hand the work to the host. failedRunText() touches no widget: it composes
 * the text for a failed run out of its arguments and the string table.
 */
#include "halvoran/widgets/pages/FinishPage.h"

#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace halvoran::widgets {

namespace {

// The button is returned without a parent; the layout it is added to gives it one, which then owns
// it. The colour comes from the palette, so the link follows the desktop's theme.
QPushButton* linkButton(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; text-align: left; "
                     "border: none; padding: 2px; }");
    return b;
}

// SI units count in steps of 1000, not 1024, with one decimal in the user's locale: 1500000 bytes
// reads "1.5 MB" in English.
QString sizeText(int64_t bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

FinishPage::FinishPage(WizardHost& host) : WizardPage(host) {
    const StringTable& s = Strings();
    auto* box = new QVBoxLayout(this);
    m_resultLine = new QLabel;
    m_resultLine->setObjectName("result");
    m_resultLine->setWordWrap(true);
    m_resultLine->setTextFormat(Qt::PlainText); // the engine's reason may hold anything
    QFont big = m_resultLine->font();
    big.setPointSizeF(big.pointSizeF() * 1.15);
    big.setBold(true);
    m_resultLine->setFont(big);
    box->addWidget(m_resultLine);
    // Room for what the engine reports of a run that ended well but not wholly as asked.
    m_warnings = new QLabel;
    m_warnings->setObjectName("warnings");
    m_warnings->setWordWrap(true);
    // Plain text here too, so that a "<" or "&" in a warning shows as written.
    m_warnings->setTextFormat(Qt::PlainText);
    m_warnings->hide();
    box->addWidget(m_warnings);
    box->addSpacing(8);

    m_writtenTitle = new QLabel(s.writtenTitle);
    box->addWidget(m_writtenTitle);
    m_written = new QTreeWidget;
    m_written->setObjectName("written");
    m_written->setHeaderLabels({s.writtenName, s.writtenSize, s.writtenLength});
    m_written->setRootIsDecorated(false);
    m_written->setSelectionMode(QAbstractItemView::NoSelection);
    // The list is only read, so Tab passes over it on the way to the buttons.
    m_written->setFocusPolicy(Qt::NoFocus);
    // With this left on, the length column would take the spare width that belongs to the names in
    // column 0.
    m_written->header()->setStretchLastSection(false);
    m_written->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_written->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_written->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    box->addWidget(m_written);
    m_writtenTotal = new QLabel;
    m_writtenTotal->setObjectName("writtenTotal");
    box->addWidget(m_writtenTotal);

    auto* where = new QHBoxLayout;
    m_locationLabel = new QLabel(s.fileLocation);
    where->addWidget(m_locationLabel);
    // Starts empty. showOutcome() puts the bare path in as the text and the click handler reads it
    // back as a path, so nothing may be added to it for display.
    m_locationLink = linkButton({}, "location");
    where->addWidget(m_locationLink, 1);
    box->addLayout(where);

    auto* actions = new QHBoxLayout;
    m_play = new QPushButton(s.play);
    m_play->setObjectName("play");
    m_openFolder = new QPushButton(s.openFolder);
    m_openFolder->setObjectName("openFolder");
    auto* another = new QPushButton(s.convertAnother);
    another->setObjectName("convertAnother");
    for (QPushButton* b : {m_play, m_openFolder, another})
        actions->addWidget(b);
    actions->addStretch(1);
    box->addLayout(actions);
    box->addSpacing(6);
    auto* contact = linkButton(s.contactSupportLink, "contactSupport");
    auto* closeLink = linkButton(s.closeApp, "closeApp");
    for (QPushButton* b : {contact, closeLink})
        box->addWidget(b, 0, Qt::AlignLeft);
    box->addStretch(1);

    connect(m_locationLink, &QPushButton::clicked, this,
            [this] { this->host().openUrl(QUrl::fromLocalFile(m_locationLink->text())); });
    connect(m_play, &QPushButton::clicked, this, [this] {
        if (!m_firstMovie.isEmpty())
            this->host().openUrl(QUrl::fromLocalFile(m_firstMovie));
    });
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { this->host().openUrl(QUrl::fromLocalFile(m_folder)); });
    connect(another, &QPushButton::clicked, this, [this] { this->host().convertAnother(); });
    connect(contact, &QPushButton::clicked, this, [this] { this->host().sendSupportMail(); });
    connect(closeLink, &QPushButton::clicked, this, [this] { this->host().finishWizard(); });
}

void FinishPage::load() {
    host().bar().setCancelEnable(false);
}

// Sets every part that depends on the outcome both ways, shown or hidden, since a second run after
// "convert another" would otherwise keep traces of the first.
void FinishPage::showOutcome(const RunOutcome& outcome) {
    m_firstMovie = outcome.firstMovie;
    m_locationLabel->setVisible(outcome.showLocation);
    m_locationLink->setVisible(outcome.showLocation);
    m_resultLine->setText(outcome.text);
    // Taken from the form and not from the label itself, so the red of an earlier failed run is
    // gone after a good one.
    QPalette palette = host().form()->palette();
    if (outcome.failed)
        palette.setColor(QPalette::WindowText, Qt::red);
    m_resultLine->setPalette(palette);
    m_warnings->setText(outcome.warnings.join(u'\n'));
    m_warnings->setVisible(!outcome.warnings.isEmpty());
    m_locationLink->setText(outcome.location);
    // The location is a folder, or the ISO file in one.
    m_folder = QFileInfo(outcome.location).isDir() ? outcome.location : QFileInfo(outcome.location).path();
    // isFile() is false for an empty path as well, so a run without a movie, or one whose file has
    // gone, shows no Play button.
    m_play->setVisible(outcome.movieLinks && QFileInfo(m_firstMovie).isFile());
    // The button opens m_folder: /out/disc.iso gives /out, while a folder gives itself. A location
    // that is not on the disk counts as a file, so its parent is opened.
    m_openFolder->setVisible(outcome.showLocation && !outcome.written.items.isEmpty());
    showWritten(outcome.written);
}

// Rebuilds the list from nothing, then sizes it and the total line to match. An item without a
// length gets an empty third cell.
void FinishPage::showWritten(const delivery::OutputSummary& written) {
    const StringTable& s = Strings();
    m_written->clear();
    for (const delivery::WrittenItem& item : written.items) {
        const QString name = QFileInfo(item.path).fileName();
        auto* row =
            new QTreeWidgetItem({item.folder ? s.dvdFolderName.arg(name) : name, sizeText(item.bytes),
                                 item.lengthMs ? delivery::RunningTimeText(*item.lengthMs) : QString()});
        row->setToolTip(0, item.path);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        m_written->addTopLevelItem(row);
    }
    // As tall as its rows, up to six; more scroll.
    const int rows = std::clamp(int(written.items.size()), 1, 6);
    // The product is worked out from left to right in whole numbers: 3 rows of a 15 pixel font
    // give 3 * 15 * 3 / 2 = 67. Writing 3 / 2 in brackets would make it 1 and lose the space
    // between rows.
    m_written->setFixedHeight(m_written->header()->sizeHint().height() +
                              rows * m_written->fontMetrics().height() * 3 / 2 + 2 * m_written->frameWidth() +
                              4);
    const bool any = !written.items.isEmpty();
    m_writtenTitle->setVisible(any);
    m_written->setVisible(any);
    const auto length = written.lengthMs();
    // arg() fills the lowest numbered marker first, so the count goes in before the size and the
    // length. Without a known total length the shorter sentence is used.
    m_writtenTotal->setText(length ? s.writtenTotalLength.arg(written.items.size())
                                         .arg(sizeText(written.bytes()), delivery::RunningTimeText(*length))
                                   : s.writtenTotal.arg(written.items.size()).arg(sizeText(written.bytes())));
    // With a single item the total would only repeat its row.
    m_writtenTotal->setVisible(written.items.size() > 1);
}

// A given sentence replaces the reason altogether. Otherwise the reason "FAILED on x", an empty
// line and "  disk full " leaves just "disk full" between the headline and the closing line about
// the log or support.
QString FinishPage::failedRunText(const QString& sentence, const QString& reason, const QString& log) {
    const StringTable& s = Strings();
    QStringList lines{s.resultFailed};
    if (!sentence.isEmpty())
        lines << sentence;
    else
        for (const QString& line : reason.split(u'\n')) {
            // Trimmed before the tests, so an indented "FAILED on" line is dropped too and a line
            // of blanks counts as empty.
            const QString text = line.trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1String("FAILED on")))
                lines << text;
        }
    lines << (log.isEmpty() ? s.failedNoLog.arg(s.contactSupportLink)
                            : s.failedLog.arg(log, s.contactSupportLink));
    return lines.join(u'\n');
}

} // namespace halvoran::widgets
