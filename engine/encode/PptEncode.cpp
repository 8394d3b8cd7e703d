#include "encode/PptEncode.h"
#include "encode/SlideMovie.h"
#include "encode/SoundFormat.h"

#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/CaptionStream.h"
#include "disc/PaintBtn.h"
#include "disc/SpuMux.h"
#include "encode/Avi2Mpeg.h"
#include "encode/BGMusic.h"
#include "encode/Captions.h"
#include "encode/ClipStage.h"
#include "encode/Mp4File.h"
#include "encode/Mplex.h"
#include "encode/VideoLib.h"
#include "encode/WaveFile.h"

#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace rendorix {

namespace {

struct EncoderState {
    CBitMapEx normal;
    CBitMapEx encoder;
    std::optional<QImage> background; // g_image_bk, already canvas-sized
    std::vector<uint32_t> highlight;
    std::vector<uint32_t> select;
    ButtonRects buttons;
    CapturedFrames frames;
};

EncoderState& state() {
    static EncoderState s;
    return s;
}

} // namespace

CBitMapEx& NormalBmp() {
    return state().normal;
}
CBitMapEx& EncoderBmpEx() {
    return state().encoder;
}
int32_t g_org_width() {
    return engine().canvasWidth;
}
int32_t g_org_height() {
    return engine().canvasHeight;
}

float verticalScale() {
    return float(g_para().nHeightMpeg) / float(g_org_height());
}

RectF toFrameSpace(RectF layout) {
    const float scale = verticalScale();
    layout.Y *= scale;
    layout.Height *= scale;
    return layout;
}

std::vector<uint32_t>& HighlightImage() {
    return state().highlight;
}
std::vector<uint32_t>& SelectImage() {
    return state().select;
}

void clearOverlays() {
    const size_t pixels = size_t(g_para().nWidthMpeg) * size_t(g_para().nHeightMpeg);
    state().highlight.assign(pixels, 0u);
    state().select.assign(pixels, 0u);
}

bool ButtonRects::inRange(const RectF& r, int32_t frameHeight) {
    const float right = r.X + r.Width, bottom = r.Y + r.Height;
    if (r.X >= 4 && r.Y >= 4 && r.Width >= 8 && r.Height >= 8 && right <= 716 &&
        bottom <= float(frameHeight - 4))
        return true;
    RX_LOG("Button out of range: x=%f, y=%f, width=%f, height=%f, right=%f, bottom=%f, MPEG height=%d", r.X,
           r.Y, r.Width, r.Height, right, bottom, frameHeight);
    return false;
}

void ButtonRects::check(const RectF& rect) const {
    if (!inRange(rect, g_para().nHeightMpeg))
        throw TextException("ERROR !!");
    if (m_count >= kMax) {
        RX_LOG("Too many buttons: a clip has at most %d.", kMax);
        throw TextException("ERROR !!");
    }
}

void ButtonRects::append(const RectF& rect) {
    check(rect);
    m_rects[m_count++] = rect;
}

void ButtonRects::insertFront(const RectF& rect) {
    check(rect);
    for (int32_t i = m_count; i > 0; --i)
        m_rects[i] = m_rects[i - 1];
    m_rects[0] = rect;
    ++m_count;
}

void ButtonRects::appendMasks(const TButtonList& buttons) {
    for (int32_t i = 0; i < buttons.nCount; ++i)
        append(buttons.ppItems[i]->rcMask);
}

const RectF& ButtonRects::operator[](int32_t i) const {
    if (i < 0 || i >= m_count)
        throw TextException("TList: Faild to Get.");
    return m_rects[i];
}

ButtonRects& g_ButtonRects() {
    return state().buttons;
}

void setCapturedFrames(CapturedFrames frames) {
    state().frames = std::move(frames);
}

bool InitPptEncoder() {
    auto& s = state();
    const auto& p = g_para();
    if (!s.normal.Instance(g_org_width(), g_org_height())) {
        RX_FAILED("NormalBmp.Instance(g_org_width, g_org_height)");
        return false;
    }
    if (!s.encoder.Instance(p.nWidthMpeg, p.nHeightMpeg)) {
        RX_FAILED("EncoderBmpEx.Instance(g_para.nWidthMpeg, g_para.nHeightMpeg)");
        return false;
    }
    clearOverlays();
    s.buttons.clear();
    return true;
}

void ExitPptEncoder() {
    auto& s = state();
    s.normal.Release();
    s.encoder.Release();
    s.background.reset();
    s.highlight = {};
    s.select = {};
    s.buttons.clear();
}

void ReleaseEncoder() {
    state().background.reset();
}

bool LoadBackgroundFile(const char16_t* file) {
    auto& s = state();
    s.background.reset();
    if (!file || !isSet(file)) {
        RX_LOG("No background picture: the layout background is black.");
        return true;
    }
    QImageReader reader(QString::fromStdU16String(std::u16string(textOf(file))));
    const QImage image = reader.read();
    if (image.isNull()) {
        RX_LOG("Background picture %s: %s", toUtf8(textOf(file)).c_str(),
               reader.errorString().toUtf8().constData());
        RX_FAILED("image.GetLastStatus()");
        return false;
    }
    QImage canvas(g_org_width(), g_org_height(), QImage::Format_ARGB32);
    if (canvas.isNull()) {
        RX_FAILED("graphics.GetLastStatus()");
        return false;
    }
    canvas.fill(0u);
    QPainter painter;
    if (!painter.begin(&canvas)) {
        RX_FAILED("graphics.GetLastStatus()");
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, g_org_width(), g_org_height()), image);
    painter.end();
    s.background = std::move(canvas);
    return true;
}

