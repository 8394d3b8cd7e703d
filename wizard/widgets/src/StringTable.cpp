/*
 * Builds the wizard's table of user-visible text once and hands it out read-only through
 * Strings(). Nearly all entries pass through one Qt translation lookup while the table is being
 * filled, so the language is fixed at the first call: translators have to be installed before it,
 * and one installed later changes nothing here. Many entries are patterns whose %1, %2 and %3 the
 * pages fill with QString::arg, and a few are lists in which the position of an entry carries its
 * meaning. The home page address and the engine hints come from elsewhere and skip the lookup made
 * here.
 */
#include "halvoran/widgets/StringTable.h"

#include "halvoran/setup/EngineHints.h"

#include <QCoreApplication>

namespace halvoran::widgets {

namespace {

// The English text is itself the lookup key, together with the context "HalvoranStrDef". Changing
// a single character of a literal therefore cuts it off from its existing translation. When no
// translation is found, Qt returns the English text, so a missing entry shows up as English and
// never as an empty label.
QString T(const char* text) {
    return QCoreApplication::translate("HalvoranStrDef", text);
}

// Fields are set by name, so the order of the statements has no effect on the result. What does
// matter is the order inside the braces of the list fields, and the numbers of the placeholders in
// the patterns.
StringTable makeTable() {
    StringTable s;
    s.appTitle = T("Halvoran 2.0");
    // In a Qt button text, "&" makes the next letter the Alt shortcut and is not shown itself. The
    // six texts from here to saveProject use H, B, N, C, E and S, so they can stand side by side
    // without a clash. A translation has to choose its own distinct letters, and a visible
    // ampersand would have to be written "&&".
    s.help = T("&Help");
    s.back = T("< &Back");
    s.next = T("&Next >");
    s.cancel = T("&Cancel");
    s.exit = T("&Exit");
    s.saveProject = T("&Save Project...");
    s.contactSupport = T("Contact our technical support team");
    s.visitHomePage = T("Visit the Halvoran 2.0 home page");
    // The five hints run in the same order as the five stepNames below: the first speaks of output
    // options and goes with "Output", the last goes with "Delivery". A step added, removed or
    // moved in one list needs the same change in the other.
    s.pageHints = {T("Set output options and folders"), T("Set TV standard and video layout"),
                   T("Select presentations and set the menu"),
                   T("Settings in automatic playback mode and manual playback mode"), T("Output Settings")};
    s.stepNames = {T("Output"), T("TV Standard"), T("Presentations"), T("Play Modes"), T("Delivery")};

    s.welcomeTitle = T("Welcome to Halvoran 2.0");
    // The compiler joins neighbouring literals into one string before T() sees them, so the whole
    // paragraph is a single lookup key. The space at the end of a piece is part of the text:
    // without the one after "MPEG" the reader would see "MPEGfiles". The quoted "Next" names the
    // button, so its translation should use the same word as s.next.
    s.welcomeText = T("Halvoran turns your presentations into a DVD you can play on a TV set, or into MPEG "
                      "files for the computer. Choose how to begin and press \"Next\".");
    s.newProject = T("&Begin a new project");
    s.openProject = T("&Open an existing project");
    s.continueProject = T("&Continue with the current project");
    s.unsavedChanges =
        T("You have made changes to the conversion that have not been saved in a project. Saving the project "
          "lets you edit the conversion later.\r\n\r\nDo you want to save the project now?");
    s.saveProjectAs = T("Save Project As");
    // Qt file dialogs read the patterns from inside the brackets, separated by spaces, and show
    // the words before them as the name. A translation may change the words but must leave the
    // brackets and patterns alone. Upper and lower case are both listed because a dialog may
    // compare names exactly on a case-sensitive file system; isoFilter does the same.
    s.projectFilter = T("Halvoran 2 Project (*.HV2 *.hv2)");
    s.openProjectTitle = T("Open Project");

    s.filesTitle = T("Set Output Options and Folders:");
    s.outputMiniDvd = T("Create a MiniDVD disc (up to 4 presentations on one disc)");
    s.outputDvd = T("Create a DVD disc (up to 8 presentations on one disc)");
    s.outputMpeg = T("Convert to MPEG files (up to 8 presentations at a time)");
    s.outputMp4 = T("Create a video file (MP4) for the web and computers");
    s.keepEndingPage = T("Keep the last page (black screen) of each presentation");
    s.captionsFromNotes = T("Captions from the speaker notes");
    s.keepEffects = T("Keep the animations and transition effects of the original presentations");
    s.outputFolder = T("Output Folder:");
    s.workingFolder = T("Working Folder:");
    s.browse = T("Browse...");
    // The 2 GB here and in the low-space questions are only words. The limits themselves are
    // applied by pages::FolderRoom and pages::SharedRoomLow, which FilesPage::check() calls, so a
    // changed limit has to be changed in these texts as well.
    s.spaceNote =
        T("The output folder and the working folder each need 2 GB of free space on your hard disk.");
    s.pickOutputFolder = T("Select the output folder for the DVD, MPEG or video files:");
    s.pickWorkingFolder = T("Select the working folder for temporary files:");
    s.noOutputFolder = T("You have not selected an output folder. Please choose an output folder.");
    s.noSpaceOutput =
        T("There is not enough free space in the output folder. Please choose another output folder.");
    s.lowSpaceOutput = T("The free space in the output folder is less than 2 GB and might not be enough. Do "
                         "you want to continue?");
    // FilesPage::check() puts the folder in for %1 and shows this as a Yes/No question, so the
    // text must stay a question that Yes answers with creating the folder.
    s.createOutputFolder = T("The output folder \"%1\" does not exist. Create it now?");
    s.noWorkingFolder = T("You have not selected a working folder. Please choose a working folder.");
    s.createWorkingFolder = T("The working folder \"%1\" does not exist. Create it now?");
    s.outputInWorking =
        T("The output folder lies in the working folder, which is emptied after the conversion. "
          "Please choose an output folder outside the working folder.");
    s.noSpaceWorking =
        T("There is not enough free space in the working folder. Please choose another working folder.");
    s.lowSpaceWorking = T("The free space in the working folder is less than 2 GB and might not be enough. "
                          "Do you want to continue?");
    // Used when both folders lie on one file system and draw on the same free space: 2 GB for the
    // output and 2 GB for the working files make the 4 GB named here.
    s.lowSpaceBoth = T("The free space in the chosen folders is less than 4 GB and might not be enough. Do "
                       "you want to continue?");
    // FilesPage::check() writes this text to the log and carries on; it is not shown there as a
    // message that stops the user.
    s.noSpaceLog = T("There is not enough space on the hard disk. Please choose another working folder and "
                     "output folder.");
    // %1 is the folder and %2 the reason. FilesPage::check() passes both in one arg(folder,
    // reason) call, which fills them in a single pass. With two chained calls, a folder named
    // "a%2b" would have the reason written into its own name.
    s.cannotCreateFolder = T("The folder \"%1\" cannot be created: %2. Please choose another folder.");
    s.outputNotWritable = T("The output folder \"%1\" cannot be written to: %2. Please choose a folder "
                            "of your own, for example one in your home folder.");
    s.workingNotWritable = T("The working folder \"%1\" cannot be written to: %2. Please choose a folder "
                             "of your own, for example one in your home folder.");
    // %1 is what the user typed and %2 a full path that would be accepted, which
    // FilesPage::check() makes from the home folder and "Videos". The rule that a path begins with
    // "/" is that of Unix-like systems.
    s.notFullPath = T("\"%1\" is not a full folder path. Please type a path that begins with \"/\" (for "
                      "example %2), or choose the folder with Browse.");

    s.tvTitle = T("Set TV Standard, TV Screen Aspect Ratio and Video Layout");
    s.pal = T("PAL/SECAM (720 x 576)");
    s.ntsc = T("NTSC (720 x 480)");
    s.tvStandard = T("TV Standard");
    s.country = T("Or choose your country:");
    s.sound = T("Sound:");
    // The entries differ only by position. The first is a rule and not a format: an NTSC disc gets
    // Dolby Digital, anything else MPEG audio. The other three name one fixed format each.
    // Reordering them changes what an index into the list means.
    s.soundFormats = {T("Standard: Dolby Digital (AC-3) on NTSC discs, MPEG audio otherwise"),
                      T("MPEG-1 Layer II (MP2)"), T("Dolby Digital (AC-3)"), T("Linear PCM (uncompressed)")};
    s.aspectGroup = T("TV Screen Aspect Ratio");
    s.aspect43 = T("4:3 (for 4:3 TV sets and computer screens)");
    s.aspect169 = T("16:9 (for wide-screen TV sets)");
    s.distortNote = T("The slides might be distorted if their shape does not match the TV screen's.");
    s.layoutGroup = T("Video Layout Information");
    s.videoSize = T("Video Size:");
    s.previousButton = T("Previous Button:");
    s.nextButton = T("Next Button:");
    s.background = T("Background:");
    // Only a "%" followed by a digit is a placeholder, so the last sign stays as it is: filled
    // with 80, the text reads "Full screen 80%".
    s.videoSizeFormat = T("Full screen %1%");
    s.buttonPosFormat = T("Left: %1; Top: %2");
    s.imageFormat = T("Image: %1");
    s.backgroundColor = T("BACKGROUND COLOR");
    s.customizeLayout = T("Customize Video Layout...");
    // From here on, several texts are the video-file counterparts of the TV ones above:
    // videoTvTitle for tvTitle, videoAspectGroup for aspectGroup, videoAspect43 and videoAspect169
    // for aspect43 and aspect169. They avoid the words TV and disc, which mean nothing for an MP4
    // file, so a change to one of a pair usually concerns the other.
    s.videoTvTitle = T("Set the Video File's Size, Frame Rate, Aspect Ratio and Video Layout");
    s.videoFileGroup = T("Video File");
    s.videoStepName = T("Video Format");
    s.videoAspectGroup = T("Aspect Ratio");
    s.videoHeightLabel = T("Size:");
    s.videoFpsLabel = T("Frame rate:");
    // FilesPage::save() starts a video file at 1080 lines when no earlier height is stored, which
    // is the second entry here, and turns an unusable rate into 25, the first entry of videoRates.
    // The project holds those numbers and not these texts, so list and numbers have to be kept in
    // step.
    s.videoHeights = {T("720p HD (1280 x 720)"), T("1080p Full HD (1920 x 1080)")};
    s.videoRates = {T("25 frames per second"), T("30 frames per second"),
                    T("60 frames per second (smoothest animations, larger files)")};
    s.videoSoundNote = T("The sound of a video file is AAC, which every computer and web site plays.");
    s.videoAspect43 = T("4:3 (the slide in the middle, the layout's background beside it)");
    s.videoAspect169 = T("16:9 (wide screen: the picture of computer screens and web videos)");
    s.layoutNotSet = T("The video layout has not been set. Do you want to set it now?");
    // Names the "Next" button by its label, as welcomeText and clickNextToStart do; renaming the
    // button means changing these texts too.
    s.layoutDefaultApplied = T("The standard video layout has been set: the slide fills the frame and the "
                               "previous and next buttons sit at its bottom right. Press \"Next\" to go on.");
    // The first entry is a prompt and not a country, so the countries begin at index 1: Albania is
    // 1, Algeria 2 and Zimbabwe 66. The order is that of the English names, with South Korea
    // standing where "Korea" would sort. Translating the names does not sort them again, so an
    // index means the same country in every language. Inserting a name shifts the index of all
    // that follow it.
    s.countries = {T("Select your country..."),
                   T("Albania"),
                   T("Algeria"),
                   T("Andorra"),
                   T("Argentina"),
                   T("Australia"),
                   T("Austria"),
                   T("Bahamas"),
                   T("Barbados"),
                   T("Belgium"),
                   T("Bermuda"),
                   T("Brazil"),
                   T("Bulgaria"),
                   T("Canada"),
                   T("Canary Islands"),
                   T("Chile"),
                   T("China"),
                   T("Colombia"),
                   T("Congo"),
                   T("Costa Rica"),
                   T("Czechoslovakia"),
                   T("Denmark"),
                   T("Egypt"),
                   T("El Salvador"),
                   T("Finland"),
                   T("Former USSR"),
                   T("Former Yugoslavia"),
                   T("France"),
                   T("Germany"),
                   T("Greece"),
                   T("Greenland"),
                   T("Guatemala"),
                   T("Hong Kong"),
                   T("Iceland"),
                   T("India"),
                   T("Indonesia"),
                   T("Iran"),
                   T("Ireland"),
                   T("Israel"),
                   T("Italy"),
                   T("Japan"),
                   T("Kenya"),
                   T("South Korea"),
                   T("Luxembourg"),
                   T("Malaysia"),
                   T("Malta"),
                   T("Mexico"),
                   T("Morocco"),
                   T("Netherlands"),
                   T("New Zealand"),
                   T("Norway"),
                   T("Peru"),
                   T("Poland"),
                   T("Portugal"),
                   T("Puerto Rico"),
                   T("Romania"),
                   T("Singapore"),
                   T("South Africa"),
                   T("Spain"),
                   T("Sweden"),
                   T("Switzerland"),
                   T("Turkey"),
                   T("United Kingdom"),
                   T("USA"),
                   T("Venezuela"),
                   T("Zaire"),
                   T("Zimbabwe")};

    s.pptTitle = T("Select the presentations you want to convert:");
    s.fileNo = T("File No.");
    s.pptFileName = T("Presentation File Name");
    // The shortcuts of these four list buttons are A, D, U and W. "Down" uses its third letter
    // because D already belongs to "Delete".
    s.add = T("&Add...");
    s.remove = T("&Delete");
    s.up = T("&Up");
    s.down = T("Do&wn");
    s.playModeGroup = T("Set the play mode of the selected presentation:");
    s.selectedFile = T("Selected presentation:\r\n%1");
    s.noFileSelected = T("No presentation selected.");
    s.playAutomatically = T("Play the slides automatically");
    s.loopAutomatic = T("Loop in Automatic Play Mode");
    s.durationLabel = T("Show a slide without its own timing for");
    s.seconds = T("seconds");
    s.playManually = T("Play the slides manually");
    s.thumbnailMode = T("View the slides in thumbnail mode");
    s.listViewMode = T("View the slides in listview mode");
    s.customizeFileMenu = T("Customize the Presentation's Menu...");
    s.customizeMainMenu = T("Customize DVD Main Menu...");
    s.openDecksTitle = T("Add Presentations");
    // ";;" separates the entries of the dialog's type list, and Qt starts with the first one
    // unless told otherwise. That first entry is the widest: templates (*.pot) and macro
    // presentations (*.pptm) appear in it alone. A format added to the program belongs there and,
    // where it fits, in one of the narrower entries.
    s.deckFilter =
        T("All Presentations (*.ppt *.pps *.pot *.pptx *.ppsx *.pptm *.odp);;Presentations and Shows "
          "(*.ppt *.pps *.pptx *.ppsx);;PowerPoint Show (*.pps *.ppsx);;OpenDocument Presentation "
          "(*.odp)");
    // No number is given because the limit depends on the output: by the texts above it is 4
    // presentations for a MiniDVD and 8 for a DVD or MPEG files.
    s.countLimit =
        T("The output you chose limits the number of presentations; the extra files are left out.");
    s.alreadyImported = T("\"%1\" is already in your list.\r\n\r\nDo you want to add it again?");
    s.noDeck = T("You have not chosen a presentation. Please choose at least one.");
    s.decksMissing = T("Add a presentation to go on: click Add, or drag one here from your file manager.");
    s.noPlayMode = T("No play mode is chosen for \"%1\". Please choose at least one.");
    s.cannotOpenDeck = T("\"%1\" cannot be opened as a presentation: it is not a PowerPoint or OpenDocument "
                         "file, or it is damaged. Open it in your office program and save it again, then add "
                         "it once more.");
    s.deckMissing = T("\"%1\" does not exist or cannot be read.");
    s.dialogLater = T("This dialog is not part of this version yet; the standard settings are used.");

    s.slideTitle = T("Narration and background music of the presentations");
    s.slideText = T("Configure how each presentation plays, automatically or manually, to choose background "
                    "music, record narration and change the duration of each slide.\r\n\r\nIf you do not "
                    "configure a play mode, the default settings are used.");
    s.configureAuto = T("Configure Automatic Play...");
    s.configureManual = T("Configure Manual Play...");

    s.burnTitle = T("Output Settings:");
    s.burnToDisc = T("Burn to Disc");
    s.burner = T("Burner:");
    s.writeSpeed = T("Write Speed:");
    s.volumeLabel = T("Volume Label:");
    s.saveIso = T("Save as ISO File");
    s.isoFile = T("ISO File:");
    s.saveInFolder = T("Save in DVD Output Folder");
    s.saveMpeg = T("Save as MPEG Files");
    s.outputNo = T("No.");
    s.sourceFile = T("Source Presentation");
    s.outputMpegFile = T("Output MPEG File");
    s.renameMpeg = T("Rename the Output MPEG File");
    s.clickNextToStart = T("Click \"Next\" to start.");
    s.saveVideo = T("Save as Video Files");
    s.outputVideoFile = T("Output Video File");
    s.renameVideo = T("Rename the Output Video File");
    s.renameVideoTitle = T("Rename Video File");
    s.saveIsoTitle = T("Save ISO File");
    s.isoFilter = T("ISO File (*.ISO *.iso)");
    s.noBurner = T("You have not selected a burner.");
    s.noBurnerFound = T("No disc burner was found on this computer.");
    s.noMicrophone = T("No microphone was found on this computer. Connect one, or turn it on in the sound "
                       "settings, then open this window again.");
    s.insertBlankDisc = T("Halvoran will start writing your disc soon. Please make sure that there is a "
                          "blank CD or DVD in your burner.");
    s.noIsoName = T("You have not given a name for the ISO file.");
    s.getBurnersCaption = T("Get Burners");
    s.gettingBurners = T("Looking for burners, please wait...");
    s.defaultVolume = T("Halvoran");
    // %1 stands between blank lines so that it can hold several names, one to a line, without
    // running into the question.
    s.replaceOutputs = T("The conversion would replace what is already there:\n\n%1\n\nReplace it, or choose "
                         "another output folder to keep it?");
    s.replaceButton = T("&Replace");
    // The shortcut is H and not C, which is the letter of "&Cancel".
    s.chooseAnotherFolder = T("C&hoose Another Folder...");

    // The texts from here to burnFinished follow the course of a burn, from building the image
    // through calibration and writing to closing and ejecting. The order only helps the reader;
    // each text is fetched by its name.
    s.buildingIso = T("Building the ISO file, please wait...");
    s.checkingUnderrun = T("Checking Buffer Underrun Protection");
    s.sendingOpc = T("Sending the optimum power calibration");
    s.burningDisc = T("Burning the disc, please wait...");
    s.closingSession = T("Closing session...");
    s.ejectingDisc = T("Ejecting the disc...");
    s.burnFinished = T("Burning finished.");
    s.eraseQuestion = T("The disc in the burner is not blank. Do you want to erase it?");
    // The three retry texts explain what "OK" and "Cancel" do, so in a translation those words
    // have to match the labels on the buttons. Each one asks for another disc or a blank one,
    // since continuing with the same disc would meet the same obstacle.
    s.eraseFailedRetry = T("The disc could not be erased. Please put in another disc and click \"OK\" to "
                           "continue, or click \"Cancel\" to stop.");
    s.noSpaceRetry = T("There is not enough space on the disc. Please put in another disc and click \"OK\" "
                       "to continue, or click \"Cancel\" to stop.");
    s.noDiscRetry = T("There is no disc in your burner. Please put in a blank disc and click \"OK\" to "
                      "continue, or click \"Cancel\" to stop.");
    s.eraseCaption = T("Erase Disc");
    s.erasingDisc = T("Erasing the disc. This takes a few moments.\r\nPlease wait...");
    s.cancelingErase = T("Cancelling the erase, please wait...");
    s.confirmExitBurning = T("Are you sure you want to cancel building the DVD (ISO file)?");
    s.confirmExitBurningCaption = T("Cancel Burning");
    // %1 is the folder, %2 the space needed and %3 the space free, both in MB. With 4300 and 1200
    // it reads "it needs 4300 MB and 1200 MB are free". Placeholders are matched by number and not
    // by place, so a translation may move them about but not swap their numbers.
    s.noSpaceIso =
        T("There is not enough space for the ISO file in \"%1\": it needs %2 MB and %3 MB are "
          "free. Please free some space, or save the ISO file in another folder. The DVD files are "
          "in the output folder.");
    s.burnFailed =
        T("Burning failed. You can burn the DVD files in the output folder with another burning program.");
    s.isoFailed = T("Saving the ISO file failed. You can burn the DVD files in the output folder with "
                    "another burning program.");

    s.progressTitle = T("Converting your presentations");
    s.currentProgress = T("Current Progress:");
    s.totalProgress = T("Total Progress:");
    s.preparing = T("Preparing...");
    s.creatingDvdFiles = T("Creating DVD Files...");
    s.failedToStart = T("Creating the DVD files could not be started.");
    s.confirmExitEncoding = T("Stop the conversion?");
    s.confirmExitEncodingCaption = T("Stop the Conversion");
    s.stop = T("Stop");
    s.continueRun = T("Continue");
    // The name comes as the highest number, so even with chained arg() calls it is filled last and
    // a "%1" inside a file name is left alone. Filled with 2, 5 and Sales.ppt it reads
    // "Presentation 2 of 5: Sales.ppt".
    s.progressDeck = T("Presentation %1 of %2: %3");
    s.progressSlide = T("Slide %1 of %2");
    s.progressElapsed = T("Elapsed: %1");
    s.progressLeft = T("Time left: about %1");
    // Has no placeholder, unlike progressLeft, as it is for the time before an estimate exists.
    // Calling arg() on it would add nothing and make Qt print a warning.
    s.progressLeftUnknown = T("Time left: working it out...");
    s.cancelling = T("Cancelling, please wait...");
    s.setupFailed = T("The conversion could not be set up: %1");

    s.finishTitle = T("What would you like to do next:");
    s.resultFailed = T("The conversion failed.");
    // Here %1 is the log and %2 the label of the item that sends it. In failedNoLog, where there
    // is no log to name, that label is %1, so the two patterns cannot be filled by the same call.
    s.failedLog = T("The log %1 has the details; \"%2\" below sends it to us.");
    s.failedNoLog = T("\"%1\" below sends the logs to us.");
    s.resultCanceled = T("You cancelled the conversion of the presentations.");
    s.resultDone = T("The presentations have been converted.");
    s.fileLocation = T("File Location:");
    s.writtenTitle = T("What was written:");
    s.writtenName = T("Name");
    s.writtenSize = T("Size");
    s.writtenLength = T("Running time");
    s.dvdFolderName = T("%1 (DVD folder)");
    s.writtenTotal = T("%1 items, %2 in all");
    // The first two placeholders mean the same as in writtenTotal; only the running time is added
    // as %3. An example is "3 items, 4.1 GB in all, running time 0:42:10". Without a running time
    // the shorter pattern avoids an empty ending.
    s.writtenTotalLength = T("%1 items, %2 in all, running time %3");
    s.play = T("Play");
    s.openFolder = T("Open Folder");
    s.convertAnother = T("Convert Another");
    s.noOpener = T("No program on this computer opens\r\n%1\r\nPlease open it from your file manager, or "
                   "install a program for it.");
    s.noBrowser = T("No web browser is set up on this computer. The page is at\r\n%1");
    s.contactSupportLink = T("Contact Halvoran support team");
    s.closeApp = T("Close Halvoran 2.0");
    s.captureAgain =
        T("Your changes on the earlier pages change how the slide shows are captured: %1 will be "
          "captured again when next needed.");

    s.importing = T("Importing Media File...");
    s.importingFormat = T("Importing \"%1\",\r\nplease wait...");
    s.linking = T("Linking Media Files...");
    s.linkingText = T("Linking media files,\r\nplease wait...");
    s.renameTitle = T("Rename MPEG File");
    s.currentFileName = T("Current File Name:");
    s.newFileName = T("New File Name:");
    s.ok = T("OK");

    s.mailSubject = T("Send your feedback to the Halvoran support team");
    s.mailBody = T("Build: %1 %2");
    s.mailStarted = T("Your mail program has a new message to the Halvoran support team with the log files "
                      "attached. Please send it from there.");
    s.mailFailed = T("The email could not be sent.");
    // %1 is where the log files are and %2 whom to send them to. The line breaks give the path a
    // line of its own, which keeps a long one readable and easy to copy.
    s.noMailProgram = T("No mail program is set up on this computer (the xdg-email program of xdg-utils is "
                        "missing or found no mail program). Please send the log files in\r\n%1\r\nto %2 with "
                        "your own mail program.");
    s.helpMissing = T("The help page %1 cannot be found.");
    // Taken from a constant and not through T(), so the address is the same in every language.
    // fromLatin1 turns each byte into one character, which suits an address in plain ASCII.
    s.homePageAddress = QString::fromLatin1(kHomePage);

    s.initFailed = T("The conversion engine could not be started. Please reinstall Halvoran 2.0, or send the "
                     "log files to our technical support team.");
    s.engineVersion =
        T("The conversion engine does not match this version of Halvoran. Please reinstall Halvoran 2.0.");
    s.versionFormat = T("Version: %1");
    s.alreadyRunningBusy = T("\"%1\" was not added: this wizard's conversion is already set up. When it has "
                             "finished, close the wizard and open the file again.");
    s.otherWizardStuck = T("Halvoran 2.0 is already running but does not respond. Wait until it responds, or "
                           "end it, then start Halvoran again.");

    // Asked for once, while the table is built, so the hints keep this value for the rest of the
    // run like the texts around them.
    s.engineHints = setup::EngineHints();
    return s;
}

} // namespace

// The table is built inside the first call, and C++ makes sure that this happens once even if two
// threads arrive together. Later calls return the same object, so callers may keep the reference,
// as the pages do, instead of copying strings. The first call belongs after the application object
// and its translators are set up. A global object calling this before main() would fix the texts
// in English.
const StringTable& Strings() {
    static const StringTable table = makeTable();
    return table;
}

} // namespace halvoran::widgets
