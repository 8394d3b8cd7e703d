// The project file (.hv2): one conversion as scrambled initialisation-file text.
#pragma once

#include "halvoran/WizardTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace halvoran {

// Byte-stream scrambler with a 16-bit running key. The key after each byte depends on the
// scrambled byte, so the same seed both scrambles and unscrambles.
namespace scrambler {
inline constexpr uint16_t kProjectSeed = 0x9D2B;
QByteArray Scramble(QByteArrayView plain, uint16_t seed = kProjectSeed);
QByteArray Unscramble(QByteArrayView scrambled, uint16_t seed = kProjectSeed);
} // namespace scrambler

// One stored presentation.
struct TPPTFILE {
    QString fileName;
    TPlayFlags flags;
    int32_t autoDuration = 5;
    TMenuValues menu;
    QStringList music;                   // automatic play's background music, in play order
    std::vector<TBuildTime> buildTimes;  // build durations the user changed
    std::vector<TBuildMusic> buildMusic; // manual play's music of single builds
    bool operator==(const TPPTFILE&) const = default;
};

struct TProjectResult {
    enum Status { Ok, NotFound, Failed };
    Status status = Ok;
    QString message; // for Failed: what went wrong, ready to show

    explicit operator bool() const { return status == Ok; }
    static TProjectResult ok() { return {}; }
    static TProjectResult notFound(const QString& message) { return {NotFound, message}; }
    static TProjectResult failed(const QString& message) { return {Failed, message}; }
};

// A project file can name more presentations than any output takes, but not without bound.
inline constexpr int kMaxProjectFiles = 999;
inline constexpr qint64 kMaxProjectBytes = 4 * 1024 * 1024;

class TPrjRW {
public:
    QString fileName;
    int32_t outputIndex = 0; // 0 MiniDVD, 1 DVD, 2 MPEG
    bool endingPage = true;
    bool captions = false; // from the speaker notes
    bool effect = true;
    int32_t tvFormat = 1;             // 1 PAL, 0 NTSC
    int32_t tvScale = 0;              // 0 for 4:3, 1 for 16:9
    int32_t audioFormat = afStandard; // AudioFormat, written only when chosen
    int32_t videoHeight = 0;          // VideoHeight and VideoFps, written only for a video file
    int32_t videoFps = 25;
    QString outputFolder;
    std::vector<TPPTFILE> files;
    TMenuValues mainMenu;

    int count() const { return int(files.size()); }
    // Gives exactly n entries, each with the values a missing section reads as.
    void setCount(int n);

    // NotFound when the name is empty or names no file; Failed, with a message, for a file
    // that cannot be read or is not a project. On failure the object keeps its values.
    TProjectResult Read(const QString& path);
    // Parses scrambled project bytes as read from a file. A failure's message says why the
    // bytes are not a project, to follow "... is not a project file: ".
    TProjectResult ReadBytes(QByteArrayView scrambled);

    // Replaces the file at path in one step, so a failed write leaves the old file whole.
    // A menu colour of 0 is stored, and kept in the record, as 1.
    TProjectResult Write(const QString& path);
    // The scrambled bytes of the project; Failed when a value cannot be stored.
    TProjectResult WriteBytes(QByteArray& scrambled);

    // The plain text, for diagnostics and tests.
    TProjectResult ToText(QByteArray& plain) const;
    TProjectResult FromText(QByteArrayView plain);

    // Empty when every value lies in the range the wizard can use, else the first problem.
    QString Validate() const;
};

} // namespace halvoran
