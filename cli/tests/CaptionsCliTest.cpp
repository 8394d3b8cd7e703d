// Captions from the speaker notes, through the real halvoran-convert program: the fixture deck
// (decks/make-notes-deck; its notes are in decks/notes.txt) converted to a video file, an MPEG
// file and a disc, and every caption read back by FFmpeg's demuxers and decoders, the disc's
// declarations by libdvdread and its buttons by the walker.
#include "DvdWalk.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kDeck = QString(HALVORAN_CLI_DECKS) + "/notes.odp";
constexpr double kSlideSeconds = 2.0;
constexpr double kFramesPerSecond = 25; // PAL, and a video file's default

// Each slide's notes, a paragraph a line, as the fixture's script wrote them.
std::vector<QStringList> fixtureNotes() {
    QFile file(QString(HALVORAN_CLI_DECKS) + "/notes.txt");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QStringList> slides;
    for (const QString& slide : QString::fromUtf8(file.readAll()).split("--\n"))
        slides.push_back(slide.split('\n', Qt::SkipEmptyParts));
    return slides;
}

QString words(const QString& text) {
    return text.simplified();
}

int columnsOf(const QString& line) {
    int columns = 0;
    for (const char32_t c : line.toUcs4())
        columns += (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ? 2 : 1;
    return columns;
}

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome convert(const QTemporaryDir& dir, const QStringList& args, const QString& deck = kDeck) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath(".config"));
    env.insert("XDG_DATA_HOME", dir.filePath(".local/share"));
    env.insert("XDG_STATE_HOME", dir.filePath(".local/state"));
    p.setProcessEnvironment(env);
    p.start(HALVORAN_CONVERT,
            QStringList{"--work", dir.filePath("WORK"), "--slide-duration", "2"} + args + QStringList{deck});
    EXPECT_TRUE(p.waitForFinished(240000)) << "halvoran-convert did not finish";
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

struct Cue {
    double start = 0, end = 0; // seconds
    QString text;              // lines apart by '\n'
};

struct Chapter {
    double start = 0, end = 0;
};

struct Read {
    std::string error;
    std::vector<Cue> cues;
    std::vector<Chapter> chapters;
    std::string language;
};

struct FormatFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// The text of an ASS event as FFmpeg's text decoders give it ("ReadOrder,Layer,Style,Name,
// MarginL,MarginR,MarginV,Effect,Text"), without its style codes.
QString assText(const char* event) {
    QString text = QString::fromUtf8(event).section(',', 8);
    text.remove(QRegularExpression("\\{[^}]*\\}"));
    return text.replace("\\N", "\n").replace("\\h", " ").trimmed();
}

