// Every text the wizard shows, in one table: forms read them from here when they show them, so a
// translation replaces them all at once. The texts go through QCoreApplication::translate with
// the context "HalvoranStrDef", which Qt's lupdate collects.
#pragma once

#include "halvoran/setup/EngineHints.h"

#include <QString>
#include <QStringList>

namespace halvoran::widgets {

struct StringTable {
    // Captions
    QString appTitle, help, back, next, cancel, exit, saveProject, contactSupport, visitHomePage;
    // Left-hand labels
    QStringList pageHints; // pages 1 to 5
    QStringList stepNames; // pages 1 to 5, short
    // Welcome
    QString welcomeTitle, welcomeText, newProject, openProject, continueProject;
    QString unsavedChanges, saveProjectAs, projectFilter, openProjectTitle;
    // Files
    QString filesTitle, outputMiniDvd, outputDvd, outputMpeg, outputMp4, keepEndingPage, captionsFromNotes,
        keepEffects, outputFolder, workingFolder, browse, spaceNote, pickOutputFolder, pickWorkingFolder;
    QString noOutputFolder, noSpaceOutput, lowSpaceOutput, createOutputFolder, noWorkingFolder,
        createWorkingFolder, outputInWorking, noSpaceWorking, lowSpaceWorking, lowSpaceBoth, noSpaceLog,
        cannotCreateFolder, outputNotWritable, workingNotWritable, notFullPath;
    // TVSet
    QString tvTitle, pal, ntsc, country, aspect43, aspect169, tvStandard, aspectGroup, distortNote,
        layoutGroup, videoSize, previousButton, nextButton, background, videoSizeFormat, buttonPosFormat,
        imageFormat, backgroundColor, customizeLayout, layoutNotSet, layoutDefaultApplied, sound;
    QString videoTvTitle, videoStepName, videoFileGroup, videoAspectGroup, videoHeightLabel, videoFpsLabel,
        videoAspect43, videoAspect169, videoSoundNote;
    QStringList videoHeights, videoRates; // as IsVideoHeight and IsVideoFps take them, in order
    QStringList countries;
    QStringList soundFormats; // by TAudioFormat + 1: standard, MP2, AC-3, PCM
    // PPTCfg
    QString pptTitle, fileNo, pptFileName, add, remove, up, down, playModeGroup, selectedFile, noFileSelected,
        playAutomatically, loopAutomatic, durationLabel, seconds, playManually, thumbnailMode, listViewMode,
        customizeFileMenu, customizeMainMenu, openDecksTitle, deckFilter, countLimit, alreadyImported, noDeck,
        noPlayMode, cannotOpenDeck, deckMissing, dialogLater;
    QString decksMissing;
    // SlideCfg
    QString slideTitle, slideText, configureAuto, configureManual;
    // BurnSave
    QString burnTitle, burnToDisc, burner, writeSpeed, volumeLabel, saveIso, isoFile, saveInFolder, saveMpeg,
        outputNo, sourceFile, outputMpegFile, renameMpeg, clickNextToStart, saveIsoTitle, isoFilter, noBurner,
        noBurnerFound, noMicrophone, insertBlankDisc, noIsoName, getBurnersCaption, gettingBurners,
        defaultVolume;
    QString replaceOutputs, replaceButton, chooseAnotherFolder;
    QString saveVideo, outputVideoFile, renameVideo, renameVideoTitle;
    // The disc and ISO build after the conversion
    QString buildingIso, checkingUnderrun, sendingOpc, burningDisc, closingSession, ejectingDisc,
        burnFinished, eraseQuestion, eraseFailedRetry, noSpaceRetry, noDiscRetry, eraseCaption, erasingDisc,
        cancelingErase, confirmExitBurning, confirmExitBurningCaption, noSpaceIso, burnFailed, isoFailed;
    // Progress
    QString progressTitle, currentProgress, totalProgress, preparing, creatingDvdFiles, failedToStart,
        confirmExitEncoding, confirmExitEncodingCaption, cancelling, setupFailed;
    QString stop, continueRun, progressDeck, progressSlide, progressElapsed, progressLeft,
        progressLeftUnknown;
    // Finish
    QString finishTitle, resultFailed, failedLog, failedNoLog, resultCanceled, resultDone, fileLocation,
        contactSupportLink, closeApp, captureAgain;
    QString writtenTitle, writtenName, writtenSize, writtenLength, dvdFolderName, writtenTotal,
        writtenTotalLength, play, openFolder, convertAnother, noOpener, noBrowser;
    // Dialogs
    QString importing, importingFormat, linking, linkingText, renameTitle, currentFileName, newFileName, ok;
    // Support mail and help
    QString mailSubject, mailBody, mailStarted, mailFailed, noMailProgram, helpMissing, homePageAddress;
    // Start-up
    QString initFailed, engineVersion, versionFormat, alreadyRunningBusy, otherWizardStuck;
    // The engine's 41 texts, by index
    QStringList engineHints;
};

// The table in the current language.
const StringTable& Strings();

// Support address and home page.
using setup::kSupportAddress;
inline constexpr char kHomePage[] = "https://halvoran.org/";

} // namespace halvoran::widgets
