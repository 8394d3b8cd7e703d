/*
 * Turns the raw command line into an Options value, and cuts that same command line down again for
 * runs started from it. One table of options, built by describe, serves both purposes; while it is
 * built, the names of options that take a value are collected in a list shared by the whole
 * process. parseOptions checks the choices in sequence and stops at the first problem, which fail
 * prints and turns into an exit status. Choices such as the TV standard or slide size stay empty
 * when not given, so they can be told apart from an explicitly given default. argumentsWithout
 * depends on the collected names to tell an option's value from a presentation.
 */
#include "Options.h"

#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/WizardTypes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cstdio>

namespace halvoran::cli {

int fail(const QString& message) {
    // The prefix is part of a contract: convertInParallel reads the standard error of its runs and
    // finds their messages by this exact text, so both places must change together.
    std::fprintf(stderr, "halvoran-convert: %s\n", qPrintable(message));
    return kError;
}

namespace {

// The options that take a value, as described: the command line is read again for the jobs
// of --jobs.
QStringList& valueOptions() {
    // A function-local static is built on first use, and the reference handed out lets Described
    // append to the one list that argumentsWithout reads later.
    static QStringList names;
    return names;
}

// Adds the option to the parser, noting its names when it takes a value.
class Described {
public:
    // Only a reference to the parser is held, so this object must not outlive it; describe keeps
    // it as a local for that reason.
    explicit Described(QCommandLineParser& parser) : m_parser(parser) {}
    void addOption(const QCommandLineOption& option) {
        // A value name such as "DIR" is what marks an option as taking a value. All its spellings
        // are noted, so both slide-duration and slide-seconds enter the list, while a plain switch
        // such as mpeg does not. The contains test keeps the list free of duplicates when describe
        // runs more than once.
        if (!option.valueName().isEmpty())
            for (const QString& name : option.names())
                if (!valueOptions().contains(name))
                    valueOptions() << name;
        m_parser.addOption(option);
    }
    void setApplicationDescription(const QString& text) { m_parser.setApplicationDescription(text); }
    void addHelpOption() { m_parser.addHelpOption(); }
    void addVersionOption() { m_parser.addVersionOption(); }
    void addPositionalArgument(const QString& name, const QString& text, const QString& syntax) {
        m_parser.addPositionalArgument(name, text, syntax);
    }

private:
    QCommandLineParser& m_parser;
};

// The single definition of the command line. Declaring an option here with a value name also makes
// argumentsWithout skip over its value, so new options belong here and not directly on a
// QCommandLineParser.
void describe(QCommandLineParser& commandLine) {
    Described parser(commandLine);
    parser.setApplicationDescription(
        "Converts presentations (.ppt, .pptx, .pps, .ppsx, .odp) into a DVD-Video folder with menus, or "
        "with\n"
        "--mpeg into one MPEG file per presentation, named after it. Menus, fonts and colours follow the\n"
        "wizard's settings; a saved project (--project) converts exactly as the wizard would convert it.\n"
        "Exit status: 0 success, 1 cancelled (Ctrl-C), 2 error (with --jobs: any presentation failed).");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"pal", "PAL/SECAM video, 720x576 at 25 frames per second (the default)."});
    parser.addOption({"ntsc", "NTSC video, 720x480 at 29.97 frames per second."});
    // The fourth argument is a real default: value("aspect") answers 4:3 even when the option is
    // absent, while isSet stays false. For most other options the default is stated only in the
    // help text and applied elsewhere.
    parser.addOption({"aspect", "Screen aspect ratio: 4:3 (default) or 16:9.", "RATIO", "4:3"});
    parser.addOption(
        {"audio",
         "Sound of the disc or MPEG files: ac3 (Dolby Digital, the default for NTSC discs), mp2\n"
         "(MPEG-1 layer II, the default for PAL discs and MPEG files) or pcm (linear PCM).",
         "FORMAT"});
    parser.addOption(
        {"slide-percent",
         "Size of the slide within the frame, 10 to 100 (default 100; with --project, the wizard's "
         "setting).",
         "N"});
    parser.addOption(
        {"out", "Output folder (required; with --project, the wizard's output folder by default).", "DIR"});
    parser.addOption({"work", "Working folder for temporary files (default: a new private folder).", "DIR"});
    parser.addOption(
        {"check", "Only check the presentations: print their slide count and page size in points."});
    parser.addOption(
        {"music", "Background music for automatic play; repeat to join several files in order.", "FILE"});
    parser.addOption({"iso",
                      "After the conversion, save the DVD-Video folder as an ISO image. Without\n"
                      "presentations, the DVD-Video folder already in --out is saved.",
                      "FILE"});
    parser.addOption(
        {"burn", "After the conversion, burn the DVD-Video folder to a drive (/dev/sr0, or stdio:/path).",
         "DEVICE"});
    parser.addOption({"list-drives",
                      "List the drives that can burn a disc: their address, name, the disc in them and\n"
                      "their write speeds."});
    parser.addOption({"speed",
                      "With --burn: write at N X (one of the speeds --list-drives shows; default the\n"
                      "drive's fastest).",
                      "N"});
    parser.addOption(
        {"erase", "With --burn: a written disc that can be erased is erased first (after a question)."});
    parser.addOption({"yes", "With --erase: erase without asking."});
    parser.addOption({"overwrite",
                      "Replace MPEG or video files and a DVD-Video folder (VIDEO_TS) already in the output\n"
                      "folder. Without it a terminal asks, and otherwise nothing is replaced."});
    parser.addOption({"project", "Convert the presentations and choices of a saved project (.hv2).", "FILE"});
    parser.addOption({"save-project",
                      "Write the project these options describe (.hv2) and stop; the wizard can open it.",
                      "FILE"});
    parser.addOption(
        {"volume-id", "Volume name of the ISO image or disc (default HALVORAN).", "NAME", "HALVORAN"});
    parser.addOption({"capture-only",
                      "Only capture one presentation's slide show into its frame file and print its "
                      "slides and builds."});
    // Two spellings of one option; asking the parser for either name finds a value given under the
    // other.
    parser.addOption({{"slide-duration", "slide-seconds"},
                      "How long a slide without its own timing stays (default 6).",
                      "SECONDS"});
    parser.addOption(
        {"mpeg",
         "Write one MPEG file per presentation into the output folder instead of a DVD-Video folder."});
    parser.addOption({"video",
                      "Write one video file per presentation into the output folder: mp4 (H.264 and AAC,\n"
                      "16:9 with a chapter per slide, the show captured at the file's size; a 4:3 aspect\n"
                      "is pillar-boxed).",
                      "KIND"});
    parser.addOption({"height", "With --video: 720 or 1080 lines (default 1080).", "LINES"});
    parser.addOption({"fps", "With --video: 25 (default), 30 or 60 frames per second.", "N"});
    parser.addOption(
        {"dvd", "Write a DVD-Video folder (VIDEO_TS and AUDIO_TS) into the output folder, for up to 8\n"
                "presentations (the default). Each presentation plays automatically and page by page,\n"
                "with thumbnail and list indexes and an ending page, unless switched off below. Two or\n"
                "more presentations get a main menu; each gets a menu of its own when it has a choice."});
    parser.addOption({"no-automatic", "DVD: no automatically playing title."});
    parser.addOption({"no-manual", "DVD: no page-by-page (manual play) titles."});
    parser.addOption({"no-thumbnails", "DVD: no thumbnail index pages."});
    parser.addOption({"no-list", "DVD: no list index pages."});
    parser.addOption({"no-ending-page", "DVD: no ending page after the last page."});
    parser.addOption(
        {"loop", "DVD: automatic play starts over at its end instead of going back to the menu."});
    parser.addOption({"background", "Picture behind the slide when it is smaller than the frame.", "IMAGE"});
    parser.addOption({"background-color",
                      "Colour behind the slide when it is smaller than the frame (default 000000).",
                      "RRGGBB"});
    parser.addOption({"captions",
                      "Captions from the speaker notes: a subtitle track and a WebVTT file (.vtt) with a\n"
                      "video file, a SubRip file (.srt) beside an MPEG file, a subtitle stream on a DVD\n"
                      "(off until it is chosen with the remote's subtitle button)."});
    parser.addOption({"captions-language",
                      "With --captions: the captions' language as a two-letter code such as en or de\n"
                      "(default: the language of the notes, else the desktop's).",
                      "CODE"});
    parser.addOption(
        {"verbose", "Print the set-up's log lines, and the engine's own lines on why a job failed."});
    parser.addOption({"jobs",
                      "With --mpeg or --video: convert N presentations at once, each in an office and a\n"
                      "working folder of its own (default 1). One that fails does not stop the others.",
                      "N"});
    // Meant for the runs that convertInParallel starts, which pass it to fix the name of their one
    // result; it is therefore kept out of the help text.
    QCommandLineOption outputFile("output-file", "The file of the one presentation.", "FILE");
    outputFile.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(outputFile);
    parser.addPositionalArgument("deck", "Presentations to convert, in disc order.", "[DECK...]");
}

