// halvoran-convert: the headless converter. It hosts the engine as the wizard does, and sets a
// conversion up through the same steps: menus composed from the shipped templates, the video
// layout, the engine's records filled, music prepared before each presentation.
#include "ConversionPlan.h"
#include "Jobs.h"
#include "Options.h"

#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Qt's warnings about the environment it runs in (no XDG_RUNTIME_DIR, a missing font) say
// nothing a user of this program can act on; --verbose shows them with the set-up's lines.
bool g_showQtMessages = false;
QtMessageHandler g_qtHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool ours = context.category && std::strncmp(context.category, "halvoran.", 9) == 0;
    if (!ours && !g_showQtMessages && type != QtFatalMsg)
        return;
    // The set-up's record of a failed run names engine internals; the converter says what went
    // wrong in a sentence of its own.
    if (ours && !g_showQtMessages && text.startsWith(QLatin1String("Rendorix Create DVD Image Complete")))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

int main(int argc, char** argv) {
    using namespace halvoran::cli;
    // The engine draws off-screen; no display is needed or touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_showQtMessages =
        std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--verbose") == 0; });
    g_qtHandler = qInstallMessageHandler(onQtMessage);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvoran-convert");
    QCoreApplication::setApplicationVersion(HALVORAN_VERSION);

    auto parsed = parseOptions(app.arguments());
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const Options& options = std::get<Options>(parsed);
    if (!options.verbose)
        QLoggingCategory::setFilterRules("halvoran.*.info=false");

    if (options.listDrives)
        return listDrives();
    ConversionPlan plan;
    if (const int status = buildPlan(options, plan); status >= 0)
        return status;
    if (!options.saveProject.isEmpty())
        return saveProject(options, plan);
    if (options.check)
        return checkDecks(options, plan);
    if (options.captureOnly)
        return captureOnly(options, plan);
    return convert(options, plan);
}
