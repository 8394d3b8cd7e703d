#include "halvoran/widgets/pages/FinishPage.h"

#include "halvoran/widgets/StringTable.h"
#include "halvoran/widgets/WizardButtonBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace halvoran::widgets {

namespace {

QPushButton* linkButton(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; text-align: left; "
                     "border: none; padding: 2px; }");
    return b;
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
    box->addSpacing(10);
    auto* where = new QHBoxLayout;
    m_locationLabel = new QLabel(s.fileLocation);
    where->addWidget(m_locationLabel);
    m_locationLink = linkButton({}, "location");
    where->addWidget(m_locationLink, 1);
    box->addLayout(where);
    m_playMpeg = linkButton(s.playMpeg, "playMpeg");
    m_locateMpeg = linkButton(s.locateMpeg, "locateMpeg");
    auto* contact = linkButton(s.contactSupportLink, "contactSupport");
    auto* closeLink = linkButton(s.closeApp, "closeApp");
    for (QPushButton* b : {m_playMpeg, m_locateMpeg, contact, closeLink})
        box->addWidget(b, 0, Qt::AlignLeft);
    box->addStretch(1);
    connect(m_locationLink, &QPushButton::clicked, this,
            [this] { this->host().openUrl(QUrl::fromLocalFile(m_locationLink->text())); });
    connect(m_playMpeg, &QPushButton::clicked, this, [this] {
        if (!m_firstMovie.isEmpty())
            this->host().openUrl(QUrl::fromLocalFile(m_firstMovie));
    });
    connect(m_locateMpeg, &QPushButton::clicked, this,
            [this] { this->host().openUrl(QUrl::fromLocalFile(this->host().project().outputFolder)); });
    connect(contact, &QPushButton::clicked, this, [this] { this->host().sendSupportMail(); });
    connect(closeLink, &QPushButton::clicked, this, [this] { this->host().finishWizard(); });
}

void FinishPage::load() {
    host().bar().setCancelEnable(false);
}

void FinishPage::showOutcome(const RunOutcome& outcome) {
    m_firstMovie = outcome.firstMovie;
    m_locationLabel->setVisible(outcome.showLocation);
    m_locationLink->setVisible(outcome.showLocation);
    m_resultLine->setText(outcome.text);
    QPalette palette = host().form()->palette();
    if (outcome.failed)
        palette.setColor(QPalette::WindowText, Qt::red);
    m_resultLine->setPalette(palette);
    m_locationLink->setText(outcome.location);
    m_playMpeg->setVisible(outcome.movieLinks);
    m_locateMpeg->setVisible(outcome.movieLinks);
}

QString FinishPage::failedRunText(const QString& sentence, const QString& reason, const QString& log) {
    const StringTable& s = Strings();
    QStringList lines{s.resultFailed};
    if (!sentence.isEmpty())
        lines << sentence;
    else
        for (const QString& line : reason.split(u'\n')) {
            const QString text = line.trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1String("FAILED on")))
                lines << text;
        }
    lines << (log.isEmpty() ? s.failedNoLog.arg(s.contactSupportLink)
                            : s.failedLog.arg(log, s.contactSupportLink));
    return lines.join(u'\n');
}

} // namespace halvoran::widgets