// A readable file's absolute path, or nothing.
std::optional<QString> readableFile(const QString& file) {
    // A folder fails isFile, so it is refused like a missing file. The answer is absolute, so it
    // stays valid if the current folder changes later.
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    return info.absoluteFilePath();
}

// Lies outside the exit statuses 0 to 2, so "no mistake found" cannot be confused with kSuccess,
// which would end the program.
constexpr int kGoOn = -1;

// --video and its --height and --fps into o.video; kGoOn, or the exit status of a mistake.
int parseVideoFile(const QCommandLineParser& parser, Options& o) {
    // Without --video, its two companion options are refused instead of being silently ignored.
    if (!parser.isSet("video")) {
        for (const char* option : {"height", "fps"})
            if (parser.isSet(option))
                return fail(QString("--%1 goes with --video mp4.").arg(option));
        return kGoOn;
    }
    if (parser.value("video") != "mp4")
        return fail("--video takes mp4.");
    // These choices have no meaning for a video file, so giving one is a mistake. --aspect is
    // absent from the list because a 4:3 show is still possible, pillar-boxed in the 16:9 picture.
    for (const char* option : {"pal", "ntsc", "audio"})
        if (parser.isSet(option))
            return fail(
                QString("--%1 is a DVD or MPEG choice; a video file is 16:9 with AAC sound.").arg(option));
    // Starts from the defaults of 1080 lines and 25 frames per second, so "--video mp4 --height
    // 720" yields 720 at 25. It is copied into o only after both values have passed.
    Options::VideoFile video;
    if (parser.isSet("height")) {
        bool ok = false;
        video.height = parser.value("height").toInt(&ok);
        // The ok flag catches text that is no whole number: "720p" converts to 0 with ok false.
        // The message quotes the text as typed, since the converted number would be 0.
        if (!ok || (video.height != 720 && video.height != 1080))
            return fail(
                QString("the show display cannot be set to %1 lines for a video file: --height must be "
                        "720 or 1080.")
                    .arg(parser.value("height")));
    }
    if (parser.isSet("fps")) {
        bool ok = false;
        video.fps = parser.value("fps").toInt(&ok);
        if (!ok || (video.fps != 25 && video.fps != 30 && video.fps != 60))
            return fail("--fps must be 25, 30 or 60.");
    }
    o.video = video;
    return kGoOn;
}

} // namespace

