/*
 * Helpers the wizard's pages share: logging under "MAIN", the folder of shipped files and
 * word-wrapped labels.
 */
#include "halvoran/widgets/pages/WizardPage.h"

#include "halvoran/ShippedFiles.h"
#include "halvoran/widgets/WizardLog.h"

#include <QCoreApplication>
#include <QLabel>

namespace halvoran::widgets {

void WizardPage::log(const QString& text, int level) {
    Log(level, "MAIN", text);
}

QString ShippedFolder() {
    return QString::fromStdString(
        ShippedFilesFolder(QCoreApplication::applicationDirPath().toStdString()).string());
}

QLabel* WrappedLabel(const QString& text) {
    // replace() changes the string in place, hence the copy of the constant text.
    auto* label = new QLabel(QString(text).replace("\r\n", "\n"));
    label->setWordWrap(true);
    return label;
}

} // namespace halvoran::widgets
