#include "show/FrameToAvi.h"

#include "base/Engine.h"
#include "base/EngineError.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

static_assert(std::endian::native == std::endian::little, "frame files are little-endian and read in place");

namespace rendorix {

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Microseconds, because a single tick or write may take less than a millisecond and would
// otherwise count as nothing.
int64_t steadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Timers run at whole milliseconds; the producer keeps real time from the clock.
double timerPeriod(double fDelay) {
    // Rounding down makes the timer run slightly fast rather than slow: 33.4 gives 33. A tick that
    // comes too early finds no frame due and returns.
    return std::max(1.0, std::floor(fDelay));
}

std::unique_ptr<TickSource> makeTimer(const TickSourceFactory& factory) {
    if (factory)
        return factory();
    return std::make_unique<SteadyTimer>();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SteadyTimer

SteadyTimer::~SteadyTimer() {
    stop();
    join();
}

// A thread cannot join itself, so on the timer's own thread this does nothing; the thread leaves
// its loop after the tick, and a later call from another thread joins it.
void SteadyTimer::join() {
    if (m_thread.joinable() && !onTimerThread())
        m_thread.join();
}

// Starts the timer or gives a running one a new period and function. Called from inside a tick it
// keeps the thread and also takes back a stop() made earlier in that tick; from elsewhere it ends
// the old thread first.
bool SteadyTimer::start(double periodMs, std::function<void()> tick) {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(periodMs));
    if (m_thread.joinable() && onTimerThread()) {
        // From inside a tick: the running thread takes the new period and function.
        std::lock_guard lock(m_mutex);
        m_period = period;
        m_tick = std::move(tick);
        m_stop = false;
        // Tells run() to count the new period from the end of this tick instead of from the old
        // schedule.
        m_restart = true;
        m_running = true;
        return true;
    }
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_period = period;
        m_tick = std::move(tick);
        m_stop = false;
        m_restart = false;
    }
    // Set before the thread exists, so that the first tick already sees a running timer.
    m_running = true;
    try {
        m_thread = std::thread(&SteadyTimer::run, this);
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void SteadyTimer::run() {
    std::unique_lock lock(m_mutex);
    auto next = std::chrono::steady_clock::now() + m_period;
    while (!m_stop) {
        if (m_cv.wait_until(lock, next, [this] { return m_stop; }))
            break;
        auto tick = m_tick; // the tick may replace m_tick while it runs
        // Unlocked during the tick, because the tick may call start() or stop(), which take the
        // same mutex.
        lock.unlock();
        tick();
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (m_restart) {
            m_restart = false;
            next = now + m_period;
            continue;
        }
        // Deadlines stay on the original grid, so the timer does not drift, and periods missed by
        // a long tick are skipped. With a period of 33, a deadline of 100 and a tick that ends at
        // 170, the next one is 199.
        do
            next += m_period;
        while (next <= now);
    }
}

// Called from another thread, this returns when no tick is running any more. From inside a tick it
// just sets the flag, and the loop ends once that tick returns.
void SteadyTimer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_restart = false;
    }
    m_cv.notify_all();
    m_running = false;
    join();
}

// ---------------------------------------------------------------------------------------------
// FrameFile

std::unique_ptr<FrameFile> FrameFile::create(const std::filesystem::path& path, int& error) {
    // The old file goes first; O_EXCL then refuses anything that appears at that name meanwhile,
    // a symbolic link included.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    error = 0;
    return std::unique_ptr<FrameFile>(new FrameFile(fd, path));
}

// Takes over the descriptor: the destructor closes it.
std::unique_ptr<FrameFile> FrameFile::adopt(int fd, std::filesystem::path path) {
    return std::unique_ptr<FrameFile>(new FrameFile(fd, std::move(path)));
}

FrameFile::~FrameFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FrameFile::write(const void* data, size_t bytes, int& error) {
    const ssize_t n = ::write(m_fd, data, bytes);
    if (n < 0) {
        error = errno;
        return false;
    }
    if (size_t(n) != bytes) {
        error = ENOSPC; // a short write on a regular file means the disk is full
        return false;
    }
    error = 0;
    return true;
}

// Reads exactly the requested bytes, going on after short reads and interrupts. The end of the
// file gives false with error 0, which tells it apart from a read error.
bool FrameFile::read(void* data, size_t bytes, int& error) {
    auto* at = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::read(m_fd, at, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = 0;
            return false;
        }
        at += n;
        bytes -= size_t(n);
    }
    error = 0;
    return true;
}

bool FrameFile::seek(int64_t position, int& error) {
    if (position < 0 || ::lseek(m_fd, off_t(position), SEEK_SET) < 0) {
        error = position < 0 ? EINVAL : errno;
        return false;
    }
    error = 0;
    return true;
}

int64_t FrameFile::position() const {
    return int64_t(::lseek(m_fd, 0, SEEK_CUR));
}

namespace {

// Owns the open frame files. A handle is the address of its FrameFile, and lookups compare
// addresses without following them, so a handle that is no longer listed gives null instead of a
// bad access.
struct FrameFileRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<FrameFile>> files;
};

FrameFileRegistry& registry() {
    static FrameFileRegistry r;
    return r;
}

} // namespace

RHandle registerFrameFile(std::unique_ptr<FrameFile> file) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.files.push_back(std::move(file));
    return r.files.back().get();
}

// The pointer is valid until closeFrameFile is called for the handle; nothing here keeps the file
// open for the caller.
FrameFile* frameFileOf(RHandle handle) {
    if (!handle)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& f : r.files)
        if (f.get() == handle)
            return f.get();
    return nullptr;
}