bool LoadBackground() {
    auto& s = state();
    QPainter* graphics = s.normal.GetGraphics();
    if (!graphics)
        throw TextException("lpGraphics == NULL");
    s.normal.Fill(0xFF000000u);
    if (s.background)
        graphics->drawImage(QRectF(0, 0, g_org_width(), g_org_height()), *s.background);
    return true;
}

bool BeginReadBmp() {
    auto& s = state();
    hostEvents().stopPreview();
    TPowerPoint* ppt = g_para().lpPowerPoint;
    if (ppt)
        ppt->nCurSlide = ppt->nCurBuild = -1;
    if (!ppt || !ppt->hFilePlay) {
        RX_LOG("The temporary frame file has not been created; it cannot be read.");
        return false;
    }
    if (!s.frames.rewind || !s.frames.next) {
        RX_LOG("No reader for captured frames in this build.");
        return false;
    }
    if (!s.frames.rewind(*ppt)) {
        RX_FAILED("SetFilePointerEx(g_lpPowerPoint->hFilePlay, li, NULL, FILE_BEGIN)");
        return false;
    }
    return true;
}

// The design's blit waited for a busy display surface and retried; a copy between two
// pictures in memory is never busy, so there is nothing to retry.
bool LoadNextBmp() {
    auto& s = state();
    const uint32_t* picture = s.frames.next ? s.frames.next() : nullptr;
    if (!picture) {
        RX_FAILED("LoadNextFrame()");
        return false;
    }
    if (!s.normal.Instanced())
        throw TextException("lpGraphics == NULL");
    const auto& p = g_para();
    const auto& e = engine();
    s.normal.CopyFrom(picture, p.nWidthSlide, p.nHeightSlide, p.nWidthSlide, e.slideOffsetX, e.slideOffsetY);
    return true;
}

bool LastFrameRepeated() {
    const auto& frames = state().frames;
    return frames.repeated && frames.repeated();
}

