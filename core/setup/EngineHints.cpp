#include "halvoran/setup/EngineHints.h"

#include <QCoreApplication>

namespace halvoran::setup {

namespace {

// The wizard's string table context, so that one translation serves both hosts.
QString T(const char* text) {
    return QCoreApplication::translate("HalvoranStrDef", text);
}

} // namespace

QStringList EngineHints() {
    return {
        T("Encoding, please wait..."),
        T("Loading the presentation %ls..."),
        T("Press Esc to cancel."),
        T("Cancelled by the user."),
        T("Please wait..."),
        T("Cancelling, please wait..."),
        T("Starting to process the presentation."),
        T("Processing the ending page."),
        T("Processing slide %d of %d."),
        T("Processing slide %d, build %d."),
        T("Creating the DVD files..."),
        T("Completed."),
        T("Processing the media file \"%ls\"..."),
        T("Creating the main menu..."),
        T("Processing the main menu's background music..."),
        T("Recording the narration failed. Please check your recording device."),
        T("Processing the background music of playback mode 2."),
        T("An error occurred. Please email the log file to ") + QString::fromLatin1(kSupportAddress) + ".",
        T("The program cannot run.\nYour system does not meet the program's requirements.\nIf you want to "
          "continue, you must clear the option to keep the transition effects.\n\nFor more information, "
          "please see the help."),
        T("The private slide-show display could not be started.\nPlease make sure that the Xvfb X server "
          "(the xvfb package) is installed."),
        T("No display server could be started."),
        T("The display mode could not be read."),
        T("The program cannot run: the slide-show display cannot be set to the required resolution."),
        T("The display mode could not be set."),
        T("Halvoran cannot connect to LibreOffice Impress. Please install the libreoffice-impress package."),
        T("There is not enough memory. At least 256 MB is needed; 512 MB is recommended."),
        T("A presentation needs at least 2 slides."),
        T("Step %d of %d"),
        T("Processing..."),
        T("Contents %d (pages %d to %d)"),
        T("Return to menu"),
        T("Checking the presentation..."),
        T("The slide timings have been changed. Do you want to keep the new timings for the slide show?"),
        T("The narrations have been saved with each slide. Do you want to save the slide timings as well?"),
        T("Slide %d"),
        T("Tahoma"),
        T("End of the slide show. Please choose:"),
        T("Return to menu"),
        T("Return to previous slide"),
        T("Play the slide show again"),
        T("Return to main menu"),
    };
}

} // namespace halvoran::setup
