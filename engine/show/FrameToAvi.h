// The captured-frame file: while the slide show runs, a timer samples the show's picture at the
// frame rate, compresses it against the previous picture into a ring buffer, and a writer thread
// drains the ring to one file per presentation. Builds are closed in that file as the show moves
// on, and the same file is read back frame by frame for preview, playback and encoding.
//
// File format (an interface with the encoder, little-endian, no file header): a sequence of
// records { uint32 type; uint32 count; uint32 payload[count]; } where type 0 is a full picture
// (count = pixels), 1 changed pixels as (index, value) pairs in ascending index order,
// 2 a repeat of the previous picture (count 0), and 3 a record of type 0 or 1 compressed with
// zstd: payload { uint32 type; uint32 count; uint32 bytes; the zstd frame of that record's
// payload, zero-padded to a word }. A fade changes every pixel of every picture, and slide
// pictures compress tens of times over, so the producer compresses what is worth it.
#pragma once

#include "base/ThreadMessages.h"
#include "rendorix/Records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace rendorix {

struct ZstdFree {
    void operator()(ZSTD_CCtx_s* context) const;
    void operator()(ZSTD_DCtx_s* context) const;
};

enum FrameRecordType : uint32_t { kFrameFull = 0, kFrameChanged = 1, kFrameRepeat = 2, kFrameCompressed = 3 };

struct FrameRecordHeader {
    uint32_t type;
    uint32_t count;
};
static_assert(sizeof(FrameRecordHeader) == 8);

constexpr size_t kFrameRingBytes = size_t(128) << 20;
constexpr uint64_t kMinPhysicalMemory = 209715200;
constexpr const char* kFrameMutexName = "HalvoranMutex";

constexpr size_t maxFrameRecordBytes(size_t pixels) {
    return sizeof(FrameRecordHeader) + 4 * pixels;
}

// The hook's shared picture: `pixels` 32-bit words that the hook keeps current, and the flag it
// raises on every change (the producer reads and clears it).
struct CaptureSource {
    const uint32_t* lpPicture = nullptr;
    std::atomic<uint32_t>* lpChanged = nullptr;
};

// Milliseconds on a monotonic clock.
using MsClock = std::function<int64_t()>;
int64_t steadyMs();

// Something that calls a function periodically. stop() may be called from inside the tick.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual bool start(double periodMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// The frame timer: a thread that sleeps to each deadline on the steady clock. Deadlines missed
// while a tick ran are skipped; the producer catches up from the clock, not from tick counts.
// A tick may stop the timer or start it again (playback moving on to the next build).
class SteadyTimer final : public TickSource {
public:
    ~SteadyTimer() override;
    bool start(double periodMs, std::function<void()> tick) override;
    void stop() override;
    bool running() const override { return m_running.load(); }

private:
    void join();
    bool onTimerThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
    void run();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_restart = false;
    std::chrono::steady_clock::duration m_period{};
    std::function<void()> m_tick;
    std::atomic<bool> m_running{false};
};

using TickSourceFactory = std::function<std::unique_ptr<TickSource>()>;

// The open frame file that a presentation's hFilePlay points at.
class FrameFile {
public:
    // Removes any old file of that name and creates it new, private to this process.
    static std::unique_ptr<FrameFile> create(const std::filesystem::path& path, int& error);
    // Takes an open descriptor (tests use /dev/full for a disk that fills up).
    static std::unique_ptr<FrameFile> adopt(int fd, std::filesystem::path path);
    ~FrameFile();
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;

    // One write call; a short write is a failure.
    bool write(const void* data, size_t bytes, int& error);
    // Exactly `bytes`, or false (error 0 at the end of the file).
    bool read(void* data, size_t bytes, int& error);
    bool seek(int64_t position, int& error);
    int64_t position() const;
    const std::filesystem::path& path() const { return m_path; }

private:
    FrameFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::filesystem::path m_path;
};

// hFilePlay: an opaque handle to a frame file the engine owns.
RHandle registerFrameFile(std::unique_ptr<FrameFile> file);
FrameFile* frameFileOf(RHandle handle); // null for a handle that is not an open frame file
void closeFrameFile(RHandle handle);

// The producer, the ring buffer and the writer of one capture.
class FrameCapture {
public:
    struct Setup {
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        double fDelay = 40.0;
        size_t ringBytes = kFrameRingBytes;
        CaptureSource source;
        MsClock clock = steadyMs;
        TickSourceFactory timer; // a SteadyTimer when empty
        std::chrono::milliseconds writerCadence{100};
        ThreadMessageQueue* captureThread = &captureThreadMessages();
        std::mutex* frameMutex = nullptr; // the engine's frame mutex when null
        std::function<bool()> jobRunning; // the engine's job flag when empty
        // Records whose payload has at least this many bytes are compressed when that makes
        // them smaller.
        size_t compressFrom = 1024;
    };

