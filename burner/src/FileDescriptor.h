// An owned POSIX file descriptor.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace discwright {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // Without this test a self-move would close the descriptor and keep -1.
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }

    static FileDescriptor Open(const std::string& path, int flags, mode_t mode = 0644) {
        // A failed open yields -1, which Valid() reports; mode counts only when flags create a
        // file, and O_CLOEXEC keeps the descriptor from programs started by exec.
        return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
    }

    bool Valid() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Closes now and reports the result, which matters after writing.
    int Close() {
        if (m_fd < 0)
            return 0;
        // m_fd becomes -1 before the close result is known, so even after a failed close the
        // destructor won't close the number again.
        return ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd = -1;
};

} // namespace discwright