// Every cue of the first subtitle stream of `file`, decoded by FFmpeg, with the file's chapters.
Read readCues(const std::filesystem::path& file) {
    Read r;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
        r.error = "FFmpeg cannot open " + file.string();
        return r;
    }
    std::unique_ptr<AVFormatContext, FormatFree> input(raw);
    avformat_find_stream_info(raw, nullptr);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (index < 0) {
        r.error = "no subtitle stream in " + file.string();
        return r;
    }
    const AVStream* stream = raw->streams[index];
    if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
        r.language = language->value;
    for (unsigned i = 0; i < raw->nb_chapters; ++i)
        r.chapters.push_back({raw->chapters[i]->start * av_q2d(raw->chapters[i]->time_base),
                              raw->chapters[i]->end * av_q2d(raw->chapters[i]->time_base)});
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        r.error = "no decoder for the subtitles of " + file.string();
        return r;
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(raw, packet) >= 0) {
        if (packet->stream_index == index) {
            AVSubtitle subtitle{};
            int got = 0;
            if (avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet) >= 0 && got) {
                QString text;
                for (unsigned k = 0; k < subtitle.num_rects; ++k)
                    if (subtitle.rects[k]->ass)
                        text += assText(subtitle.rects[k]->ass);
                const double start = packet->pts * av_q2d(stream->time_base);
                // An empty sample ends the cue before it.
                if (!text.isEmpty())
                    r.cues.push_back({start, start + packet->duration * av_q2d(stream->time_base), text});
                avsubtitle_free(&subtitle);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return r;
}

// What the cues of one file say about the notes: the words of each slide's cues are the slide's
// notes, the first starts with the slide, none is longer than two lines of 42 columns or six
// seconds, and a slide without notes has none.
void expectCuesOfTheNotes(const Read& read, const std::vector<Chapter>& slides) {
    const auto notes = fixtureNotes();
    ASSERT_EQ(slides.size(), notes.size());
    const double frame = 1.0 / kFramesPerSecond;
    for (size_t s = 0; s < slides.size(); ++s) {
        SCOPED_TRACE("slide " + std::to_string(s + 1));
        std::vector<Cue> shown;
        for (const Cue& cue : read.cues)
            if (cue.start >= slides[s].start - frame / 2 && cue.start < slides[s].end - frame / 2)
                shown.push_back(cue);
        QString said;
        for (const Cue& cue : shown) {
            said += cue.text + ' ';
            EXPECT_LE(cue.end, slides[s].end + frame) << cue.text.toStdString();
            EXPECT_LE(cue.end - cue.start, 6.0 + frame) << cue.text.toStdString();
            const QStringList lines = cue.text.split('\n');
            EXPECT_LE(lines.size(), 2) << cue.text.toStdString();
            for (const QString& line : lines)
                EXPECT_LE(columnsOf(line), 42) << line.toStdString();
        }
        // Chinese has no spaces between its words; a line break inside it adds none.
        const QString wanted = words(notes[s].join(' '));
        EXPECT_EQ(words(said).remove(' ').toStdString(), QString(wanted).remove(' ').toStdString());
        if (notes[s].isEmpty())
            continue;
        ASSERT_FALSE(shown.empty());
        EXPECT_NEAR(shown.front().start, slides[s].start, frame) << "the first cue starts with its slide";
        if (wanted.size() > 84) {
            EXPECT_GE(shown.size(), 3u) << "long notes are split";
        }
    }
}

std::vector<Chapter> evenSlides(size_t count) {
    std::vector<Chapter> slides;
    for (size_t s = 0; s < count; ++s)
        slides.push_back({double(s) * kSlideSeconds, double(s + 1) * kSlideSeconds});
    return slides;
}

TEST(Captions, AVideoFileCarriesTheNotesAsATrackAndAWebVttFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT");
    const Outcome run = convert(dir, {"--video", "mp4", "--height", "720", "--captions", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const Read track = readCues((out + "/notes.mp4").toStdString());
    ASSERT_EQ(track.error, "");
    EXPECT_EQ(track.language, "eng"); // the notes are British English
    ASSERT_EQ(track.chapters.size(), fixtureNotes().size());
    expectCuesOfTheNotes(track, track.chapters);

    // The file beside it: the same cues, read by FFmpeg's WebVTT reader.
    const Read vtt = readCues((out + "/notes.vtt").toStdString());
    ASSERT_EQ(vtt.error, "");
    ASSERT_EQ(vtt.cues.size(), track.cues.size());
    for (size_t i = 0; i < vtt.cues.size(); ++i) {
        EXPECT_EQ(vtt.cues[i].text, track.cues[i].text);
        EXPECT_NEAR(vtt.cues[i].start, track.cues[i].start, 0.002);
        EXPECT_NEAR(vtt.cues[i].end, track.cues[i].end, 0.002);
    }
}

TEST(Captions, AnMpegFileGetsASubRipFileBesideIt) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT");
    const Outcome run = convert(dir, {"--mpeg", "--captions", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/notes.mpg"));
    EXPECT_TRUE(run.out.contains(": captions " + out + "/notes.srt")) << run.out.toStdString();
    const Read srt = readCues((out + "/notes.srt").toStdString());
    ASSERT_EQ(srt.error, "");
    expectCuesOfTheNotes(srt, evenSlides(fixtureNotes().size()));
}

// Without the option, or for a deck without notes, a video file has no subtitle track and no
// WebVTT file; the command line says why a deck with the option got none.
TEST(Captions, WithoutTheOptionOrTheNotesNothingIsAdded) {
    struct Case {
        const char* name;
        QStringList options;
        QString deck, file;
        bool told;
    } cases[] = {
        {"no --captions", {}, kDeck, "notes", false},
        {"a deck without notes",
         {"--captions"},
         QString(HALVORAN_TESTDECKS) + "/testPPT.ppsx",
         "testPPT",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("OUT");
        const Outcome run =
            convert(dir, QStringList{"--video", "mp4", "--height", "720", "--out", out} + c.options, c.deck);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const std::string file = (out + "/" + c.file + ".mp4").toStdString();
        EXPECT_EQ(readCues(file).error, "no subtitle stream in " + file);
        EXPECT_FALSE(QFile::exists(out + "/" + c.file + ".vtt"));
        EXPECT_EQ(run.out.contains("no captions, the presentation has no speaker notes"), c.told)
            << run.out.toStdString();
    }
}

// A caption sub-picture of a title as FFmpeg's DVD subtitle decoder draws it.
struct SubPicture {
    double start = 0;
    bool forced = false;
    int x = 0, y = 0, width = 0, height = 0;
    int64_t visible = 0; // pixels of a colour that is not transparent
};

std::vector<SubPicture> subPictures(const std::filesystem::path& vob, int streamId) {
    std::vector<SubPicture> pictures;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, vob.c_str(), nullptr, nullptr) < 0)
        return pictures;
    std::unique_ptr<AVFormatContext, FormatFree> input(raw);
    avformat_find_stream_info(raw, nullptr);
    int index = -1;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE &&
            raw->streams[i]->id == streamId)
            index = int(i);
    if (index < 0)
        return pictures;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), raw->streams[index]->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return pictures;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(raw, packet) >= 0) {
        AVSubtitle subtitle{};
        int got = 0;
        if (packet->stream_index == index &&
            avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet) >= 0 && got) {
            for (unsigned k = 0; k < subtitle.num_rects; ++k) {
                const AVSubtitleRect& rect = *subtitle.rects[k];
                SubPicture p{packet->pts * av_q2d(raw->streams[index]->time_base),
                             (rect.flags & AV_SUBTITLE_FLAG_FORCED) != 0,
                             rect.x,
                             rect.y,
                             rect.w,
                             rect.h};
                const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
                for (int row = 0; row < rect.h; ++row)
                    for (int col = 0; col < rect.w; ++col)
                        p.visible += (palette[rect.data[0][row * rect.linesize[0] + col]] >> 24) > 0;
                pictures.push_back(p);
            }
            avsubtitle_free(&subtitle);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return pictures;
}

// The sub-picture streams a title set declares: their languages, "" for none.
std::vector<std::string> declaredSubPictures(const QString& videoTs, int titleSet) {
    std::vector<std::string> languages;
    dvd_reader_t* dvd = DVDOpen(QFileInfo(videoTs).absolutePath().toLocal8Bit().constData());
    if (!dvd)
        return languages;
    if (ifo_handle_t* ifo = ifoOpen(dvd, titleSet)) {
        for (int i = 0; i < ifo->vtsi_mat->nr_of_vts_subp_streams; ++i) {
            const uint16_t code = ifo->vtsi_mat->vts_subp_attr[i].lang_code;
            languages.push_back(code ? std::string{char(code >> 8), char(code & 0xFF)} : std::string());
        }
        ifoClose(ifo);
    }
    DVDClose(dvd);
    return languages;
}

// Titleset 1 is automatic play (its captions are sub-picture stream 0), titleset 2 the pages
// (stream 0 their buttons, stream 1 the captions).
TEST(Captions, EveryTitleOfADiscHasASubtitleStreamTheViewerSwitchesOn) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT"), plain = dir.filePath("PLAIN");
    const Outcome run =
        convert(dir, {"--dvd", "--pal", "--captions", "--captions-language", "de", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Outcome without = convert(dir, {"--dvd", "--pal", "--out", plain});
    ASSERT_EQ(without.exitCode, 0) << without.err.toStdString();

    EXPECT_EQ(declaredSubPictures(out + "/VIDEO_TS", 1), std::vector<std::string>{"de"});
    EXPECT_EQ(declaredSubPictures(out + "/VIDEO_TS", 2), (std::vector<std::string>{"", "de"}));

    // The title-safe area of a 720 x 576 frame: the inner 80 % of the 704 pixels of picture.
    const double left = 8 + 704 * 0.1, right = 8 + 704 * 0.9, top = 576 * 0.1, bottom = 576 * 0.9;
    const auto notes = fixtureNotes();
    const size_t noted =
        size_t(std::count_if(notes.begin(), notes.end(), [](const auto& n) { return !n.isEmpty(); }));
    struct Title {
        const char* vob;
        int streamId;
        size_t fewest;
    } titles[] = {{"/VIDEO_TS/VTS_01_1.VOB", 0x20, noted + 3}, {"/VIDEO_TS/VTS_02_1.VOB", 0x21, noted}};
    for (const auto& t : titles) {
        SCOPED_TRACE(t.vob);
        const auto pictures = subPictures((out + t.vob).toStdString(), t.streamId);
        EXPECT_GE(pictures.size(), t.fewest);
        for (const SubPicture& p : pictures) {
            SCOPED_TRACE("the sub-picture at " + std::to_string(p.start) + " s");
            EXPECT_FALSE(p.forced) << "shown only when the viewer switches subtitles on";
            EXPECT_GT(p.visible, 400) << "letters";
            EXPECT_GE(p.x, left);
            EXPECT_LE(p.x + p.width, right);
            EXPECT_GE(p.y, top);
            EXPECT_LE(p.y + p.height, bottom);
        }
    }
    // The pages' buttons are where they were: every button leads where it led without captions.
    const dvdwalk::Walk walk = dvdwalk::walk(out.toStdString());
    ASSERT_EQ(walk.error, "");
    EXPECT_EQ(walk.report().find("dead button"), std::string::npos) << walk.report();
    const auto places = [](const dvdwalk::Walk& w) {
        return QString::fromStdString(w.report()).remove(QRegularExpression(" @\\d+")).toStdString();
    };
    EXPECT_EQ(places(walk), places(dvdwalk::walk(plain.toStdString())));
}

TEST(Captions, TheLanguageOptionIsChecked) {
    QTemporaryDir dir;
    for (const QStringList& args : {QStringList{"--captions-language", "de", "--out", dir.filePath("A")},
                                    QStringList{"--captions", "--captions-language", "english", "--out", "B"},
                                    QStringList{"--captions", "--captions-language", "qq", "--out", "B"}}) {
        const Outcome run = convert(dir, args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("--captions")) << run.err.toStdString();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
