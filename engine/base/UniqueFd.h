// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace rendorix {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor; the result of close() for callers that must know a write landed.
    int reset(int fd = -1) {
        int rc = 0;
        if (m_fd >= 0)
            rc = ::close(m_fd);
        m_fd = fd;
        return rc;
    }

private:
    int m_fd = -1;
};

} // namespace rendorix
