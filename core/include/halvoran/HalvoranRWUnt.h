// The user's persisted choices: read once when the wizard starts, written back once when it ends.
#pragma once

#include "halvoran/WizardTypes.h"

#include <QString>

namespace halvoran {

inline constexpr char kSettingsOrganisation[] = "Quorvex";
inline constexpr char kSettingsApplication[] = "Halvoran 2";

enum TOutputIndex : int32_t { oiMiniDvd = 0, oiDvd = 1, oiMpeg = 2 };

// A video file (MP4, written as MPEG files are, with oiMpeg) has 720 or 1080 lines and 25, 30 or
// 60 frames a second; a height of 0 means MPEG files.
inline bool IsVideoHeight(int32_t lines) {
    return lines == 0 || lines == 720 || lines == 1080;
}
inline bool IsVideoFps(int32_t fps) {
    return fps == 25 || fps == 30 || fps == 60;
}

struct TSettingsValues {
    // main key
    int32_t confirmPPTClose = 0; // 0 ask, 1 go on, 2 refuse
    int32_t tvFormat = 0;        // 0 NTSC, 1 PAL
    bool effect = true;
    QString tempPath;
    QString dvdPath;
    bool endingPage = true;
    bool captions = false; // from the speaker notes
    int32_t tvScaled = 0;  // 0 for 4:3, 1 for 16:9
    int32_t outputIndex = oiDvd;
    int32_t videoHeight = 0; // with oiMpeg: a video file's lines, else 0
    int32_t videoFps = 25;
    bool loopInAutomatic = true;
    bool loopVideoInAutomatic = true;
    QString logPath; // read only: never written back

    // Border
    int32_t slidePercent = 90;
    TColor borderBackgroundColor = 0;
    QString borderBackground;

    // Button
    int32_t buttonIndex = 0;
    int32_t chapterButtonPreLeft = 0;
    int32_t chapterButtonPreTop = 0;
    int32_t chapterButtonNextLeft = 0;
    int32_t chapterButtonNextTop = 0;

    // Menu: the defaults for new presentations
    QString audioFile;
    int32_t selectTypeIndex = stTemplate;
    QString background;
    TColor backgroundColor = kStoredBlack;
    int32_t buttonTemplateIndex = 0;
    TTitleFont font{QStringLiteral("Tahoma"), 18, kStoredBlack, fsBold};

    // Not persisted: the menu-button template that new presentations start with.
    int32_t menuButtonTemplateIndex = 0;
};

// Settings over QSettings (organisation "Quorvex", application "Halvoran 2"). The constructor
// reads every value with its default; the destructor writes them back unless they were opened
// only for reading. A value out of its range reads as its default.
class TReadWrite {
public:
    enum Access { ReadWrite, ReadOnly };

    // applicationFolder is where the default log folder lives; empty means the program's state
    // folder, $XDG_STATE_HOME/halvoran (~/.local/state/halvoran), where the engine's logs are.
    // A program that only borrows the wizard's choices, such as the command-line converter,
    // opens them ReadOnly.
    explicit TReadWrite(const QString& applicationFolder = {}, Access access = ReadWrite);
    ~TReadWrite();
    TReadWrite(const TReadWrite&) = delete;
    TReadWrite& operator=(const TReadWrite&) = delete;

    TSettingsValues& values() { return m_values; }
    const TSettingsValues& values() const { return m_values; }

    const QString& applicationFolder() const { return m_applicationFolder; }
    // The working folder in the user's cache folder and the output folder in the desktop's videos
    // folder, both named after the program; neither need exist yet.
    static QString defaultTempPath();
    static QString defaultDvdPath();

    // Writes every value now (the destructor does it again). False when the settings store
    // could not be written.
    bool Write();

    static QString defaultApplicationFolder();

private:
    void Read();

    QString m_applicationFolder;
    Access m_access;
    TSettingsValues m_values;
};

} // namespace halvoran