bool NormalBmp2EncoderBmp() {
    auto& s = state();
    QPainter* graphics = s.encoder.GetGraphics();
    if (!graphics || !s.normal.Instanced())
        return false;
    const QPainter::CompositionMode mode = graphics->compositionMode();
    graphics->setCompositionMode(QPainter::CompositionMode_Source);
    graphics->drawImage(QRectF(0, 0, s.encoder.Width(), s.encoder.Height()), s.normal.Image());
    graphics->setCompositionMode(mode);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Slide encoding.

namespace {

// The open video writer (s_lpEncoder): open only between qvx_BeginWrite and qvx_EndWrite. A
// failing step leaves it open; EnCodeSlide closes it after each mode.
EncoderPtr& s_lpEncoder() {
    static EncoderPtr encoder;
    return encoder;
}

void closeEncoder() {
    if (s_lpEncoder())
        qvx_EndWrite(std::move(s_lpEncoder()));
}

std::string clipName(const char* format, int a, int b = 0, int c = 0) {
    char name[64];
    std::snprintf(name, sizeof name, format, a, b, c);
    return name;
}

// Frames of one build going to the encoder, with one progress position every 8 frames.
class BuildFrames {
public:
    explicit BuildFrames(int32_t total) : m_total(total) {}

    // The next captured picture onto the canvas, into the encoder frame and into the stream.
    // Scaling the canvas is most of the cost of a frame, and a still slide is mostly repeats:
    // once this build has scaled a picture, a repeat of it leaves the encoder frame as it is.
    bool addCaptured() {
        if (!LoadNextBmp()) {
            RX_FAILED("LoadNextBmp()");
            return false;
        }
        if (m_scaled && LastFrameRepeated())
            return addSameFrame();
        if (!NormalBmp2EncoderBmp()) {
            RX_FAILED("NormalBmp2EncoderBmp()");
            return false;
        }
        m_scaled = true;
        return addEncoderFrame();
    }
    // The encoder frame as it is, again, until the build has its total: after the first, the
    // encoder is told it is the same picture instead of comparing it.
    bool holdToTotal() {
        for (bool first = true; m_written < m_total; first = false)
            if (!(first ? addEncoderFrame() : addSameFrame()))
                return false;
        return true;
    }
    int32_t written() const { return m_written; }

    // The encoder frame as it is, once more.
    bool addEncoderFrame() {
        if (!qvx_AddBitmap(s_lpEncoder().get(), EncoderBmpEx().Bits())) {
            RX_FAILED("qvx_AddBitmap(s_lpEncoder, EncoderBmpEx.Bits())");
            return false;
        }
        return countWritten();
    }
    // The frame this build added last, once more.
    bool addSameFrame() {
        if (!qvx_AddSameBitmap(s_lpEncoder().get())) {
            RX_FAILED("qvx_AddBitmap(s_lpEncoder, EncoderBmpEx.Bits())");
            return false;
        }
        return countWritten();
    }
    // A frame someone else wrote into this build's step (the slide's movie): counted with its
    // progress. False when the host cancelled.
    bool countWritten() {
        ++m_written;
        return m_written % 8 != 0 || SendSubProgress(m_written / 8);
    }

private:
    int32_t m_total;
    int32_t m_written = 0;
    bool m_scaled = false;
};

// Visits the builds in the order the capture wrote them, which is the order they are read back.
template <class F> bool forEachBuild(const TSlideList& slides, F&& f) {
    for (int32_t s = 0; s < slides.nCount; ++s) {
        TSlide* slide = slides.ppItems[s];
        for (int32_t b = 0; slide->lpBuildList && b < slide->lpBuildList->nCount; ++b)
            if (!f(s, b, *slide, *slide->lpBuildList->ppItems[b]))
                return false;
    }
    return true;
}

// The output file (MPEG or MP4) made by `write` under a partial name, then under its own name, or
// nothing under that name at all.
// The file a file job writes for `ppt`, as the job was started; empty when it has none.
std::filesystem::path outputFileOf(const JobSettings& job, const TPowerPoint& ppt) {
    for (const JobDeck& deck : job.decks)
        if (deck.record == &ppt)
            return deck.outputFile;
    return {};
}

bool writeUnderOwnName(const JobSettings& job, const TPowerPoint& ppt,
                       const std::function<bool(const std::filesystem::path&)>& write, const char* step) {
    const std::filesystem::path finalPath = outputFileOf(job, ppt);
    if (finalPath.empty()) {
        RX_LOG("No MPEG file name for %s.", toUtf8(textOf(ppt.szFile)).c_str());
        return false;
    }
    const std::filesystem::path partialPath(toUtf8(partialMpegName(toUtf16(finalPath.string()))));
    std::error_code ec;
    const bool written = write(partialPath);
    // A cancelled run still reports success, with its output cut short.
    if (!written || engine().bCancel) {
        std::filesystem::remove(partialPath, ec);
        if (!written)
            RX_FAILED(step);
        return false;
    }
    return moveIntoPlace(partialPath, finalPath);
}

bool writeMpegFile(const JobSettings& job, TPowerPoint& ppt, const char16_t* mp2File, int64_t llMs) {
    return writeUnderOwnName(
        job, ppt,
        [&](const std::filesystem::path& partial) {
            return MplexMpeg(ppt.szMxvFile, mp2File, toUtf16(partial.string()).c_str(), llMs) != 0;
        },
        "MplexMpeg(g_lpPowerPoint->szMxvFile, lpMp2File, g_lpPowerPoint->szMpegFile, llMs)");
}

// The layout background on the canvas and in the encoder frame, and the frame file rewound. A
// first build without captured frames holds this picture rather than whatever the encoder frame
// showed last.
bool startFromLayout() {
    if (!LoadBackground()) {
        RX_FAILED("LoadBackground()");
        return false;
    }
    if (!NormalBmp2EncoderBmp()) {
        RX_FAILED("NormalBmp2EncoderBmp()");
        return false;
    }
    if (!BeginReadBmp()) {
        RX_FAILED("BeginReadBmp()");
        return false;
    }
    return true;
}

// The slide's movie into the automatic-play stream after the build's frames, its sound kept for
// the presentation's sound track. A movie that breaks off leaves the slide's still for the rest
// of its time, so the presentation keeps the length its frame count announced.
bool playMovieInLine(const JobSettings& job, int32_t s, const TSlide& slide, const MovieProbe& movie,
                     BuildFrames& frames, int32_t startFrame, TrackSounds& sounds) {
    const auto wav = workFile(job.workFolder, clipName("p%dm-%03d.wav", g_para().nCurPowerPoint, s));
    workFiles().trackFile(wav);
    const int32_t before = frames.written();
    const MovieFrames out =
        WriteMovieFrames(std::filesystem::path(toUtf8(textOf(slide.szVideoFile))), s_lpEncoder().get(),
                         slide.VideoRect, job.frameMs, wav, [&] { return frames.countWritten(); });
    if (engine().bCancel)
        return false;
    if (!NormalBmp2EncoderBmp()) {
        RX_FAILED("NormalBmp2EncoderBmp()");
        return false;
    }
    if (!out.completed)
        RX_LOG("FAILD to Convert Video, Give up !");
    while (frames.written() - before < movie.frames)
        if (!frames.addEncoderFrame())
            return false;
    if (out.completed && out.sound)
        sounds.add(startFrame, wav);
    return true;
}

// The sound a build starts (the deck's, or the one chosen for it), heard from the build's first
// frame in automatic play. One that cannot be read is left out, said in the log.
bool placeBuildSound(const JobSettings& job, int32_t s, int32_t b, const TBuild& build, int32_t startFrame,
                     TrackSounds& sounds) {
    if (!isSet(build.szAudioFile))
        return true;
    const std::filesystem::path sound(toUtf8(textOf(build.szAudioFile)));
    const auto wav = workFile(job.workFolder, clipName("p%dm-%03d-%02d.wav", g_para().nCurPowerPoint, s, b));
    workFiles().trackFile(wav);
    if (!DecodeSoundToWav(sound, wav)) {
        RX_LOG("The sound of slide %d, build %d is left out: %s", s + 1, b + 1, sound.c_str());
        if (!engine().bCancel)
            tellMediaLeftOut(s, "sound", sound.string(), "it cannot be read as sound");
        return !engine().bCancel;
    }
    sounds.add(startFrame, wav);
    return true;
}

// The presentation's sound track as a 48 kHz WAV in the working folder, with its builds' and
// movies' sounds laid in: over the music when it has music, else over silence.
std::optional<std::filesystem::path> mixTrackWav(const JobSettings& job, const TPowerPoint& ppt,
                                                 const TrackSounds& sounds, int64_t llMs) {
    const int32_t p = g_para().nCurPowerPoint;
    std::optional<std::filesystem::path> music;
    if (isSet(ppt.szAudioFile)) {
        music = workFile(job.workFolder, clipName("p%dm-music.wav", p));
        workFiles().trackFile(*music);
        if (!DecodeSoundToWav(std::filesystem::path(toUtf8(textOf(ppt.szAudioFile))), *music)) {
            RX_FAILED("DecodeSoundToWav(g_lpPowerPoint->szAudioFile, szMusicWav)");
            return std::nullopt;
        }
    }
    const auto wav = workFile(job.workFolder, clipName("p%dm-sound.wav", p));
    workFiles().trackFile(wav);
    if (!sounds.mix(music, llMs, job.frameMs, wav)) {
        RX_FAILED("TrackSounds.mix(szMusicWav, llMs, szSoundWav)");
        return std::nullopt;
    }
    std::error_code ec;
    if (music)
        std::filesystem::remove(*music, ec);
    return wav;
}

// The same in the job's sound format.
std::optional<std::u16string> mixTrackSounds(const JobSettings& job, const TPowerPoint& ppt,
                                             const TrackSounds& sounds, int64_t llMs) {
    const auto wav = mixTrackWav(job, ppt, sounds, llMs);
    if (!wav)
        return std::nullopt;
    const auto mixed = workFile(job.workFolder, clipName("p%dm-sound.", g_para().nCurPowerPoint) +
                                                    AudioExtension(job.audioFormat));
    workFiles().trackFile(mixed);
    const std::u16string from = toUtf16(wav->string()), to = toUtf16(mixed.string());
    if (!ConvertWavFile(from.c_str(), to.c_str(), job.audioFormat)) {
        RX_FAILED("ConvertWavFile(szSoundWav, lpMp2File)");
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::remove(*wav, ec);
    return to;
}

// The video file: the H.264 work stream, the presentation's whole sound track (its music, builds'
// and movies' sounds, or silence) in AAC and a chapter per slide, under its own name only when
// complete.
bool writeVideoFile(const JobSettings& job, TPowerPoint& ppt, const TrackSounds& sounds, int32_t frames,
                    const std::vector<Mp4Chapter>& chapters, const Mp4Captions* captions) {
    const auto wav = mixTrackWav(job, ppt, sounds, int64_t(double(frames) * job.frameMs + 0.5));
    if (!wav)
        return false;
    if (!SetRunMessageEx(100 >> 3, ht_encoding)) {
        RX_FAILED("SetRunMessageEx(100 >> 3, ht_encoding)");
        return false;
    }
    const std::filesystem::path video(toUtf8(textOf(ppt.szMxvFile)));
    const bool written = writeUnderOwnName(
        job, ppt,
        [&](const std::filesystem::path& partial) {
            return WriteMp4File(
                video, *wav, chapters, frames, int32_t(job.frameRate + 0.5), partial,
                [](int32_t position) { return SendSubProgress(position >> 3); }, captions);
        },
        "WriteMp4File(g_lpPowerPoint->szMxvFile, szSoundWav, g_lpPowerPoint->szMpegFile)");
    std::error_code ec;
    std::filesystem::remove(*wav, ec);
    return written;
}

// The captions' file beside the output file, once that is complete.
bool writeSidecar(const JobSettings& job, const TPowerPoint& ppt, const std::vector<captions::Cue>& cues,
                  bool webVtt) {
    const auto file =
        captions::sidecarOf(std::filesystem::path(toUtf8(textOf(ppt.szMpegFile))), webVtt ? ".vtt" : ".srt");
    const double fps = job.frameRate;
    if (!(webVtt ? captions::WriteWebVtt(cues, fps, file) : captions::WriteSubRip(cues, fps, file))) {
        RX_FAILED(webVtt ? "WriteWebVtt(cues, szVttFile)" : "WriteSubRip(cues, szSrtFile)");
        return false;
    }
    RX_LOG("Captions written: %s", file.c_str());
    return true;
}

std::string slideTitle(int32_t s, const TSlide& slide) {
    const std::u16string_view title(slide.szTitle, std::char_traits<char16_t>::length(slide.szTitle));
    return title.empty() ? "Slide " + std::to_string(s + 1) : toUtf8(title);
}

} // namespace

std::u16string partialMpegName(std::u16string_view mpegFile) {
    return std::u16string(mpegFile) + u".part";
}

bool StartToEncodeAutoPlay(const JobSettings& job) {
    if (!startFromLayout())
        return false;
    auto& p = g_para();
    const auto clip =
        workFile(job.workFolder, clipName(job.videoFile() ? "p%dm-video.mp4" : "p%dm.m0v", p.nCurPowerPoint));
    copyText(p.lpPowerPoint->szMxvFile, clip.string());
    return true;
}

bool EnCodeSlideAuto(const JobSettings& job) {
    auto& p = g_para();
    TPowerPoint& ppt = *p.lpPowerPoint;
    const TSlideList& slides = *ppt.lpSlideList;

    // A slide's movie plays in place where the click that starts it comes, after the build before
    // it (else after the slide's first build): its frames are the presentation's too.
    int32_t cTotalFrame = 0;
    std::vector<std::optional<MovieProbe>> movies;
    for (int32_t s = 0; s < slides.nCount; ++s) {
        cTotalFrame += slides.ppItems[s]->nMinFrames;
        movies.push_back(slideMovie(job, s, *slides.ppItems[s]));
        if (movies.back())
            cTotalFrame += movies.back()->frames;
    }

    if (!StartToEncodeAutoPlay(job)) {
        RX_FAILED("StartToEncodeAutoPlay()");
        return false;
    }
    s_lpEncoder() = qvx_BeginWrite(job, ppt.szMxvFile, cTotalFrame);
    if (!s_lpEncoder()) {
        RX_FAILED("s_lpEncoder = qvx_BeginWrite(g_lpPowerPoint->szMxvFile, cTotalFrame)");
        return false;
    }

    int32_t cTotalFrame1 = 0;
    TrackSounds trackSounds;
    std::vector<Mp4Chapter> chapters;
    std::vector<std::vector<captions::Span>> buildSpans(size_t(slides.nCount));
    const bool encoded = forEachBuild(slides, [&](int32_t s, int32_t b, TSlide& slide, TBuild& build) {
        if (b == 0 && job.videoFile()) {
            chapters.push_back({cTotalFrame1, slideTitle(s, slide)});
            qvx_MarkChapter(s_lpEncoder().get());
        }
        const int32_t nTotalFrame = build.nPlay;
        const MovieProbe* movie = b == movieBuild(slide) && movies[size_t(s)] ? &*movies[size_t(s)] : nullptr;
        // The movie's frames count in its build's step.
        if (!SetRunMessageEx((nTotalFrame + (movie ? movie->frames : 0)) >> 3, ht_encoding)) {
            RX_FAILED("SetRunMessageEx(nTotalFrame >> 3, ht_encoding)");
            return false;
        }
        if (build.bStopsSounds)
            trackSounds.stopAt(cTotalFrame1);
        if (!placeBuildSound(job, s, b, build, cTotalFrame1, trackSounds))
            return false;
        BuildFrames frames(nTotalFrame);
        for (int32_t i = 0; i < build.nAnimation; ++i)
            if (!frames.addCaptured())
                return false;
        bool held = frames.holdToTotal();
        if (held && movie)
            held =
                playMovieInLine(job, s, slide, *movie, frames, cTotalFrame1 + frames.written(), trackSounds);
        // What was written, not what was asked: a build with more captured frames than its
        // showing time would otherwise pass the check with a longer video.
        buildSpans[size_t(s)].push_back({cTotalFrame1, frames.written()});
        cTotalFrame1 += frames.written();
        return held;
    });
    if (!encoded)
        return false;

    const bool ended = qvx_EndWrite(std::move(s_lpEncoder()));
    RX_LOG("TotalFrame:%d,%d", cTotalFrame1, cTotalFrame);
    if (cTotalFrame1 != cTotalFrame) {
        RX_FAILED("cTotalFrame1");
        return false;
    }
    if (!ended) {
        RX_FAILED("qvx_EndWrite(s_lpEncoder)");
        return false;
    }

    std::optional<Mp4Captions> captions;
    if (job.captions && !captions::PresentationHasCaptions(job, ppt))
        RX_LOG("Captions: %s has no speaker notes, so it gets no captions.",
               toUtf8(textOf(ppt.szFile)).c_str());
    if (captions::PresentationHasCaptions(job, ppt)) {
        captions.emplace();
        captions->cues = captions::PresentationCues(ppt, buildSpans, job.frameRate);
        captions->language = captions::PresentationLanguage(job, ppt);
        RX_LOG("Captions language: %s", captions->language.c_str());
    }
    if (job.videoFile()) {
        workFiles().trackFile(std::filesystem::path(toUtf8(textOf(ppt.szMxvFile))));
        if (captions)
            captions->language = captions::threeLetterLanguage(captions->language);
        return writeVideoFile(job, ppt, trackSounds, cTotalFrame, chapters,
                              captions ? &*captions : nullptr) &&
               (!captions || writeSidecar(job, ppt, captions->cues, true));
    }

    const int64_t llMs = int64_t(double(cTotalFrame) * job.frameMs + 1000.0);
    RX_LOG("Time:%lldms", static_cast<long long>(llMs));

    std::u16string mp2File;
    if (!trackSounds.empty()) {
        const auto sound = mixTrackSounds(job, ppt, trackSounds, llMs);
        if (!sound)
            return false;
        mp2File = *sound;
    } else if (!isSet(ppt.szAudioFile)) {
        const auto silence = workFile(job.workFolder, clipName("p%dm-slience.", p.nCurPowerPoint) +
                                                          AudioExtension(job.audioFormat));
        if (!CreateSilenceFile(silence, llMs, job.audioFormat)) {
            RX_FAILED("CreateMp2File(lpMp2File, llMs)");
            return false;
        }
        mp2File = toUtf16(silence.string());
    } else {
        mp2File = textOf(ppt.szAudioFile);
    }

    if (job.filesOut())
        return writeMpegFile(job, ppt, mp2File.c_str(), llMs) &&
               (!captions || writeSidecar(job, ppt, captions->cues, false));

    const bool muxed = runClipStage(ppt.szMxvFile, ClipStage::Muxed, [&](const auto& in, const auto& out) {
        const std::u16string video = toUtf16(in.string()), program = toUtf16(out.string());
        return MplexMpeg(video.c_str(), mp2File.c_str(), program.c_str(), llMs) != 0;
    });
    if (!muxed) {
        RX_FAILED("MplexMpeg(MxvFile, lpMp2File, g_lpPowerPoint->szMxvFile, llMs)");
        return false;
    }
    // The title's only sub-pictures: its captions are stream 0.
    if (captions && !AddCaptionStream(job, std::filesystem::path(toUtf8(textOf(ppt.szMxvFile))), 0,
                                      captions->cues, false)) {
        RX_FAILED("AddCaptionStream(g_lpPowerPoint->szMxvFile, 0)");
        return false;
    }
    workFiles().trackFile(std::filesystem::path(toUtf8(textOf(ppt.szMxvFile))));
    return !engine().bCancel;
}

namespace {

// The step buttons of manual play (g_lpBtnPrevStep, g_lpBtnNextStep): built when the parameters
// name their pictures, released at the end of EnCodeSlide.
struct StepButtons {
    std::optional<TButton> previous, next;
};

StepButtons& stepButtons() {
    static StepButtons buttons;
    return buttons;
}

TButton stepButton(PointF at, int32_t action) {
    TButton button{};
    button.rcNormal = {at.X, at.Y, float(DVD_BTN_WIDTH), float(DVD_BTN_HEIGHT)};
    button.rcMask = toFrameSpace(button.rcNormal);
    button.Action = action;
    return button;
}

bool slideHasButtons(const TSlide* slide) {
    return slide && slide->lpButtonList && slide->lpButtonList->nCount > 0;
}

// The layout background again, to wipe step-button artwork that lies outside the slide area.
// The slide area keeps its picture: a build without captured frames shows the slide before it.
bool redrawBackgroundAroundSlide() {
    const auto& p = g_para();
    const auto& e = engine();
    const QRect slideArea(e.slideOffsetX, e.slideOffsetY, p.nWidthSlide, p.nHeightSlide);
    const QImage slide = NormalBmp().Image().copy(slideArea);
    if (!LoadBackground())
        return false;
    QPainter* graphics = NormalBmp().GetGraphics();
    if (!graphics)
        return false;
    const QPainter::CompositionMode mode = graphics->compositionMode();
    graphics->setCompositionMode(QPainter::CompositionMode_Source);
    graphics->drawImage(slideArea.topLeft(), slide);
    graphics->setCompositionMode(mode);
    return true;
}

// The DVD buttons of a build's still in the order of the title's button commands: Next,
// Previous, then the slide's own.
void fillButtonRects(const TSlide& slide, bool bPrevious, bool bNext) {
    auto& rects = g_ButtonRects();
    rects.clear();
    if (slide.lpButtonList)
        rects.appendMasks(*slide.lpButtonList);
    if (bPrevious)
        rects.insertFront(stepButtons().previous->rcMask);
    if (bNext)
        rects.insertFront(stepButtons().next->rcMask);
}

bool muxBuild(const JobSettings& job, const TSlide& slide, int32_t b, TBuild& build, int32_t nTotalFrame) {
    std::u16string audio;
    int64_t limitMs = 0;
    const char* step = "MplexMpeg(MxvFile, g_slience, lpBuild->szMxvFile, 0)";
    if (isSet(build.szAudioTempFile)) {
        audio = textOf(build.szAudioTempFile);
        step = "MplexMpeg(MxvFile, lpBuild->szAudioTempFile, lpBuild->szMxvFile, 0)";
    } else {
        audio = SharedSilenceText();
        if (b == movieBuild(slide) && isSet(slide.szVideoFile)) {
            limitMs = int64_t(double(nTotalFrame) * job.frameMs + 0.5) + 500;
            step = "MplexMpeg(MxvFile, g_slience, lpBuild->szMxvFile, dwLen)";
        }
    }
    const bool muxed = runClipStage(build.szMxvFile, ClipStage::Muxed, [&](const auto& in, const auto& out) {
        const std::u16string video = toUtf16(in.string()), program = toUtf16(out.string());
        return MplexMpeg(video.c_str(), audio.c_str(), program.c_str(), limitMs) != 0;
    });
    if (!muxed)
        RX_FAILED(step);
    return muxed;
}

// A slide's movie in manual play: its video stream and sound, made while its build's step runs.
struct MovieClip {
    std::filesystem::path video; // ".m0v"
    RText wav{};                 // empty when the movie has no sound
    int64_t llVideoLen = 0;      // milliseconds
};

std::optional<MovieClip> movieOverBuild(const JobSettings& job, int32_t s, const TSlide& slide,
                                        BuildFrames& frames) {
    const int32_t p = g_para().nCurPowerPoint;
    MovieClip clip;
    clip.video = workFile(job.workFolder, clipName("p%d-%03d-sub.m0v", p, s));
    for (ClipStage stage : {ClipStage::Video, ClipStage::Muxed, ClipStage::SubPicture})
        workFiles().trackFile(*clipStageName(clip.video, stage));
    const auto wav = workFile(job.workFolder, clipName("p%d-%03d-sub.wav", p, s));
    workFiles().trackFile(wav);
    copyText(clip.wav, wav.string());
    const std::u16string video = toUtf16(clip.video.string());
    const RectF& r = slide.VideoRect;
    const bool converted = Avi2Mpeg(job, slide.szVideoFile, video.c_str(), clip.wav, r.X, r.Y, r.Width,
                                    r.Height, clip.llVideoLen, [&] { return frames.countWritten(); }) != 0;
    // The build's still back in the encoder frame.
    NormalBmp2EncoderBmp();
    if (!converted) {
        RX_FAILED("Avi2Mpeg(lpSlide->szVideoFile, szTempFileM0v, szTempFileWav, lpSlide->VideoRect.X, "
                  "lpSlide->VideoRect.Y, lpSlide->VideoRect.Width, lpSlide->VideoRect.Height, llVideoLen)");
        std::error_code ec;
        std::filesystem::remove(clip.video, ec);
        return std::nullopt;
    }
    return clip;
}

// The movie's clip finished as the build's: its sound (or silence of its length) multiplexed, and
// the build's buttons over it from its start. The slide's szVideoFile then names the clip.
bool finishMovieClip(const JobSettings& job, int32_t s, TSlide& slide, MovieClip& clip) {
    const int32_t p = g_para().nCurPowerPoint;
    const std::string extension = AudioExtension(job.audioFormat);
    std::filesystem::path sound;
    std::error_code ec;
    if (isSet(clip.wav)) {
        sound = workFile(job.workFolder, clipName("p%d-%03d-sub-s.", p, s) + extension);
        workFiles().trackFile(sound);
        const std::u16string to = toUtf16(sound.string());
        const bool converted = ConvertWavFile(clip.wav, to.c_str(), job.audioFormat);
        std::filesystem::remove(std::filesystem::path(toUtf8(textOf(clip.wav))), ec);
        if (!converted) {
            RX_FAILED("ConvertAudio2Mp2(szTempFileWav, szTempFileMp2)");
            return false;
        }
    } else {
        sound = workFile(job.workFolder, clipName("p%d-%03d-sub.", p, s) + extension);
        workFiles().trackFile(sound);
        if (!CreateSilenceFile(sound, clip.llVideoLen, job.audioFormat)) {
            RX_FAILED("CreateMp2File(szTempFileMp2, llVideoLen)");
            return false;
        }
    }
    RText name{};
    copyText(name, clip.video.string());
    const std::u16string audio = toUtf16(sound.string());
    const bool muxed = runClipStage(name, ClipStage::Muxed, [&](const auto& in, const auto& out) {
        const std::u16string video = toUtf16(in.string()), program = toUtf16(out.string());
        return MplexMpeg(video.c_str(), audio.c_str(), program.c_str(), 0) != 0;
    });
    std::filesystem::remove(sound, ec);
    if (!muxed) {
        RX_FAILED("MplexMpeg(szTempFileM0v, szTempFileMp2, szTempFileM1v, 0)");
        return false;
    }
    copyText(slide.szVideoFile, textOf(name));
    if (!SpuMux(job, slide.szVideoFile, 0)) {
        RX_FAILED("SpuMux(lpSlide->szVideoFile, 0)");
        return false;
    }
    return true;
}

} // namespace

bool StartToEncodeManualPlay() {
    const auto& p = g_para();
    auto& steps = stepButtons();
    steps.previous.reset();
    steps.next.reset();
    if (isSet(p.szButtonPrev))
        steps.previous = stepButton(p.PtPrev, BUTTON_STEP_PREVIOUS);
    if (isSet(p.szButtonNext))
        steps.next = stepButton(p.PtNext, BUTTON_STEP_NEXT);
    for (const auto& [button, name] :
         {std::pair{&steps.previous, "previous"}, std::pair{&steps.next, "next"}})
        if (!*button)
            RX_LOG("No picture for the %s step button: the pages go without it.", name);
    // Manual play starts from the layout too, not from the last picture of automatic play.
    return startFromLayout();
}

bool EnCodeSlideManual(const JobSettings& job) {
    auto& p = g_para();
    TPowerPoint& ppt = *p.lpPowerPoint;
    const TSlideList& slides = *ppt.lpSlideList;
    if (!StartToEncodeManualPlay()) {
        RX_FAILED("StartToEncodeManualPlay()");
        return false;
    }
    const StepButtons& steps = stepButtons();
    const bool outsideSlide = engine().navButtonPlacement != 0;
    const auto captionTexts = captions::PresentationHasCaptions(job, ppt)
                                  ? captions::ManualCueTexts(ppt, job.frameRate)
                                  : decltype(captions::ManualCueTexts(ppt, 0)){};

    bool lastPrevious = false, lastNext = false;
    return forEachBuild(slides, [&](int32_t s, int32_t b, TSlide& slide, TBuild& build) {
        const int32_t nFrames = build.nAnimation;
        const int32_t nTotalFrame = std::max(DEF_MIN_FRAME, nFrames + 5);
        // The slide's movie, a clip of its own where the click that starts it comes, after the
        // build before it (else after the slide's first build): its frames count in that build's
        // step.
        const std::optional<MovieProbe> movie =
            b == movieBuild(slide) ? slideMovie(job, s, slide) : std::nullopt;
        if (!SetRunMessageEx((nTotalFrame + (movie ? movie->frames : 0)) >> 3, ht_encoding)) {
            RX_FAILED("SetRunMessageEx(nTotalFrame >> 3, ht_encoding)");
            return false;
        }
        const bool lastBuild = s == slides.nCount - 1 && b == slide.lpBuildList->nCount - 1;
        // A step button without a picture is left out, as the title's button commands leave it out.
        const bool bPrevious = !(s == 0 && b == 0) && steps.previous;
        const bool bNext = (!lastBuild || job.endingPage) && steps.next;
        const bool changed = bPrevious != lastPrevious || bNext != lastNext;
        const bool bRedrawSpu =
            b > 0 ? changed
                  : slideHasButtons(&slide) || s == 0 || slideHasButtons(slides.ppItems[s - 1]) || changed;
        lastPrevious = bPrevious;
        lastNext = bNext;

        if (outsideSlide && bRedrawSpu && !redrawBackgroundAroundSlide()) {
            RX_FAILED("LoadBackground()");
            return false;
        }

        const auto clip = workFile(job.workFolder, clipName("p%d-%03d-%02d.m0v", p.nCurPowerPoint, s, b));
        for (ClipStage stage : {ClipStage::Video, ClipStage::Muxed, ClipStage::SubPicture})
            workFiles().trackFile(*clipStageName(clip, stage));
        copyText(build.szMxvFile, clip.string());
        s_lpEncoder() = qvx_BeginWrite(job, build.szMxvFile, nTotalFrame);
        if (!s_lpEncoder()) {
            RX_FAILED("s_lpEncoder = qvx_BeginWrite(lpBuild->szMxvFile, nTotalFrame)");
            return false;
        }
        BuildFrames frames(nTotalFrame);
        for (int32_t i = 0; i < nFrames; ++i)
            if (!frames.addCaptured())
                return false;
        if (!DrawNavButtons(&slide, steps.previous ? &*steps.previous : nullptr,
                            steps.next ? &*steps.next : nullptr, bPrevious, bNext, bRedrawSpu)) {
            RX_FAILED("DrawNavButtons(lpSlide, bPrevious, bNext, bRedrawSpu)");
            return false;
        }
        if (!NormalBmp2EncoderBmp()) {
            RX_FAILED("NormalBmp2EncoderBmp()");
            return false;
        }
        if (!frames.holdToTotal())
            return false;
        if (!qvx_EndWrite(std::move(s_lpEncoder()))) {
            RX_FAILED("qvx_EndWrite(s_lpEncoder)");
            return false;
        }
        // The movie over the build's last picture, buttons and all, while the build's step runs.
        std::optional<MovieClip> movieClip;
        if (movie && !(movieClip = movieOverBuild(job, s, slide, frames))) {
            if (engine().bCancel)
                return false;
            RX_LOG("FAILD to Convert Video, Give up !");
        }

        if (!muxBuild(job, slide, b, build, nTotalFrame))
            return false;
        fillButtonRects(slide, bPrevious, bNext);
        const bool withButtons = SpuMux(job, build.szMxvFile, nTotalFrame);
        if (!withButtons)
            RX_FAILED("SpuMux(lpBuild->szMxvFile, nTotalFrame)");
        if (withButtons && movieClip) {
            if (finishMovieClip(job, s, slide, *movieClip))
                build.lpVideoSlide = &slide;
            else if (!engine().bCancel)
                RX_LOG("FAILD to Convert Video, Give up !");
        }
        g_ButtonRects().clear();
        // The page's buttons are sub-picture stream 0; its caption, held on its still, stream 1.
        if (withButtons && size_t(s) < captionTexts.size() && !captionTexts[size_t(s)][size_t(b)].empty() &&
            !AddCaptionStream(job, std::filesystem::path(toUtf8(textOf(build.szMxvFile))), 1,
                              captions::spreadOver(captionTexts[size_t(s)][size_t(b)], nTotalFrame), true)) {
            RX_FAILED("AddCaptionStream(lpBuild->szMxvFile, 1)");
            return false;
        }
        return withButtons && !engine().bCancel;
    });
}

int32_t EncodeSlideSteps(const JobSettings& job, const TPowerPoint& ppt) {
    int32_t builds = 0, movies = 0;
    const TSlideList* slides = ppt.lpSlideList;
    for (int32_t s = 0; slides && s < slides->nCount; ++s) {
        const TSlide& slide = *slides->ppItems[s];
        builds += slide.lpBuildList ? slide.lpBuildList->nCount : 0;
        // A slide's movie in manual play is a clip of its own, multiplexed and given its buttons:
        // two steps. In automatic play it is part of its build's step. A movie that cannot be
        // read is left out and sends none.
        if (ppt.bManualPlay && isSet(slide.szVideoFile) &&
            ProbeMovie(std::filesystem::path(toUtf8(textOf(slide.szVideoFile))), job.frameMs).convertible)
            ++movies;
    }
    return (ppt.bAutoPlay ? builds + 1 : 0) + (ppt.bManualPlay ? 3 * builds + 2 * movies : 0);
}

bool EnCodeSlide(const JobSettings& job) {
    TPowerPoint* ppt = g_para().lpPowerPoint;
    if (!ppt || !ppt->lpSlideList)
        throw TextException("ERROR !!");
    if (ppt->bAutoPlay) {
        const bool ok = EnCodeSlideAuto(job);
        closeEncoder();
        if (!ok) {
            RX_FAILED("EnCodeSlideAuto()");
            return false;
        }
    }
    if (ppt->bManualPlay) {
        const bool ok = EnCodeSlideManual(job);
        closeEncoder();
        stepButtons() = {};
        if (!ok) {
            RX_FAILED("EnCodeSlideManual()");
            return false;
        }
    }
    return true;
}

} // namespace rendorix