void closeFrameFile(RHandle handle) {
    if (!handle)
        return;
    // Declared before the lock so that it is destroyed after it: the file is closed when the
    // registry is free again.
    std::unique_ptr<FrameFile> closing;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.files.begin(), r.files.end(), [&](const auto& f) { return f.get() == handle; });
    if (it == r.files.end())
        return;
    closing = std::move(*it);
    r.files.erase(it);
}

// ---------------------------------------------------------------------------------------------
// FrameCapture: producer

FrameCapture::FrameCapture(Setup setup, FrameFile& file)
    : m_setup(std::move(setup)), m_file(file), m_pixels(size_t(m_setup.nWidth) * size_t(m_setup.nHeight)),
      m_maxRecord(maxFrameRecordBytes(m_pixels)), m_ringBytes(m_setup.ringBytes & ~size_t(3)),
      m_frameMutex(m_setup.frameMutex ? *m_setup.frameMutex : frameMutex()) {
    // The pixel limit keeps a full picture of 4 bytes per pixel below 4 GiB.
    if (m_setup.nWidth <= 0 || m_setup.nHeight <= 0 || m_pixels >= (size_t(1) << 30) || m_setup.fDelay < 1.0)
        throw TextException("ERROR !!");
    // Two records at least, or the producer could never wrap past the writer.
    if (m_ringBytes < 2 * m_maxRecord)
        throw TextException("ERROR !!");
    // Left uninitialised: the writer reads no further than the committed limit, and that covers
    // finished records only.
    m_ring = std::make_unique_for_overwrite<uint32_t[]>(m_ringBytes / 4);
    m_previous.assign(m_pixels, 0u);
    m_zstd.reset(ZSTD_createCCtx());
    if (!m_zstd)
        throw std::bad_alloc();
    // Large enough for the worst result of compressing the largest record.
    m_packed.resize(ZSTD_compressBound(m_maxRecord));
    if (!m_setup.jobRunning)
        m_setup.jobRunning = [] { return engine().jobRunning.load(); };
}

