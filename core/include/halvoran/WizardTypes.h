// Values the settings, the project file and the presentation entries share.
#pragma once

#include <QString>

#include <cstdint>

namespace halvoran {

// A 32-bit colour value with red in the low byte, then green, then blue.
using TColor = int32_t;

// The near-black that menus store for black: a menu colour of 0 is never written.
inline constexpr TColor kStoredBlack = 1;
inline TColor storedMenuColor(TColor color) {
    return color == 0 ? kStoredBlack : color;
}

// Title style bits.
enum TFontStyle : int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
inline constexpr int32_t kAllFontStyles = fsBold | fsItalic | fsUnderline | fsStrikeOut;
inline constexpr int32_t kMinFontSize = 1;
inline constexpr int32_t kMaxFontSize = 400;

struct TTitleFont {
    QString name = QStringLiteral("Tahoma");
    int32_t size = 12;
    TColor color = kStoredBlack;
    int32_t style = fsBold;
    bool operator==(const TTitleFont&) const = default;
};

// The five play-mode flags, kept in this order wherever they are copied as a block.
struct TPlayFlags {
    bool automatic = true;
    bool manual = true;
    bool thumbnail = true;
    bool listView = true;
    bool loopVideo = true;
    bool operator==(const TPlayFlags&) const = default;
};

// Seconds given to slides without timing of their own.
inline constexpr int32_t kMinAutoDuration = 1;
inline constexpr int32_t kMaxAutoDuration = 30;

// The disc's sound format: the project's AudioFormat key and halvoran-convert --audio. The values
// are the engine's (RendorixAudioFormat); standard is AC-3 on NTSC discs, MP2 on PAL discs and
// in MPEG files, and is what a project without the key gets.
enum TAudioFormat : int32_t { afStandard = -1, afMp2 = 0, afAc3 = 1, afPcm = 2 };
// "mp2", "ac3", "pcm"; empty for standard and unknown values.
QString AudioFormatName(int32_t format);
// The format of a name as AudioFormatName gives it (any case), or afStandard for none; false for
// an unknown name.
bool AudioFormatFromName(const QString& name, int32_t& format);

// Background music files of one presentation's automatic play.
inline constexpr int kMaxAutomaticMusic = 8;

// A build's duration in automatic play as the user set it: slide and build numbered from 0.
struct TBuildTime {
    int32_t slide = 0;
    int32_t build = 0;
    int32_t milliseconds = 0;
    bool operator==(const TBuildTime&) const = default;
};

// A build's own music in manual play: slide and build numbered from 0.
struct TBuildMusic {
    int32_t slide = 0;
    int32_t build = 0;
    QString file;
    bool operator==(const TBuildMusic&) const = default;
};

// Kind of menu background.
enum TSelectType : int32_t { stTemplate = 0, stColor = 1, stImage = 2 };

// A menu page's look: one per presentation and one for the DVD main menu.
struct TMenuValues {
    int32_t selectType = stTemplate;
    int32_t menuTemplate = 0; // -1: no template, the image or else the colour
    int32_t menuButtonTemplate = 0;
    QString bgImage;
    TColor bgColor = kStoredBlack;
    QString bgMusic;
    QString title;
    TTitleFont font;
    bool operator==(const TMenuValues&) const = default;
};

} // namespace halvoran
