// The write-only stream the video encoder writes into: a buffer in front of a file, with a
// running byte total. The encoder either asks for room and confirms what it wrote there, or
// hands whole blocks. A write error is kept, so a stream that lost data never closes as good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace rendorix::videolib {

class BufferedStream {
public:
    using MessageSink = std::function<void(const std::string&)>;

    static constexpr size_t kDefaultBuffer = 32768;

    explicit BufferedStream(MessageSink messages);
    ~BufferedStream();
    BufferedStream(const BufferedStream&) = delete;
    BufferedStream& operator=(const BufferedStream&) = delete;

    // Creates (or truncates) the file. False, with a message, when it cannot.
    bool open(const std::filesystem::path& file, size_t bufferBytes = kDefaultBuffer);
    // Room for at least `bytes` in the buffer, flushing first when they do not fit; null when
    // the request is larger than the buffer or the stream has failed.
    uint8_t* room(size_t bytes);
    void commit(size_t bytes);
    // A whole block: small ones are buffered, large ones go straight to the file after a flush.
    bool write(const void* data, size_t bytes);
    // Closes the current file and continues in the next one, named with a three-digit counter.
    bool split();
    // Writes the rest and closes the file. False when any byte of the stream was lost.
    bool close();

    bool failed() const { return m_failed; }
    int64_t total() const { return m_total; }
    const std::filesystem::path& path() const { return m_path; }

private:
    bool flush();
    bool writeFile(const uint8_t* data, size_t bytes);
    bool openFile(const std::filesystem::path& file);
    void closeFile();
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    MessageSink m_messages;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_used = 0;
    int m_fd = -1;
    bool m_failed = false;
    int64_t m_total = 0;
    int m_splits = 0;
    std::filesystem::path m_base;
    std::filesystem::path m_path;
};

} // namespace rendorix::videolib