    // The host's picture of the capture: at most this wide, at most this often.
    static constexpr int32_t kSmallWidth = 320;
    static constexpr int64_t kSmallEveryMs = 500;

    struct Stats {
        int64_t framesDue = 0;            // pictures taken
        int32_t framesKept = 0;           // frames of closed builds
        int64_t typeCount[3] = {0, 0, 0}; // by the record's own type, compressed or not
        int64_t compressedRecords = 0;
        int64_t bytesProduced = 0;
        int64_t bytesWritten = 0;
        int64_t compressMs = 0;
        int64_t writeMs = 0;
        int64_t ticks = 0;         // ticks that took pictures
        int64_t lateTicks = 0;     // of those, ticks that took more than one
        int64_t longestTickUs = 0; // the producer's longest tick
        int64_t capturedMs = 0;    // from the first picture to the end
    };

    // Allocates the ring; throws std::bad_alloc when it cannot.
    FrameCapture(Setup setup, FrameFile& file);
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    void setSource(CaptureSource source) { m_setup.source = source; }
    // Starts the capture timer and the writer thread.
    bool begin();
    // Stops the timer, lets the writer write what is committed, logs the statistics.
    void end();
    // One timer tick: takes as many pictures as real time asks for.
    void tick();

    // With the frame mutex held: closes the current build (trailing repeats dropped) and
    // returns the file position where the next build starts.
    int64_t closeBuild(TBuild& build);
    int64_t nextBuildPosition() const { return m_nextBuildPos; }

    // Everything committed has reached the file and the writer is on the producer's lap.
    bool drained() const;
    bool failed() const { return m_failed.load(); }
    bool writerRunning() const { return m_writerRunning.load(); }
    Stats stats() const;
    size_t ringBytes() const { return m_ringBytes; }

private:
    enum class Take { Ok, Failed };
    Take takePicture();
    size_t writeFull(uint32_t* at, const uint32_t* picture);
    // The record at `at` of `size` bytes, compressed in place when that makes it smaller.
    size_t compress(uint32_t* at, size_t size);
    void fail(const char* logLine);
    void writerLoop();
    bool drain();
    // Scales the last picture into m_small when the host is due one; false when not due.
    bool makeSmallPicture(int64_t now, int32_t& width, int32_t& height);
    bool timerRunning() const { return m_timer && m_timer->running(); }

    Setup m_setup;
    FrameFile& m_file;
    size_t m_pixels;
    size_t m_maxRecord;
    size_t m_ringBytes;
    std::unique_ptr<uint32_t[]> m_ring; // records start on word boundaries
    std::vector<uint32_t> m_previous;
    std::unique_ptr<ZSTD_CCtx_s, ZstdFree> m_zstd;
    std::vector<uint8_t> m_packed;
    std::mutex& m_frameMutex;
    std::unique_ptr<TickSource> m_timer;

    // Producer side, under the frame mutex.
    size_t m_write = 0;
    size_t m_lastChangeWrite = 0;
    size_t m_tailStart = 0; // where the records after the last change begin
    int32_t m_buildFrames = 0;
    int64_t m_buildBytes = 0;
    int32_t m_lastChangeFrames = 0;
    int64_t m_lastChangeBytes = 0;
    int64_t m_nextBuildPos = 0;
    int64_t m_startMs = -1;
    // The small picture the host is shown of the capture, and when it was last made.
    std::vector<uint32_t> m_small;
    int64_t m_smallAtMs = -1;
    bool m_firstOfCapture = true;
    bool m_firstOfBuild = true;