// The timer goes first, because a tick still running uses the ring and may commit more bytes; then
// the writer is woken and joined.
FrameCapture::~FrameCapture() {
    if (m_timer)
        m_timer->stop();
    {
        std::lock_guard lock(m_writerMutex);
        m_stopWriter = true;
    }
    m_writerWake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

FrameCapture::Stats FrameCapture::stats() const {
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

// Starts the timer and then the writer. The order matters: writerLoop runs while the timer runs,
// and a writer started first could leave its loop at once.
bool FrameCapture::begin() {
    if (!m_setup.source.lpPicture) {
        RX_LOG("No capture picture to take frames from.");
        return false;
    }
    if (m_timer && m_timer->running()) {
        RX_LOG("Timer kill !!! %.*s, %d", int(unitName(__FILE__).size()), unitName(__FILE__).data(),
               __LINE__);
        m_timer->stop();
    }
    if (m_writer.joinable())
        return false; // one capture per object
    m_timer = makeTimer(m_setup.timer);
    if (!m_timer->start(timerPeriod(m_setup.fDelay), [this] { tick(); })) {
        RX_FAILED(
            "wTimerID = timeSetEvent((DWORD)g_para.fDelay, wTimerRes, OnMmTimerCallback, 0, TIME_PERIODIC)");
        return false;
    }
    // Set before the thread starts, because writerLoop clears it at its end and a later store here
    // could overwrite that.
    m_writerRunning = true;
    try {
        m_writer = std::thread(&FrameCapture::writerLoop, this);
    } catch (const std::system_error& e) {
        m_writerRunning = false;
        m_timer->stop();
        RX_LOG("Faild to create thread (%d) ThreadProcAviWrite.", e.code().value());
        return false;
    }
    return true;
}

// Ends the capture after an error and tells the capture thread. The flag is set first so that
// further ticks return; on the timer's own thread stop() does not wait.
void FrameCapture::fail(const char* logLine) {
    m_failed = true;
    if (m_timer)
        m_timer->stop();
    RX_LOG("%s", logLine);
    if (m_setup.captureThread)
        m_setup.captureThread->post(TM_CAPTURE_FAILED);
}

void FrameCapture::tick() {
    try {
        if (m_failed)
            return;
        const int64_t now = m_setup.clock();
        // Frame k of the capture is due k periods after the first picture, so a late tick takes
        // the missed frames at once and the count keeps real time.
        int64_t due = 1;
        if (m_startMs >= 0)
            due = int64_t(double(uint64_t(now - m_startMs)) / m_setup.fDelay) + 1;
        int64_t taken;
        {
            std::lock_guard lock(m_statsMutex);
            taken = m_stats.framesDue;
        }
        if (due <= taken)
            return;

        std::unique_lock lock(m_frameMutex, std::defer_lock);
        try {
            lock.lock();
        } catch (const std::system_error& e) {
            m_failed = true;
            if (m_timer)
                m_timer->stop();
            RX_LOG("Faild to wait Mutex in DoCompress[%d] !!!", e.code().value());
            if (m_setup.captureThread)
                m_setup.captureThread->post(TM_CAPTURE_FAILED);
            return;
        }
        const int64_t t0 = steadyUs();
        if (m_startMs < 0)
            m_startMs = now;
        for (int64_t i = taken; i < due; ++i) {
            if (takePicture() == Take::Failed) {
                fail("EndMmTimer !!!");
                break;
            }
        }
        int32_t smallWidth = 0, smallHeight = 0;
        const bool small = !m_failed && makeSmallPicture(now, smallWidth, smallHeight);
        lock.unlock();
        if (small)
            hostEvents().capturePicture(m_small.data(), smallWidth, smallHeight);
        const int64_t spentUs = steadyUs() - t0;
        std::lock_guard statsLock(m_statsMutex);
        m_stats.compressMs += (spentUs + 500) / 1000;
        ++m_stats.ticks;
        if (due - taken > 1)
            ++m_stats.lateTicks;
        m_stats.longestTickUs = std::max(m_stats.longestTickUs, spentUs);
    } catch (...) {
        logCaughtException(std::current_exception());
        fail("EndMmTimer !!!");
    }
}

bool FrameCapture::makeSmallPicture(int64_t now, int32_t& width, int32_t& height) {
    if (m_smallAtMs >= 0 && now - m_smallAtMs < kSmallEveryMs)
        return false;
    m_smallAtMs = now;
    // Nearest pixels: a few tens of microseconds, well inside the tick.
    width = std::min(m_setup.nWidth, kSmallWidth);
    height = std::max<int32_t>(1, int32_t(int64_t(m_setup.nHeight) * width / m_setup.nWidth));
    m_small.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row =
            m_previous.data() + size_t(int64_t(y) * m_setup.nHeight / height) * size_t(m_setup.nWidth);
        uint32_t* out = m_small.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
            out[x] = row[int64_t(x) * m_setup.nWidth / width];
    }
    return true;
}

// Writes a header of type and pixel count and then the pixels. This is the largest possible
// record, so its size is m_maxRecord.
size_t FrameCapture::writeFull(uint32_t* at, const uint32_t* picture) {
    at[0] = kFrameFull;
    at[1] = uint32_t(m_pixels);
    std::memcpy(at + 2, picture, m_pixels * 4);
    // From the copy, not the live picture, so the previous picture is exactly what was stored.
    std::memcpy(m_previous.data(), at + 2, m_pixels * 4);
    return m_maxRecord;
}

// Rewrites the record at `at` in compressed form and returns its new size, or leaves it untouched
// when it is small, zstd fails or nothing is gained. The new payload is the old type, the old
// count, the compressed byte count and then the data padded to whole words.
size_t FrameCapture::compress(uint32_t* at, size_t size) {
    const size_t payload = size - sizeof(FrameRecordHeader);
    if (payload < m_setup.compressFrom)
        return size;
    // The fastest level: it keeps the producer well inside its share of the frame period and
    // still takes slide pictures down tens of times.
    const size_t bytes =
        ZSTD_compressCCtx(m_zstd.get(), m_packed.data(), m_packed.size(), at + 2, payload, 1);
    if (ZSTD_isError(bytes))
        return size;
    // Three words of prefix plus the data rounded up to words: 1001 bytes take 251 words, so the
    // count is 254 and the record 8 + 1016 = 1024 bytes.
    const size_t words = 3 + (bytes + 3) / 4;
    if (4 * words >= payload)
        return size;
    // Saved first, because the new header and prefix overwrite them.
    const uint32_t type = at[0], count = at[1];
    at[0] = kFrameCompressed;
    at[1] = uint32_t(words);
    at[2] = type;
    at[3] = count;
    at[4] = uint32_t(bytes);
    at[4 + (bytes + 3) / 4] = 0; // the padding of the last word
    std::memcpy(at + 5, m_packed.data(), bytes);
    return sizeof(FrameRecordHeader) + 4 * words;
}

// Appends one picture to the ring at m_write. The writer may take bytes up to m_committed and has
// taken them up to m_read. Pictures since the last change start at m_tailStart and stay
// uncommitted, because closeBuild may still drop them. The caller holds the frame mutex.
FrameCapture::Take FrameCapture::takePicture() {
    auto slower = [this] {
        Stats s = stats();
        RX_LOG("Writer is slower !!!\ntotal: compress[%lld], writed[%lld], requirement[%lld].",
               (long long)s.bytesProduced, (long long)s.bytesWritten, (long long)m_maxRecord);
        return Take::Failed;
    };

    const size_t committed = m_committed.load(std::memory_order_acquire);
    // A record must lie in one piece, so the producer wraps as soon as the largest possible one no
    // longer fits, even if this picture would need 8 bytes.
    if (m_ringBytes - m_write < m_maxRecord) {
        // The writer still owes the previous lap: wrapping again would overwrite this lap's data.
        if (committed > m_lastChangeWrite)
            return slower();
        // Pictures after the last change are not committed yet and may still be kept: they move
        // to the ring's start with the producer, so the next lap continues them.
        const size_t tail = m_write - m_tailStart;
        if (tail > 0) {
            if (m_tailStart == 0) {
                RX_LOG("Frame ring full of pictures without a change.");
                return Take::Failed;
            }
            // The moved tail and the record after it will cover the start of the ring, so the
            // writer must have taken whatever is committed there.
            const size_t read = m_read.load(std::memory_order_acquire);
            if (read < committed && read < tail + m_maxRecord)
                return slower();
            std::memmove(m_ring.get(), m_ring.get() + m_tailStart / 4, tail);
        }
        m_write = tail;
        m_tailStart = 0;
    }
    {
        const size_t read = m_read.load(std::memory_order_acquire);
        // Only bytes the writer has not taken yet are at risk; a writer standing at the limit has
        // taken everything, wherever that limit lies.
        if (m_write < committed && read < committed && read >= m_write && read < m_write + m_maxRecord)
            return slower();
    }

    // Cleared before the pixels are read: a change that arrives meanwhile sets the flag again and
    // is seen by the next picture. Without a flag the picture is always compared.
    const bool changed = m_setup.source.lpChanged ? m_setup.source.lpChanged->exchange(0) != 0 : true;
    const uint32_t* picture = m_setup.source.lpPicture;
    uint32_t* at = m_ring.get() + m_write / 4;
    size_t size;
    uint32_t type;
    // A full record stands on its own, whereas the other kinds build on the picture the reader
    // already holds.
    if (m_firstOfCapture || (m_firstOfBuild && !m_setup.jobRunning())) {
        size = writeFull(at, picture);
        type = kFrameFull;
    } else if (!changed) {
        // A repeat is a bare header of 8 bytes.
        at[0] = kFrameRepeat;
        at[1] = 0;
        size = sizeof(FrameRecordHeader);
        type = kFrameRepeat;
    } else {
        // Pairs for every pixel that differs; once they would take as many words as the picture,
        // the full picture is smaller.
        uint32_t* out = at + 2;
        size_t words = 0;
        bool full = false;
        uint32_t* prev = m_previous.data();
        constexpr size_t kBlock = 16;
        for (size_t i = 0; i < m_pixels && !full; i += kBlock) {
            const size_t end = std::min(m_pixels, i + kBlock);
            // One test per block passes over unchanged areas quickly; pixels are looked at singly
            // just in blocks with a difference.
            uint32_t differ = 0;
            for (size_t j = i; j < end; ++j)
                differ |= picture[j] ^ prev[j];
            if (!differ)
                continue;
            for (size_t j = i; j < end; ++j) {
                const uint32_t v = picture[j];
                if (v == prev[j])
                    continue;
                // A pair is an index and a value, two words. In a picture of 100 pixels, 49
                // changes are stored as pairs and the 50th turns the record into a full picture,
                // so a record never exceeds m_maxRecord.
                if (words + 2 >= m_pixels) {
                    full = true;
                    break;
                }
                // The value stored and the value remembered are the same read, even if the live
                // picture changes in between.
                out[words++] = uint32_t(j);
                out[words++] = v;
                prev[j] = v;
            }
        }
        if (full) {
            // m_previous may be partly updated by now; writeFull replaces it completely.
            size = writeFull(at, picture);
            type = kFrameFull;
        } else {
            at[0] = kFrameChanged;
            at[1] = uint32_t(words);
            size = sizeof(FrameRecordHeader) + 4 * words;
            type = kFrameChanged;
        }
    }
    const size_t raw = size;
    if (type != kFrameRepeat)
        size = compress(at, size);
    m_firstOfCapture = false;
    m_firstOfBuild = false;

    m_write += size;
    ++m_buildFrames;
    m_buildBytes += int64_t(size);
    // A change makes it certain that the pictures before it are kept, so they are committed with
    // it. Of ten pictures with the last change in the seventh, seven are committed and three stay
    // open.
    if (changed) {
        m_lastChangeFrames = m_buildFrames;
        m_lastChangeBytes = m_buildBytes;
        m_lastChangeWrite = m_write;
        m_tailStart = m_write;
        // Only upwards: after a wrap the limit stays at the end of the old lap until the writer
        // has taken it and starts the new lap.
        if (m_write > committed)
            m_committed.store(m_write, std::memory_order_release);
    }
    std::lock_guard lock(m_statsMutex);
    ++m_stats.framesDue;
    // Counted by the type before compression.
    ++m_stats.typeCount[type];
    if (size != raw)
        ++m_stats.compressedRecords;
    m_stats.bytesProduced += int64_t(size);
    return Take::Ok;
}

// Ends a build at its last change and returns the file position where the next one starts. A build
// of ten pictures that last changed in the seventh gets nAnimation 7. This takes no lock although
// tick() changes the same counters under the frame mutex, so the caller has to keep ticks out
// meanwhile.
int64_t FrameCapture::closeBuild(TBuild& build) {
    build.nAnimation = m_lastChangeFrames;
    {
        std::lock_guard lock(m_statsMutex);
        m_stats.framesKept += m_lastChangeFrames;
    }
    m_nextBuildPos += m_lastChangeBytes;
    // The next build overwrites the dropped pictures. If the producer wrapped without a change
    // since, this goes back to the old lap, where the committed bytes end.
    m_write = m_lastChangeWrite;
    m_tailStart = m_lastChangeWrite;
    m_buildFrames = 0;
    m_buildBytes = 0;
    m_lastChangeFrames = 0;
    m_lastChangeBytes = 0;
    m_firstOfBuild = true;
    return m_nextBuildPos;
}

// ---------------------------------------------------------------------------------------------
// FrameCapture: writer

bool FrameCapture::drained() const {
    // A limit above the last change means that the producer has started a new lap the writer still
    // owes, even when the old lap is fully written.
    std::lock_guard lock(m_frameMutex);
    const size_t committed = m_committed.load();
    return m_read.load() == committed && committed <= m_lastChangeWrite;
}

// Writes the bytes between m_read and the limit, then moves on to the new lap if the producer has
// wrapped. The file is written without the frame mutex, so a slow disk does not hold up the ticks.
bool FrameCapture::drain() {
    const size_t limit = m_committed.load(std::memory_order_acquire);
    const size_t read = m_read.load(std::memory_order_relaxed);
    if (read < limit) {
        const int64_t t0 = steadyUs();
        int error = 0;
        const bool ok =
            m_file.write(reinterpret_cast<const uint8_t*>(m_ring.get()) + read, limit - read, error);
        const int64_t spent = steadyUs() - t0;
        if (!ok) {
            m_failed = true;
            // Runs on the writer's thread, and so does a box set with setHintBox.
            showHintBox(ht_support_mail);
            RX_LOG("Faild to write avifile. %d !!!", error);
            if (m_setup.captureThread)
                m_setup.captureThread->post(TM_CAPTURE_FAILED);
            return false;
        }
        m_read.store(limit, std::memory_order_release);
        std::lock_guard lock(m_statsMutex);
        m_stats.bytesWritten += int64_t(limit - read);
        m_stats.writeMs += (spent + 500) / 1000;
    }
    // The limit and the producer's last change move together under the frame mutex, so the
    // new lap's limit is never older than the producer's last commit.
    std::lock_guard lock(m_frameMutex);
    const size_t committed = m_committed.load(std::memory_order_relaxed);
    // The old lap is written out and the producer has committed work at the ring's start. With the
    // limit at 9000 and the last change at 1200, m_read becomes 0 and the limit 1200, and the next
    // call writes those 1200 bytes.
    if (m_read.load() == committed && committed > m_lastChangeWrite) {
        RX_LOG("\nWriter:Renew...");
        m_read.store(0, std::memory_order_release);
        m_committed.store(m_lastChangeWrite, std::memory_order_release);
    }
    return true;
}

void FrameCapture::writerLoop() {
    RX_LOG("ThreadProcAviWrite...");
    try {
        bool ok = true;
        while (timerRunning()) {
            // A cancelled capture leaves the loop without writing the rest.
            if (engine().bCancel.load()) {
                ok = false;
                break;
            }
            {
                std::unique_lock lock(m_writerMutex);
                if (m_writerWake.wait_for(lock, m_setup.writerCadence,
                                          [this] { return m_stopWriter.load(); }))
                    break;
            }
            if (!drain()) {
                ok = false;
                break;
            }
        }
        // What was committed before the timer stopped belongs to closed builds: write it all,
        // or the file would end short of the positions the builds were given.
        while (ok && !m_failed && !engine().bCancel.load()) {
            // One pass may not be enough: the first can finish the old lap and the second write
            // the new one. The loop ends when a pass changes neither offset.
            const size_t before = m_read.load();
            const size_t limitBefore = m_committed.load();
            if (!drain())
                break;
            if (m_read.load() == before && m_committed.load() == limitBefore)
                break;
        }
    } catch (...) {
        logCaughtException(std::current_exception());
        m_failed = true;
        if (m_setup.captureThread)
            m_setup.captureThread->post(TM_CAPTURE_FAILED);
    }
    const Stats s = stats();
    // The maximum with 1 avoids a division by zero when no build was closed.
    RX_LOG("Exit writer. Total Frame = %d, Total Write=%lld, Byte per Frame=%d, tk = %d", s.framesKept,
           (long long)s.bytesWritten, int(s.bytesWritten / std::max(1, s.framesKept)), int(s.writeMs));
    m_writerRunning = false;
}

// Stops producer and writer in that order, so that the committed limit is final when the writer
// empties the ring. A second call does nothing.
void FrameCapture::end() {
    if (m_ended)
        return;
    m_ended = true;
    if (m_timer) {
        RX_LOG("AVI Timer kill ...");
        m_timer->stop();
    }
    {
        std::lock_guard lock(m_writerMutex);
        m_stopWriter = true;
    }
    m_writerWake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // Freed here because both threads that use the ring are done; the statistics stay readable.
    m_ring.reset();
    const int64_t total = m_startMs >= 0 ? m_setup.clock() - m_startMs : 0;
    {
        std::lock_guard lock(m_statsMutex);
        m_stats.capturedMs = total;
    }
    const Stats s = stats();
    RX_LOG("End avi:c0=%lld, c1=%lld, c2=%lld.", (long long)s.typeCount[0], (long long)s.typeCount[1],
           (long long)s.typeCount[2]);
    RX_LOG("TK: use=%d, total=%d, percent=%d%%", int(s.compressMs), int(total),
           int(s.compressMs * 100 / std::max<int64_t>(1, total)));
}

// ---------------------------------------------------------------------------------------------
// Reading

void ZstdFree::operator()(ZSTD_CCtx_s* context) const {
    ZSTD_freeCCtx(context);
}
void ZstdFree::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

// The picture starts as zeros, and later records change it in place.
FrameReader::FrameReader(size_t pixels) : m_picture(pixels, 0u), m_zstd(ZSTD_createDCtx()) {
    if (!m_zstd)
        throw std::bad_alloc();
}

// Reads the record at the file position and applies it to the picture. Short or damaged data gives
// false, but an unknown type throws a TextException, so callers need to handle both.
bool FrameReader::loadNext(FrameFile& file) {
    const int64_t at = file.position();
    FrameRecordHeader header;
    int error = 0;
    if (!file.read(&header, sizeof header, error)) {
        RX_LOG("Faild to read frame header :%d, Current:%lld. ", error, (long long)at);
        return false;
    }
    if (header.type > kFrameCompressed)
        throw TextException("Uncompress picture faild");
    // The count decides how much is read and where pairs write: check it before trusting it.
    const size_t pixels = m_picture.size();
    // A full record holds one word per pixel, a changed one at most a pair per pixel, a repeat
    // nothing. A compressed one holds its three prefix words and no more data than zstd could make
    // of two words per pixel.
    const auto sane = [pixels](uint32_t type, size_t count) {
        return type == kFrameFull      ? count == pixels
               : type == kFrameChanged ? count % 2 == 0 && count <= 2 * pixels
               : type == kFrameRepeat  ? count == 0
                                       : count > 3 && count <= 3 + (ZSTD_compressBound(8 * pixels) + 3) / 4;
    };
    const auto bad = [&] {
        RX_LOG("Faild to read frame data :%d. Bad record at %lld: type %u, count %u.", EINVAL, (long long)at,
               header.type, header.count);
        return false;
    };
    if (!sane(header.type, header.count))
        return bad();
    std::vector<uint32_t>& stored = header.type == kFrameCompressed ? m_packed : m_payload;
    if (header.count) {
        stored.resize(header.count);
        if (!file.read(stored.data(), size_t(header.count) * 4, error)) {
            RX_LOG("Faild to read frame data :%d. ", error);
            return false;
        }
    }
    if (header.type == kFrameCompressed) {
        const uint32_t type = m_packed[0], count = m_packed[1], bytes = m_packed[2];
        // The inner record must be full or changed and pass the same test, and its data must lie
        // inside the words read: a count of 254 allows up to 4 * 251 = 1004 bytes.
        if ((type != kFrameFull && type != kFrameChanged) || !sane(type, count) ||
            bytes > 4 * (header.count - 3))
            return bad();
        m_payload.resize(count);
        const size_t out = ZSTD_decompressDCtx(m_zstd.get(), m_payload.data(), size_t(count) * 4,
                                               m_packed.data() + 3, bytes);
        if (ZSTD_isError(out) || out != size_t(count) * 4) {
            RX_LOG("Faild to read frame data :%d. Damaged compressed record at %lld.", EINVAL, (long long)at);
            return false;
        }
        // From here on the record is treated as if it had been stored uncompressed, and m_lastType
        // reports the inner type.
        header = {type, count};
    }
    const size_t count = header.count;
    m_lastType = header.type;
    if (header.type == kFrameFull) {
        std::memcpy(m_picture.data(), m_payload.data(), pixels * 4);
    } else if (header.type == kFrameChanged) {
        // The indices are all checked before the first pixel is set, so a bad pair leaves the
        // picture as it was.
        for (size_t i = 0; i < count; i += 2) {
            if (m_payload[i] >= pixels) {
                RX_LOG("Faild to read frame data :%d. Pixel %u outside the picture at %lld.", EINVAL,
                       m_payload[i], (long long)at);
                return false;
            }
        }
        for (size_t i = 0; i < count; i += 2)
            m_picture[m_payload[i]] = m_payload[i + 1];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Playback

FramePlayer::FramePlayer(size_t pixels, double fDelay, PlaybackView& view, TickSourceFactory timer,
                         MsClock clock, std::mutex* mutex)
    : m_reader(pixels), m_fDelay(std::max(1.0, fDelay)), m_view(view), m_timerFactory(std::move(timer)),
      m_clock(std::move(clock)), m_frameMutex(mutex ? *mutex : frameMutex()) {}

FramePlayer::~FramePlayer() {
    stop();
}

void FramePlayer::stop() {
    if (m_timer)
        m_timer->stop();
}

bool FramePlayer::loadNextFrame() {
    {
        std::lock_guard lock(m_frameMutex);
        if (!m_file || !m_reader.loadNext(*m_file))
            return false;
    }
    // While a repaint is pending no second one is requested. The call comes after the lock is
    // released, so the view may take the frame mutex to read the picture.
    if (!m_repaintPending.exchange(true))
        m_view.repaint(m_frame, m_lastFrame);
    return true;
}

// Shows the first picture of a build at once and leaves the others to the timer. It may be called
// from a tick that moves on to the next build, as SteadyTimer::start accepts that.
bool FramePlayer::play(FrameFile& file, int64_t start, int32_t lastFrame, int32_t mode) {
    if (m_timer && m_timer->running()) {
        RX_LOG("!!!!!!!!!!!!!!!!!! Timer is Runing !!!!!!!!!!!!!!!!!!");
        m_timer->stop();
    }
    int error = 0;
    if (!file.seek(start, error)) {
        RX_FAILED("SetFilePointerEx(g_lpPowerPoint->hFilePlay, lpBuild->liStartPosition, NULL, FILE_BEGIN)");
        return false;
    }
    // Kept without ownership: the file must stay open while this player uses it, which
    // CloseFrameFile ensures by dropping the player first.
    m_file = &file;
    m_mode = mode;
    m_lastFrame = lastFrame;
    m_frame = 1;
    m_repaintPending = false;
    try {
        if (!loadNextFrame()) {
            RX_FAILED("LoadNextFrame()");
            return false;
        }
    } catch (const TextException&) {
        logCaughtException(std::current_exception());
        RX_FAILED("LoadNextFrame()");
        return false;
    }
    m_buildStartMs = m_clock();
    // Set by the first build and kept over the later ones, so it measures the whole show.
    if (m_showStartMs < 0)
        m_showStartMs = m_buildStartMs;
    // The same timer again: a tick that moves on to the next build runs on that timer's thread.
    if (!m_timer)
        m_timer = makeTimer(m_timerFactory);
    if (!m_timer->start(timerPeriod(m_fDelay), [this] { tick(); })) {
        RX_LOG("FAILD to timeSetEvent !!!");
        return false;
    }
    return true;
}

void FramePlayer::tick() {
    try {
        switch (m_mode) {
        case RENDORIX_PLAY_PREVIEW:
        case RENDORIX_PLAY_MANUAL:
            // Preview and manual play load one picture per tick and do not catch up, so slow
            // loading stretches the build instead of skipping pictures.
            ++m_frame;
            if (m_frame <= m_lastFrame) {
                if (!loadNextFrame())
                    stop();
                return;
            }
            // Stopped before the view is told, because the view may start the next build from this
            // call; a stop afterwards would end that one too.
            stop();
            if (m_mode == RENDORIX_PLAY_PREVIEW)
                m_view.slidePlayEnded();
            else
                m_view.showPlayBar();
            return;
        case RENDORIX_PLAY_REHEARSE:
        case RENDORIX_PLAY_NARRATE: {
            const int64_t now = m_clock();
            // Rehearsal and narration follow the clock: with a period of 40 ms, 1000 ms into the
            // build 25 pictures are due, and the loop loads whatever is missing.
            const int64_t due = int64_t(double(std::max<int64_t>(0, now - m_buildStartMs)) / m_fDelay);
            while (m_frame < due) {
                ++m_frame;
                if (m_frame <= m_lastFrame) {
                    if (!loadNextFrame()) {
                        stop();
                        return;
                    }
                } else {
                    // True once per build, on the first step past the last picture. The timer runs
                    // on, because the time display has to continue.
                    if (m_frame == m_lastFrame + 1)
                        m_view.showPlayBar();
                    m_frame = int32_t(std::min<int64_t>(due, INT32_MAX)); // nothing left to load
                }
            }
            m_view.showTime(now - m_buildStartMs, now - m_showStartMs);
            return;
        }
        default:
            m_view.realTimeTick();
            return;
        }
    } catch (...) {
        logCaughtException(std::current_exception());
        stop();
    }
}

// ---------------------------------------------------------------------------------------------
// The engine's frame-file steps

namespace {

// The single capture and player with what they are made from. The settings mutex guards source,
// timerFactory and hintBox; frameMutex is the default for both FrameCapture and FramePlayer.
// captureFile and playerFile record which handle each works on.
struct FrameEngine {
    std::mutex frameMutex; // "HalvoranMutex"
    std::mutex settings;
    CaptureSource source;
    TickSourceFactory timerFactory;
    std::function<void(int32_t)> hintBox;
    PlaybackView* view = nullptr;
    int32_t timerResolution = 0;
    std::unique_ptr<FrameCapture> capture;
    RHandle captureFile = nullptr;
    std::unique_ptr<FramePlayer> player;
    RHandle playerFile = nullptr;
};

FrameEngine& frames() {
    static FrameEngine f;
    return f;
}

void endCapture() {
    auto& f = frames();
    if (!f.capture)
        return;
    // Ended before it is destroyed, so that the writer can finish what is committed.
    f.capture->end();
    f.capture.reset();
    f.captureFile = nullptr;
}

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // sysconf reports an unknown value as -1, which gives 0 here.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

} // namespace

std::mutex& frameMutex() {
    return frames().frameMutex;
}

bool enoughPhysicalMemory(uint64_t bytes) {
    return bytes >= kMinPhysicalMemory;
}

bool InitPicCompress() {
    if (!enoughPhysicalMemory(physicalMemory())) {
        showHintBox(ht_too_little_memory);
        return false;
    }
    // The mutex is process-local and exists with the engine; nothing can fail to create it.
    RX_LOG("InitPicCompress OK .");
    return true;
}

bool InitDmmTimer() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) {
        RX_LOG("Faild to InitDmmTimer. %d", errno);
        return false;
    }
    const int64_t ns = int64_t(res.tv_sec) * 1000000000 + res.tv_nsec;
    // Nanoseconds rounded up to milliseconds and kept between 1 and 8: a resolution of 1 ns gives
    // 1, one of 10 ms gives 8.
    frames().timerResolution = int32_t(std::clamp<int64_t>((ns + 999999) / 1000000, 1, 8));
    return true;
}

int32_t timerResolutionMs() {
    return frames().timerResolution;
}

void ExitDmmTimer() {
    frames().timerResolution = 0;
}

void ExitPicCompress() {
    endCapture();
}

void ExitFrameReader() {
    auto& f = frames();
    f.player.reset();
    f.playerFile = nullptr;
}

// Capture and player refer to the file without owning it, so whichever uses this handle is shut
// down before the file is closed.
void CloseFrameFile(TPowerPoint& ppt) {
    auto& f = frames();
    if (ppt.hFilePlay && ppt.hFilePlay == f.captureFile)
        endCapture();
    if (ppt.hFilePlay && ppt.hFilePlay == f.playerFile)
        ExitFrameReader();
    closeFrameFile(ppt.hFilePlay);
    ppt.hFilePlay = nullptr;
}

void closePlayFile(TPowerPoint& ppt) {
    if (ppt.hFilePlay)
        CloseFrameFile(ppt);
    ppt.hFilePlay = nullptr;
    if (isSet(ppt.szPlayFile)) {
        std::error_code ec;
        // A failed removal is ignored; clearing the name keeps a second call from trying again.
        std::filesystem::remove(std::filesystem::path(toUtf8(textOf(ppt.szPlayFile))), ec);
        ppt.szPlayFile[0] = 0;
    }
}

// Read by BeginAvi, so a source set during a capture applies to the next one.
void setCaptureSource(CaptureSource source) {
    std::lock_guard lock(frames().settings);
    frames().source = source;
}

void setFrameTimerFactory(TickSourceFactory factory) {
    std::lock_guard lock(frames().settings);
    frames().timerFactory = std::move(factory);
}

void setHintBox(std::function<void(int32_t hint)> box) {
    std::lock_guard lock(frames().settings);
    frames().hintBox = std::move(box);
}

void showHintBox(int32_t hint) {
    std::function<void(int32_t)> box;
    {
        std::lock_guard lock(frames().settings);
        // Copied and called after the lock is released, so the box may itself use the setters that
        // take this mutex.
        box = frames().hintBox;
    }
    if (box)
        box(hint);
    else
        RX_LOG("MessageBox: %s", toUtf8(hintText(hint)).c_str());
}

// Prepares a capture for the current presentation: it ends the running one, closes the old file,
// creates a new one and builds the FrameCapture. After a failure the presentation has neither a
// handle nor a file name.
bool ReadyToAvi() {
    auto& f = frames();
    auto& p = g_para();
    TPowerPoint* ppt = p.lpPowerPoint;
    if (!ppt)
        throw TextException("ERROR !!");
    endCapture();
    if (ppt->hFilePlay)
        CloseFrameFile(*ppt);

    const auto path = workFile("ppt2avi" + std::to_string(p.nCurPowerPoint) + ".dat");
    copyText(ppt->szPlayFile, path.string());
    auto failed = [&](int error) {
        RX_LOG("Faild to create avifile(%d): %s.", error, path.c_str());
        ppt->szPlayFile[0] = 0;
        ppt->hFilePlay = nullptr;
        return false;
    };
    // Multiplied in 64 bits, so that a product too large for 32 bits does not match nSlidePixels
    // by accident.
    if (p.nWidthSlide <= 0 || p.nHeightSlide <= 0 ||
        int64_t(p.nSlidePixels) != int64_t(p.nWidthSlide) * p.nHeightSlide)
        return failed(EINVAL);
    int error = 0;
    auto file = FrameFile::create(path, error);
    if (!file)
        return failed(error);

    FrameCapture::Setup setup;
    setup.nWidth = p.nWidthSlide;
    setup.nHeight = p.nHeightSlide;
    setup.fDelay = p.fDelay;
    {
        std::lock_guard lock(f.settings);
        setup.timer = f.timerFactory;
    }
    try {
        // The capture keeps a reference to the file. Moving the unique_ptr into the registry below
        // does not move the file itself, so the reference stays valid.
        f.capture = std::make_unique<FrameCapture>(std::move(setup), *file);
    } catch (const std::exception&) { // no memory for the ring, or a picture too large for any ring
        file.reset();
        ::unlink(path.c_str());
        return failed(ENOMEM);
    }
    ppt->hFilePlay = registerFrameFile(std::move(file));
    f.captureFile = ppt->hFilePlay;
    return true;
}

bool BeginAvi() {
    auto& f = frames();
    if (!f.capture) {
        RX_LOG("BeginAvi without a frame file.");
        return false;
    }
    CaptureSource source;
    {
        std::lock_guard lock(f.settings);
        source = f.source;
    }
    f.capture->setSource(source);
    return f.capture->begin();
}

// The capture object stays after its end, so its statistics can still be read and the last build
// still be closed.
void EndAvi() {
    auto& f = frames();
    if (f.capture)
        f.capture->end();
}

FrameCapture* currentFrameCapture() {
    return frames().capture.get();
}

// The end of one build is the start of the next; for the last build next is null.
void CloseFrameBuild(TBuild& finished, TBuild* next) {
    auto& f = frames();
    if (!f.capture)
        throw TextException("ERROR !!");
    const int64_t position = f.capture->closeBuild(finished);
    if (next)
        next->liStartPosition = position;
}

void setPlaybackView(PlaybackView* view) {
    // The player holds a reference to the old view, so it has to go before the view is replaced.
    ExitFrameReader();
    frames().view = view;
}

bool PlayBuildFrames(const TSlide& slide, const TBuild& build) {
    auto& f = frames();
    const auto& p = g_para();
    TPowerPoint* ppt = p.lpPowerPoint;
    FrameFile* file = ppt ? frameFileOf(ppt->hFilePlay) : nullptr;
    if (!file || !f.view) {
        RX_LOG("No frame file or playback window to play from.");
        return false;
    }
    // The same player is kept as long as the file is the same: its picture is the base for builds
    // that start with a changed record, and its show time runs on.
    if (!f.player || f.playerFile != ppt->hFilePlay) {
        ExitFrameReader();
        TickSourceFactory timer;
        {
            std::lock_guard lock(f.settings);
            timer = f.timerFactory;
        }
        f.player =
            std::make_unique<FramePlayer>(size_t(std::max(0, p.nSlidePixels)), p.fDelay, *f.view, timer);
        f.playerFile = ppt->hFilePlay;
    }
    // A preview runs through all pictures of the slide in one go, as its builds follow one another
    // in the file; the other modes end with the build.
    const int32_t last = ppt->nPlayMode == RENDORIX_PLAY_PREVIEW ? slide.nTotalFrames : build.nAnimation;
    return f.player->play(*file, build.liStartPosition, last, ppt->nPlayMode);
}

bool LoadNextFrame() {
    auto& f = frames();
    const TPowerPoint* ppt = g_para().lpPowerPoint;
    FrameFile* file = ppt ? frameFileOf(ppt->hFilePlay) : nullptr;
    // A player made for another presentation's file must not be moved on here.
    if (!file || !f.player || f.playerFile != ppt->hFilePlay)
        return false;
    return f.player->loadNextFrame();
}

FramePlayer* currentFramePlayer() {
    return frames().player.get();
}

} // namespace rendorix
