/*
 * Gathers encoder output in memory and writes it to a file descriptor in the order it was handed
 * over. Callers either take a pointer from room and confirm with commit, or pass a block to write;
 * both advance one fill level and one running total. A failed write or open sets a flag that makes
 * later writes fail until open starts a new stream. The total runs on across split, which only
 * changes the file underneath.
 */
#include "encode/BufferedStream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace rendorix::videolib {

BufferedStream::BufferedStream(MessageSink messages) : m_messages(std::move(messages)) {}

BufferedStream::~BufferedStream() {
    closeFile();
}

// Text beyond 1023 characters is cut, and without a sink the message is dropped.
void BufferedStream::message(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_messages)
        m_messages(text);
}

bool BufferedStream::open(const std::filesystem::path& file, size_t bufferBytes) {
    closeFile();
    m_failed = false;
    m_total = 0;
    m_used = 0;
    m_splits = 0;
    m_base = file;
    try {
        // The buffer starts uninitialised, which is fine because flush writes only the first
        // m_used bytes.
        m_buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferBytes);
    } catch (const std::bad_alloc&) {
        m_buffer.reset();
    }
    if (!m_buffer) {
        message("Unable to allocate memory for bitstream buffer=%d", int(bufferBytes));
        return false;
    }
    m_capacity = bufferBytes;
    return openFile(file);
}

bool BufferedStream::openFile(const std::filesystem::path& file) {
    m_path = file;
    m_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        message("BUFSTRM:Unable to open file %s for writing.", file.c_str());
        m_failed = true;
        return false;
    }
    return true;
}

void BufferedStream::closeFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool BufferedStream::writeFile(const uint8_t* data, size_t bytes) {
    if (m_failed || m_fd < 0)
        return false;
    while (bytes > 0) {
        // One call may take only part of the data, so the loop advances by what was accepted. An
        // interrupted call is repeated; a result of zero counts as an I/O error, which keeps the
        // loop from spinning.
        const ssize_t n = ::write(m_fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            message("BUFSTRM:Unable to write file %s: %s.", m_path.c_str(),
                    std::strerror(n < 0 ? errno : EIO));
            m_failed = true;
            return false;
        }
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

bool BufferedStream::flush() {
    const bool ok = writeFile(m_buffer.get(), m_used);
    m_used = 0;
    return ok;
}

uint8_t* BufferedStream::room(size_t bytes) {
    if (m_failed || bytes > m_capacity)
        return nullptr;
    // With 32768 bytes of capacity and 32000 used, a request for 1000 exceeds the 768 left, so the
    // buffer is flushed and the pointer is its start.
    if (m_capacity - m_used < bytes && !flush())
        return nullptr;
    return m_buffer.get() + m_used;
}

// Nothing is checked here: `bytes` must not exceed what the preceding room call was asked for.
void BufferedStream::commit(size_t bytes) {
    m_used += bytes;
    m_total += int64_t(bytes);
}

bool BufferedStream::write(const void* data, size_t bytes) {
    // With the default buffer, blocks up to 16384 bytes are copied. Larger ones flush first, so
    // that earlier buffered bytes stay ahead of them in the file.
    if (uint8_t* at = bytes <= m_capacity / 2 ? room(bytes) : nullptr) {
        std::memcpy(at, data, bytes);
        commit(bytes);
        return true;
    }
    if (!flush() || !writeFile(static_cast<const uint8_t*>(data), bytes))
        return false;
    m_total += int64_t(bytes);
    return true;
}

bool BufferedStream::split() {
    if (!flush())
        return false;
    closeFile();
    char counter[8];
    std::snprintf(counter, sizeof counter, "%03d", m_splits++ % 1000);
    auto next = m_base;
    // Built from the first file's name, so counters do not pile up: "a.m0v" is followed by
    // "a000.m0v", then "a001.m0v".
    next.replace_filename(m_base.stem().string() + counter + m_base.extension().string());
    return openFile(next);
}

bool BufferedStream::close() {
    const bool flushed = m_fd >= 0 && flush();
    bool closed = true;
    // The result of the close is checked too, since a system may report a delayed write error only
    // then.
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        message("BUFSTRM:Unable to write file %s: %s.", m_path.c_str(), std::strerror(errno));
        closed = false;
    }
    m_fd = -1;
    m_buffer.reset();
    m_capacity = 0;
    return flushed && closed && !m_failed;
}

} // namespace rendorix::videolib