    // Shared with the writer.
    std::atomic<size_t> m_committed{0};
    std::atomic<size_t> m_read{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_writerRunning{false};
    std::atomic<bool> m_stopWriter{false};
    bool m_ended = false;
    std::thread m_writer;
    std::mutex m_writerMutex;
    std::condition_variable m_writerWake;

    mutable std::mutex m_statsMutex;
    Stats m_stats;
};

// Reads records back into a picture.
class FrameReader {
public:
    explicit FrameReader(size_t pixels);
    // One record from the file's current position. False (logged) on a failed read or a record
    // that cannot be right; throws TextException("Uncompress picture faild") for an unknown type.
    bool loadNext(FrameFile& file);
    const std::vector<uint32_t>& picture() const { return m_picture; }
    // The type of the last record read: a repeat left the picture as it was.
    uint32_t lastType() const { return m_lastType; }

private:
    std::vector<uint32_t> m_picture;
    std::vector<uint32_t> m_payload;
    std::vector<uint32_t> m_packed;
    std::unique_ptr<ZSTD_DCtx_s, ZstdFree> m_zstd;
    uint32_t m_lastType = kFrameFull;
};

// What the playback window does for the playback timer. The window is built elsewhere; the
// timer only decides which frame is due and asks it to show. The calls come on the timer's
// thread, which the user-interface thread joins when playback stops: they must post to the
// window, never wait for it.
class PlaybackView {
public:
    virtual ~PlaybackView() = default;
    virtual void repaint(int32_t frame, int32_t lastFrame) = 0; // message 1055
    virtual void slidePlayEnded() = 0; // mode 0: slide shown again, CM_SLIDE_PLAY_END
    virtual void showPlayBar() = 0;    // modes 1, 3, 4 after the last frame
    virtual void showTime(int64_t buildMs, int64_t showMs) = 0; // modes 3 and 4
    virtual void realTimeTick() {}                              // mode 2 is the window's own
};

// Replays the frames of one build (or one whole slide) from a frame file.
class FramePlayer {
public:
    FramePlayer(size_t pixels, double fDelay, PlaybackView& view, TickSourceFactory timer = {},
                MsClock clock = steadyMs, std::mutex* frameMutex = nullptr);
    ~FramePlayer();

    // Positions the file at `start`, loads frame 1 and starts the playback timer.
    bool play(FrameFile& file, int64_t start, int32_t lastFrame, int32_t mode);
    // The next record into the picture, and a repaint request unless one is pending.
    bool loadNextFrame();
    void tick();
    void stop();
    // The show's clock for modes 3 and 4; set when a full-screen session starts.
    void setShowStart(int64_t ms) { m_showStartMs = ms; }
    // The window calls this once it has painted the current picture.
    void repainted() { m_repaintPending = false; }

    int32_t frame() const { return m_frame.load(); }
    int32_t lastFrame() const { return m_lastFrame.load(); }
    bool running() const { return m_timer && m_timer->running(); }
    // Read it with the frame mutex held.
    const std::vector<uint32_t>& picture() const { return m_reader.picture(); }

private:
    FrameReader m_reader;
    double m_fDelay;
    PlaybackView& m_view;
    TickSourceFactory m_timerFactory;
    MsClock m_clock;
    std::mutex& m_frameMutex;
    std::unique_ptr<TickSource> m_timer;
    FrameFile* m_file = nullptr;
    int32_t m_mode = 0;
    std::atomic<int32_t> m_frame{0};
    std::atomic<int32_t> m_lastFrame{0};
    int64_t m_buildStartMs = 0;
    int64_t m_showStartMs = -1;
    std::atomic<bool> m_repaintPending{false};
};

// ---------------------------------------------------------------------------------------------
// The engine's frame-file steps, on the engine's state.

// The frame mutex "HalvoranMutex": producer, build bookkeeping and preview reader.
std::mutex& frameMutex();

bool enoughPhysicalMemory(uint64_t bytes);
bool InitPicCompress();
bool InitDmmTimer();
int32_t timerResolutionMs();
void ExitDmmTimer();
void ExitPicCompress();
void ExitFrameReader();
void CloseFrameFile(TPowerPoint& ppt);
// Closes the frame file of a presentation, deletes it and clears its name.
void closePlayFile(TPowerPoint& ppt);

// Where the capture reads the show's picture; the capture hook sets it once it runs.
void setCaptureSource(CaptureSource source);
// Replaces the timer for captures and playback (tests).
void setFrameTimerFactory(TickSourceFactory factory);
// Shows a hint text in a message box. The engine windows install the real box.
void setHintBox(std::function<void(int32_t hint)> box);
void showHintBox(int32_t hint);

// The current presentation's capture: create its frame file, start, stop.
bool ReadyToAvi();
bool BeginAvi();
void EndAvi();
FrameCapture* currentFrameCapture();
// Build boundary, with the frame mutex held: closes `finished` and gives `next` its position.
void CloseFrameBuild(TBuild& finished, TBuild* next);

// Preview and full-screen playback of the current presentation.
void setPlaybackView(PlaybackView* view);
// Plays a build, or in mode 0 the whole slide from its first build.
bool PlayBuildFrames(const TSlide& slide, const TBuild& build);
bool LoadNextFrame();
FramePlayer* currentFramePlayer();

} // namespace rendorix