// Answers either a complete Options or an exit status, never a partly filled Options. The order of
// the checks decides which problem is reported when there are several, and some later checks use
// results of earlier ones, such as mpeg and o.captions.
std::variant<Options, int> parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    // parse only reports errors, whereas QCommandLineParser::process would print and exit by
    // itself. That leaves the wording, the exit status and the handling of help and version to
    // this function.
    if (!parser.parse(arguments))
        return fail(parser.errorText() + "\nTry --help.");
    // Comes before the checks of the choices, so help is printed even when required options are
    // missing or others contradict each other. An unknown option still fails first, in parse.
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kSuccess;
    }
    if (parser.isSet("version")) {
        std::printf("halvoran-convert %s\n", HALVORAN_VERSION);
        return kSuccess;
    }

    Options o;
    o.verbose = parser.isSet("verbose");
    o.check = parser.isSet("check");
    o.captureOnly = parser.isSet("capture-only");
    o.decks = parser.positionalArguments();

    if (parser.isSet("pal") && parser.isSet("ntsc"))
        return fail("--pal and --ntsc exclude each other.");
    // With neither option o.pal stays empty, which is different from the PAL default having been
    // asked for; a project's own setting can then be respected.
    if (parser.isSet("pal") || parser.isSet("ntsc"))
        o.pal = !parser.isSet("ntsc");
    const QString aspect = parser.value("aspect");
    // Runs even when the option is absent, and then passes on the parser's default of 4:3. Only an
    // explicit --aspect sets o.wide.
    if (aspect != "4:3" && aspect != "16:9")
        return fail("--aspect must be 4:3 or 16:9.");
    if (parser.isSet("aspect"))
        o.wide = aspect == "16:9";
    if (parser.isSet("audio")) {
        int32_t format = afStandard;
        // A name may be recognised and still stand for the standard format, which means no
        // particular choice. That is refused too, so a filled o.audioFormat names a definite
        // format.
        if (!AudioFormatFromName(parser.value("audio"), format) || format == afStandard)
            return fail("--audio must be mp2, ac3 or pcm.");
        o.audioFormat = format;
    }
    if (parser.isSet("slide-percent")) {
        bool ok = false;
        const int percent = parser.value("slide-percent").toInt(&ok);
        // Both ends are allowed: 10 and 100 pass, 9 and 101 fail, and "50%" fails through ok.
        if (!ok || percent < 10 || percent > 100)
            return fail("--slide-percent must be a whole number from 10 to 100.");
        o.slidePercent = percent;
    }
    if (parser.isSet("slide-duration")) {
        bool ok = false;
        const double seconds = parser.value("slide-duration").toDouble(&ok);
        if (!ok || seconds < 0.5 || seconds > 900)
            return fail("--slide-duration must be from 0.5 to 900.");
        o.slideSeconds = seconds;
    }

    // Must run before the checks below, because o.video decides both the value of mpeg and the
    // option name used in their messages.
    if (const int status = parseVideoFile(parser, o); status != kGoOn)
        return status;
    const bool video = o.video.has_value();
    const QString fileKind = video ? "--video" : "--mpeg";
    if (video && parser.isSet("mpeg"))
        return fail("--mpeg and --video exclude each other.");
    // From here on mpeg means "one file per presentation", whether MPEG or MP4, so each rule
    // against mixing in DVD options is written once for both kinds.
    const bool mpeg = parser.isSet("mpeg") || video;
    if (mpeg && (parser.isSet("iso") || parser.isSet("burn")))
        return fail(
            QString("--iso and --burn take a DVD-Video folder; they do not go with %1.").arg(fileKind));
    if (mpeg && parser.isSet("dvd"))
        return fail(QString("--dvd and %1 exclude each other.").arg(fileKind));
    // Three outcomes: true for --mpeg or --video, false for --dvd, and empty when none is given,
    // so that a project's choice can still decide.
    if (mpeg || parser.isSet("dvd"))
        o.mpeg = mpeg;
    // Only explicit DVD switches can be refused here. When the file kind is left to a project,
    // mpeg is false at this point and these switches are accepted.
    for (const char* option :
         {"no-automatic", "no-manual", "no-thumbnails", "no-list", "no-ending-page", "loop"})
        if (mpeg && parser.isSet(option))
            return fail(QString("--%1 is a DVD choice; it does not go with %2.").arg(option, fileKind));
    o.noAutomatic = parser.isSet("no-automatic");
    o.noManual = parser.isSet("no-manual");
    o.noThumbnails = parser.isSet("no-thumbnails");
    o.noList = parser.isSet("no-list");
    o.noEndingPage = parser.isSet("no-ending-page");
    o.loop = parser.isSet("loop");
    // Automatic play and page-by-page play are the two kinds of title on a disc; switching off one
    // is fine, switching off both would leave menus without a target.
    if (o.noAutomatic && o.noManual)
        return fail("--no-automatic and --no-manual leave nothing to play.");

    if (parser.isSet("background") && parser.isSet("background-color"))
        return fail("--background and --background-color exclude each other.");
    if (parser.isSet("background")) {
        const auto picture = readableFile(parser.value("background"));
        if (!picture)
            return fail(QString("cannot read picture %1").arg(parser.value("background")));
        o.backgroundImage = *picture;
    }
    if (parser.isSet("background-color")) {
        static const QRegularExpression hex("^#?[0-9A-Fa-f]{6}$");
        const QString text = parser.value("background-color");
        if (!hex.match(text).hasMatch())
            return fail("--background-color must be six hexadecimal digits, RRGGBB.");
        // The pattern allows an optional leading #, so it is removed and put back to give one
        // form: "FF8000" and "#FF8000" both become "#FF8000", which QColor reads as red, green and
        // blue.
        o.backgroundColour = QColor(QString(text).remove('#').prepend('#'));
    }

    o.listDrives = parser.isSet("list-drives");
    if (parser.isSet("speed")) {
        bool ok = false;
        const int speed = parser.value("speed").toInt(&ok);
        if (!ok || speed < 1 || speed > 1000)
            return fail("--speed must be a whole number of X from 1 to 1000.");
        o.speed = speed;
    }
    o.erase = parser.isSet("erase");
    o.yes = parser.isSet("yes");
    o.overwrite = parser.isSet("overwrite");
    o.captions = parser.isSet("captions");
    if (parser.isSet("captions-language")) {
        if (!o.captions)
            return fail("--captions-language goes with --captions.");
        // Lower-casing first lets "EN" pass as "en", and the lower-case form is what gets stored.
        // The error message still shows the text as the user typed it.
        const QString code = parser.value("captions-language").toLower();
        static const QRegularExpression twoLetters("^[a-z]{2}$");
        // Two letters alone are not enough: the code must also be one that Qt knows as an ISO
        // 639-1 language, for AnyLanguage is its answer for an unknown code.
        if (!twoLetters.match(code).hasMatch() ||
            QLocale::codeToLanguage(code, QLocale::ISO639Part1) == QLocale::AnyLanguage)
            return fail(QString("--captions-language takes a two-letter language code such as en or de, not "
                                "%1.")
                            .arg(parser.value("captions-language")));
        o.captionsLanguage = code;
    }
    // Together with the next check this forms a chain: --yes needs --erase, and --erase needs
    // --burn, so --yes cannot be given without a drive to burn to.
    for (const char* option : {"speed", "erase"})
        if (parser.isSet(option) && !parser.isSet("burn"))
            return fail(QString("--%1 goes with --burn.").arg(option));
    if (o.yes && !o.erase)
        return fail("--yes answers the erase question; it goes with --erase.");
    if (o.captureOnly && o.decks.size() != 1)
        return fail("--capture-only takes one presentation.");
    if (parser.isSet("project") && !o.decks.isEmpty())
        return fail("give the presentations either in the project or on the command line.");
    // The exceptions are jobs that produce no converted output, and --project, which can bring an
    // output folder of its own. Saving an image of an existing DVD-Video folder is no exception,
    // since --out says where that folder is.
    if (!o.check && !o.captureOnly && !o.listDrives && !parser.isSet("out") &&
        !parser.isSet("save-project") && !parser.isSet("project"))
        return fail("--out DIR is required.");
    // values returns every --music in the order given, which is the order the files are joined in.
    // One unreadable file stops the whole run before any conversion starts.
    for (const QString& file : parser.values("music")) {
        const auto music = readableFile(file);
        if (!music)
            return fail(QString("cannot read music file %1").arg(file));
        o.music.emplace_back(music->toStdString());
    }

    // Paths are made absolute against the current folder without asking whether they exist,
    // because output need not exist yet. The isSet tests keep an absent option an empty string;
    // converting an empty path would give the current folder instead.
    if (parser.isSet("out"))
        o.out = QDir(parser.value("out")).absolutePath();
    if (parser.isSet("work"))
        o.work = QDir(parser.value("work")).absolutePath();
    if (parser.isSet("project"))
        o.project = QFileInfo(parser.value("project")).absoluteFilePath();
    if (parser.isSet("save-project"))
        o.saveProject = QFileInfo(parser.value("save-project")).absoluteFilePath();
    if (parser.isSet("iso"))
        o.isoFile = QFileInfo(parser.value("iso")).absoluteFilePath();
    o.burnDevice = parser.value("burn");
    o.volumeId = parser.value("volume-id");
    if (parser.isSet("jobs")) {
        bool ok = false;
        o.jobs = parser.value("jobs").toInt(&ok);
        if (!ok || o.jobs < 1 || o.jobs > 16)
            return fail("--jobs must be a whole number from 1 to 16.");
        // A single job is accepted with any kind of output, so "--jobs 1" with a DVD passes; the
        // restrictions begin at 2.
        if (o.jobs > 1 && !mpeg)
            return fail("--jobs goes with --mpeg or --video: a DVD-Video folder is made in one job.");
        if (o.jobs > 1 &&
            (parser.isSet("project") || parser.isSet("save-project") || o.check || o.captureOnly))
            return fail("--jobs converts the presentations given on the command line; it does not go with "
                        "--project, --save-project, --check or --capture-only.");
    }
    if (parser.isSet("output-file")) {
        // One file name can hold one result, so exactly one presentation is required, and a
        // DVD-Video folder has no single file to name.
        if (o.decks.size() != 1 || !mpeg)
            return fail("--output-file names the MPEG or video file of one presentation.");
        o.outputFile = QFileInfo(parser.value("output-file")).absoluteFilePath();
    }
    return o;
}

