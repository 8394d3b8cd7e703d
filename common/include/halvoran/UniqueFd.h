// An owned POSIX file descriptor, closed when its owner goes. Closing can report a failed
// write (NFS, a full disk), so close() and reset() answer close()'s result.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace halvoran {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // open(2) with O_CLOEXEC, so no child program inherits the descriptor.
    static UniqueFd open(const std::string& path, int flags, mode_t mode = 0644) {
        return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, mode));
    }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (0 when none) and takes `fd`.
    int reset(int fd = -1) {
        const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = fd;
        return rc;
    }
    int close() { return reset(); }

private:
    int m_fd = -1;
};

} // namespace halvoran
