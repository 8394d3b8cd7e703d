// With HALVORAN_WRITE_SCREENS=<folder> every page and dialog the wizard shows is kept as a PNG
// there, numbered in the order shown, so that people can look at them without running it.
#pragma once

#include <QString>

class QWidget;

namespace halvoran::widgets {

// The folder, or empty when screens are not kept.
QString ScreenFolder();

// Keeps a picture of window under "<nn>-<name>.png"; nothing without the variable.
void WriteScreen(QWidget* window, const QString& name);

} // namespace halvoran::widgets