// Example: from "prog --jobs 3 --mpeg --out d a.ppt" with jobs to be dropped, "prog --mpeg --out
// d" remains. The names in options are given without dashes. Relative paths are kept as typed, so
// the result must be used from the same current folder.
QStringList argumentsWithout(const QStringList& arguments, const QStringList& options) {
    // Normally parseOptions has already filled the list. If not, describing a throwaway parser
    // fills it as a side effect; with an empty list the "d" of "--out d" would be taken for a
    // presentation and lost.
    if (valueOptions().isEmpty()) {
        QCommandLineParser parser;
        describe(parser);
    }
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0) {
            kept << argument;
            continue;
        }
        if (argument == "--")
            break; // only presentations follow
        // Values of options are consumed further down, so an argument that gets here without a
        // leading dash is a presentation. A lone "-" counts as one too, as it does for Qt's
        // parser.
        if (!argument.startsWith('-') || argument == "-")
            continue;
        // Strips one or two dashes and anything from the first equals sign on: "--out=d" gives
        // "out", the form in which the names are listed.
        const QString name = argument.mid(argument.startsWith("--") ? 2 : 1).section('=', 0, 0);
        const bool inline_ = argument.contains('=');
        const bool takesValue = valueOptions().contains(name);
        const bool dropped = options.contains(name);
        if (!dropped)
            kept << argument;
        // A separate value follows its option's fate, kept or dropped with it. Stepping over it
        // here also keeps a value that begins with a dash from being read as an option. With
        // "--out=d" the value is already part of the argument, so nothing is skipped.
        if (takesValue && !inline_ && i + 1 < arguments.size()) {
            ++i;
            if (!dropped)
                kept << arguments[i];
        }
    }
    return kept;
}

} // namespace halvoran::cli
