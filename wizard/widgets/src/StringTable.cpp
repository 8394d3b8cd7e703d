#include "halvoran/widgets/StringTable.h"

#include <QCoreApplication>

namespace halvoran::widgets {

namespace {

QString T(const char* text) {
    return QCoreApplication::translate("HalvoranStrDef", text);
}

StringTable makeTable() {
    StringTable s;
    s.appTitle = T("Halvoran 2.0");
    s.help = T("&Help");
    s.back = T("< &Back");
    s.next = T("&Next >");
    s.cancel = T("&Cancel");
    s.exit = T("&Exit");
    s.saveProject = T("&Save Project...");
    s.contactSupport = T("Contact our technical support team");
    s.visitHomePage = T("Visit Halvoran 2.0 HomePage");
    s.pageHints = {T("Set output options and folders"), T("Set TV standard and video layout"),
                   T("Select PowerPoint file and set the menu"),
                   T("Settings in automatic playback mode and manual playback mode"), T("Output Settings")};
    s.stepNames = {T("Output"), T("TV Standard"), T("Presentations"), T("Play Modes"), T("Delivery")};

    s.welcomeTitle = T("Welcome to Halvoran 2.0");
    s.welcomeText = T("Halvoran turns your presentations into a DVD you can play on a TV set, or into MPEG "
                      "files for the computer. Choose how to begin and press \"Next\".");
    s.newProject = T("&Begin a new project");
    s.openProject = T("&Open an existing project");
    s.continueProject = T("&Continue with the current project");
    s.unsavedChanges =
        T("Your have made changes to the conversion that have not been saved in a project,Save the "
          "project for your conversion enables you to edit the conversion later.\r\n\r\nDo you "
          "want to save the project now?");
    s.saveProjectAs = T("Save Project As");
    s.projectFilter = T("Halvoran 2 Project(*.HV2 *.hv2)");
    s.openProjectTitle = T("Open Project");

    s.filesTitle = T("Set Output Options and Folders :");
    s.outputMiniDvd = T("Create MiniDVD Disc   (Allow you to include up to 4 PowerPoint files in one disc)");
    s.outputDvd = T("Create DVD Disc         (Allow you to include up to 8 PowerPoint files in one disc)");
    s.outputMpeg = T("Convert to MPEG File(s)  (Allow you to convert up to 8 PowerPoint files at a time)");
    s.outputMp4 = T("Create a video file (MP4) for the web and computers");
    s.keepEndingPage = T("Keep the last page (black screen) of each PowerPoint file");
    s.keepEffects = T("Keep the animations and transition effects of the original PowerPoint files");
    s.outputFolder = T("Output   Folder:");
    s.workingFolder = T("Working Folder:");
    s.browse = T("Browse...");
    s.spaceNote =
        T("Output folder and working folder require 2GB spare space on your hard disk respectively.");
    s.pickOutputFolder = T("Select Output Folder to save DVD or MPEG files :");
    s.pickWorkingFolder = T("Select Work folder to save temp files :");
    s.noOutputFolder = T("You haven't selected an output folder, please re-specify an output folder.");
    s.noSpaceOutput = T("Not enough spare space in output folder, please re-specify an output folder.");
    s.lowSpaceOutput =
        T("The spare space in the specified output folder is less than 2GB and it might not be "
          "enough. Do you want to continue?");
    s.createOutputFolder = T("Output folder \" %1 \" does not exists, create it now?");
    s.noWorkingFolder = T("You haven't selected a working folder, please select a working folder");
    s.createWorkingFolder = T("Working folder \" %1 \" does not exists, create it now?");
    s.outputInWorking =
        T("The output folder lies in the working folder, which is emptied after the conversion. "
          "Please choose an output folder outside the working folder.");
    s.noSpaceWorking = T("Not enough spare space in working folder, please re-specify a working folder.");
    s.lowSpaceWorking =
        T("The spare space in the specified working folder is less than 2GB and it might not be "
          "enough. Do you want to continue?");
    s.lowSpaceBoth = T("The spare space in the specified folders is less than 4GB and it might not be "
                       "enough.Do you want to continue?");
    s.noSpaceLog =
        T("There is not enough space in the hard disk, please re-specify the working folder and the "
          "output folder.");
    s.cannotCreateFolder = T("The folder \"%1\" cannot be created: %2. Please choose another folder.");

    s.tvTitle = T("Set TV Standard ,TV Screen Aspect Ratio and Video Layout");
    s.pal = T("PAL/SECAM (720 * 576)");
    s.ntsc = T("NTSC (720 * 480)");
    s.tvStandard = T("TV Standard");
    s.country = T("Or choose your country:");
    s.sound = T("Sound:");
    s.soundFormats = {T("Standard: Dolby Digital (AC-3) on NTSC discs, MPEG audio otherwise"),
                      T("MPEG-1 Layer II (MP2)"), T("Dolby Digital (AC-3)"), T("Linear PCM (uncompressed)")};
    s.aspectGroup = T("TV Screen Aspect Ratio");
    s.aspect43 = T("4 : 3   (for 4:3 aspect ratio TVs and PC screens)");
    s.aspect169 = T("16 : 9  (for 16:9 aspect ratio TVs)");
    s.distortNote = T("The slides might be distented if the PPT files do not accord with the TV Scale.");
    s.layoutGroup = T("Video Layout Information");
    s.videoSize = T("Video Size:");
    s.previousButton = T("Previous Button:");
    s.nextButton = T("Next Button:");
    s.background = T("Background:");
    s.videoSizeFormat = T("Full screen %1%");
    s.buttonPosFormat = T("Left: %1 ; Top: %2");
    s.imageFormat = T("Image: %1");
    s.backgroundColor = T("BACKGROUND COLOR");
    s.customizeLayout = T("Customize Video Layout...");
    s.layoutNotSet = T("The Video Layout has not been set,Do you want to set it now?");
    s.layoutDefaultApplied = T("The standard video layout has been set: the slide fills the frame and the "
                               "previous and next buttons sit at its bottom right. Press \"Next\" to go on.");
    s.countries = {T("Select your Country..."),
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
                   T("Korea,South"),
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
                   T("Venezuala"),
                   T("Zaire"),
                   T("Zimbabwe")};

    s.pptTitle = T("Select the PowerPoint files you want to convert:");
    s.fileNo = T("File No.");
    s.pptFileName = T("PowerPoint File Name");
    s.add = T("&Add...");
    s.remove = T("&Delete");
    s.up = T("&Up");
    s.down = T("Do&wn");
    s.playModeGroup = T("Set the Play Mode of the selected file:");
    s.selectedFile = T("Selected File: \r\n%1");
    s.noFileSelected = T("No File Selected.");
    s.playAutomatically = T("Play the slides automatically");
    s.loopAutomatic = T("Loop in Automatic Play Mode");
    s.durationLabel = T("Set the duration of the slide \r\nwhich original value is empty to");
    s.seconds = T("S.");
    s.playManually = T("Play the slides manually");
    s.thumbnailMode = T("View the slides in thumbnail mode");
    s.listViewMode = T("View the slides in listview mode");
    s.customizeFileMenu = T("Customize Selected File's Menu...");
    s.customizeMainMenu = T("Customize DVD Main Menu...");
    s.openDecksTitle = T("Add PowerPoint Files");
    s.deckFilter =
        T("All Presentations (*.ppt *.pps *.pot *.pptx *.ppsx *.pptm *.odp);;Presentations and Shows "
          "(*.ppt *.pps *.pptx *.ppsx);;PowerPoint Show (*.pps *.ppsx);;OpenDocument Presentation "
          "(*.odp)");
    s.countLimit =
        T("The number of PowerPoint files is restricted by the set output mode, redundant files will "
          "be ignored.");
    s.alreadyImported =
        T("\"%1\" has been imported in your list.\r\n\r\nDo you want to add this file again?");
    s.noDeck = T("You haven't chosen a PowerPoint file, you should choose at least one file.");
    s.noPlayMode = T("No playback mode has been activated in \"%1\",you need to use one of them at least.");
    s.confirmCommit =
        T("Please make sure that you don't want to change your settings. You will be not allowed "
          "to go back to the previous pages if you click \"YES\".");
    s.cannotOpenDeck = T("\"%1\" cannot be opened as a presentation: it is not a PowerPoint or OpenDocument "
                         "file, or it is damaged. Open it in your office program and save it again, then add "
                         "it once more.");
    s.deckMissing = T("\"%1\" does not exist or cannot be read.");
    s.dialogLater = T("This dialog is not part of this version yet; the standard settings are used.");

    s.slideTitle = T("Setting the PowerPoint files' narrtion,background music...");
    s.slideText =
        T("Set your powerpoint files playback in Auto mode or Manual mode to customize background "
          "music,narration recording and reset durations of each slide.\r\n\r\nIf you do not want to "
          "config any playback mode,the default settings will be applied.");
    s.configureAuto = T("Configure the Auto Mode of the Selected...");
    s.configureManual = T("Configure the Manual Mode of the Selected ...");

    s.burnTitle = T("Output Settings:");
    s.burnToDisc = T("Burn to Disc");
    s.burner = T("Burner:");
    s.writeSpeed = T("Write Speed:");
    s.volumeLabel = T("Volume Label:");
    s.saveIso = T("Save as ISO File");
    s.isoFile = T("ISO File :");
    s.saveInFolder = T("Save in DVD Output Folder");
    s.saveMpeg = T("Save as MPEG File(s)");
    s.outputNo = T("No.");
    s.sourceFile = T("Source PowerPoint File");
    s.outputMpegFile = T("Output MPEG File");
    s.renameMpeg = T("Rename output MPEG file name");
    s.clickNextToStart = T("Click \"Next\" to Start Output.");
    s.saveIsoTitle = T("Save ISO File");
    s.isoFilter = T("ISO File (*.ISO *.iso)");
    s.noBurner = T("You haven't selected a burner.");
    s.insertBlankDisc =
        T("System will start to create you PowerPoint CD soon. Please make sure that you have "
          "inserted a blank CD/DVD in your burner.");
    s.noIsoName = T("You haven't specify the name for the ISO file.");
    s.getBurnersCaption = T("Get Burners");
    s.gettingBurners = T("Getting Burners,Please wait ... ");
    s.defaultVolume = T("Halvoran");

    s.buildingIso = T("Building ISO File... please wait...");
    s.checkingUnderrun = T("Checking Buffer Underrun Protection");
    s.sendingOpc = T("Sending optimum power calibration");
    s.burningDisc = T("Burning Disc... Please wait...");
    s.closingSession = T("Closing session...");
    s.ejectingDisc = T("Ejecting Disc...");
    s.burnFinished = T("Burn Finished!");
    s.eraseQuestion = T("The inserted disk is not a blank disc. Do you want to erase it?");
    s.eraseFailedRetry = T("Error occurred while erasing disc.Please use another disc and click \"OK\" to "
                           "continue. Or click \"Cancel\" to exit.");
    s.noSpaceRetry = T("There is not enough space on your disk.Please use another disc and click \"OK\" to "
                       "continue. Or click \"Cancel\" to exit.");
    s.noDiscRetry = T("There is no disc in your burner.Please insert a blank disc and click \"OK\" to "
                      "continue. Or click \"Cancel\" to exit.");
    s.eraseCaption = T("Erase Disk");
    s.erasingDisc = T("Erasing the disk.This would take a few moments.\r\nPlease wait...");
    s.cancelingErase = T("Canceling Erase disk,Please wait...");
    s.confirmExitBurning = T("Are you sure you want to cancel building DVD(ISO file)?");
    s.confirmExitBurningCaption = T("Confirm Exit Burning");
    s.noSpaceIso =
        T("There is not enough space for the ISO file in \"%1\": it needs %2 MB and %3 MB are "
          "free. Please free some space, or save the ISO file in another folder. The DVD files are "
          "in the output folder.");
    s.burnFailed = T("Failed in Burning.You can burn DVD in output folder with other burn software.");
    s.isoFailed = T("Failed in Save ISO File. You can burn DVD in output folder with other burn software.");

    s.progressTitle = T("Converting your presentations");
    s.currentProgress = T("Current Progress:");
    s.totalProgress = T("Total Progress:");
    s.preparing = T("Preparing...");
    s.creatingDvdFiles = T("Creating DVD Files...");
    s.failedToStart = T("Failed to start create DVD image files.");
    s.confirmExitEncoding = T("Are you sure to cancel the encoding?");
    s.confirmExitEncodingCaption = T("Confirm Exit Encoding");
    s.cancelling = T("Cancelling, please wait...");
    s.setupFailed = T("The conversion could not be set up: %1");

    s.finishTitle = T("What would you like to do next:");
    s.resultFailed = T("The conversion failed.");
    s.failedLog = T("The log %1 has the details; \"%2\" below sends it to us.");
    s.failedNoLog = T("\"%1\" below sends the logs to us.");
    s.resultCanceled = T("User canceled While Converting PowerPoint Files(s).");
    s.resultDone = T("Convert PowerPoint File(s) Finished!");
    s.fileLocation = T("File Location:");
    s.playMpeg = T("Play Converted MPEG File");
    s.locateMpeg = T("Locate Converted MPEG File");
    s.contactSupportLink = T("Contact Halvoran support team");
    s.closeApp = T("Close Halvoran 2.0");
    s.noResetHere = T("Halvoran 2.0 does not allow to reset setting in this page.");

    s.importing = T("Importing Media File...");
    s.importingFormat = T("Importing \"%1\",\r\nPlease wait...");
    s.linking = T("Linking Media Files...");
    s.linkingText = T("Linking Media Files,\r\nPlease wait...");
    s.renameTitle = T("Rename MPEG File");
    s.currentFileName = T("Current File Name:");
    s.newFileName = T("New File Name:");
    s.ok = T("OK");

    s.mailSubject = T("Send your feedback to the Halvoran support team");
    s.mailBody = T("      Build: %1   %2");
    s.mailStarted = T("Your mail program has a new message to the Halvoran support team with the log files "
                      "attached. Please send it from there.");
    s.mailFailed = T("Failed to send E-mail!");
    s.noMailProgram = T("No mail program is set up on this computer (the xdg-email program of xdg-utils is "
                        "missing or found no mail program). Please send the log files in\r\n%1\r\nto %2 with "
                        "your own mail program.");
    s.helpMissing = T("The help page %1 cannot be found.");
    s.homePageAddress = QString::fromLatin1(kHomePage);

    s.initFailed =
        T("Init Rendorix Failed,Please reinstall Halvoran 2.0 or feedback log files to our technical "
          "support team.");
    s.engineVersion = T("Error dll version .");
    s.versionFormat = T("Version: %1");
    s.alreadyRunningBusy = T("\"%1\" was not added: this wizard's conversion is already set up. When it has "
                             "finished, close the wizard and open the file again.");
    s.otherWizardStuck = T("Halvoran 2.0 is already running but does not respond. Wait until it responds, or "
                           "end it, then start Halvoran again.");

    s.engineHints = {
        T("Encoding,Please wait..."),
        T("Loading PowerPoint file:%ls ..."),
        T("Press ESC to cancel ."),
        T("Canceled by user !"),
        T("Please wait ..."),
        T("Canceling! Please wait ..."),
        T("Start to process PowerPoint ."),
        T("Processing the ending page ."),
        T("Processing slide %d of %d."),
        T("Processing slide %d, build %d ."),
        T("Creating dvd image files ... "),
        T("Completed ."),
        T("Processing the media file:\"%ls\" ... "),
        T("Creating main menu ... "),
        T("Processing main menu background music ... "),
        T("Recording narration failed.please check your recording device."),
        T("Processing the background music of playback mode 2."),
        T("Error occurs . Please E-mail us the log file at ") + QString::fromLatin1(kSupportAddress) + ".",
        T("Fail to run the program. \nYour system configuration doesn't meet the program's system "
          "requirements. "
          "\n If you want to continue, you must uncheck the \"transtion effect option\".\n\nFor more "
          "inforamtion, please refer to the help file ."),
        T("Fail to initialize Directdraw. \nPlease follow these instrctions:\n1.Make sure you have properly "
          "installed video card drive.\n2.Click Start/Run and type \"dxdiag\" command to check if the "
          "DirectDraw feature is enabled. \n3. Install the latest version of DirecX.\n\n"),
        T("No video card detected."),
        T("Fail to get display mode ."),
        T("Fail to run the program. Your video card does not support the required resolution . A video card "
          "supporting 800*600 or above resolution is required."),
        T("Fail to set display mode !"),
        T("Fail to connect PowerPoint , you must install Microsoft office 2000 or above ."),
        T("Not enough physical memory ! You must 256M or above memory. 512M memory is recommended."),
        T("You should at least have 2 slides in your powerpoing file."),
        T("Step %d of %d "),
        T("Processing ... "),
        T("Contents %d (page %d ~ %d)"),
        T("Return to menu"),
        T("Checking the PowerPoint file ... "),
        T("Slide timings has been changed,do you want to keep the new slide timings to use when you view the "
          "slide show?"),
        T("The narrations have been saved with each slide. Do you want to save the slide timings as well?"),
        T("Slide %d"),
        T("Tahoma"),
        T("End of Slide Show. Please select: "),
        T("Return to menu"),
        T("Return to previous slide"),
        T("Slide Show again"),
        T("Return to main menu"),
    };
    return s;
}

} // namespace

const StringTable& Strings() {
    static const StringTable table = makeTable();
    return table;
}

} // namespace halvoran::widgets
