// The command line, read and checked once: every value in an Options is in range, every file it
// names was readable when it was read, and no two choices contradict each other.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace halvoran::cli {

enum ExitCode { kSuccess = 0, kCanceled = 1, kError = 2 };

// Prints "halvoran-convert: <message>" on standard error; the answer is kError.
int fail(const QString& message);

struct Options {
    bool check = false;       // --check
    bool captureOnly = false; // --capture-only
    bool verbose = false;
    std::optional<bool> mpeg; // --mpeg true, --dvd false; else the project's choice, or a disc
    bool mpegGiven() const { return mpeg.value_or(false); }
    // --video mp4: an MP4 file per presentation (with mpeg true: the same one-file-per-deck job).
    struct VideoFile {
        int height = 1080;
        int fps = 25;
    };
    std::optional<VideoFile> video;
    std::optional<bool> pal;  // --pal true, --ntsc false
    std::optional<bool> wide; // --aspect 16:9 true, 4:3 false
    std::optional<int> slidePercent;
    std::optional<double> slideSeconds;
    std::optional<int32_t> audioFormat; // --audio: a TAudioFormat other than standard
    QString out;                        // absolute; empty when not given
    QString work;                       // absolute; empty: a new private folder
    QString project;                    // --project, absolute
    QString saveProject;                // --save-project, absolute
    QString isoFile;                    // absolute
    QString burnDevice;
    QString volumeId;
    bool listDrives = false;  // --list-drives
    std::optional<int> speed; // --speed: the "n X" of the drive's list
    bool erase = false;       // --erase: a written disc may be erased
    bool yes = false;         // --yes: erase without asking
    bool overwrite = false;   // --overwrite: output already in --out may be replaced
    bool captions = false;    // --captions: from the speaker notes
    QString captionsLanguage; // --captions-language: two letters; empty for the deck's own
    bool noAutomatic = false, noManual = false, noThumbnails = false, noList = false, noEndingPage = false;
    bool loop = false;
    QString backgroundImage; // absolute
    std::optional<QColor> backgroundColour;
    std::vector<std::filesystem::path> music; // absolute, in the order given
    QStringList decks;                        // as given
    int jobs = 1;                             // --jobs: presentations converted at once
    QString outputFile; // absolute; the file of the one presentation (set for the jobs of --jobs)
};

// The options to run, or the exit status when there is nothing to run: help or version printed
// (kSuccess), or the first problem named on standard error (kError).
std::variant<Options, int> parseOptions(const QStringList& arguments);

// The command line without its presentations and without the options named (each with its
// value), as the program was given it, program name first.
QStringList argumentsWithout(const QStringList& arguments, const QStringList& options);

} // namespace halvoran::cli
