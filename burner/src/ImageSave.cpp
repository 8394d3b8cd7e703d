/*
 * Copies an image stream into a hidden temporary file beside the target and renames it into place
 * at the end. SaveImageToFile creates a PartialFile, opens a reader on the image, then loops over
 * reading, WriteAll and progress until the announced size has been written. Each early return
 * leaves the removal of the temporary file to PartialFile's destructor; only Commit makes the file
 * permanent. Cancellation is polled once per chunk, and errno is copied before a diagnostic call
 * can change it.
 */
#include "ImageSave.h"

#include "halvoran/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace discwright {
namespace {

constexpr std::size_t kChunk = 65536;

// The temporary name sits beside the target so the final rename stays on one file system.
class PartialFile {
public:
    explicit PartialFile(const std::string& target) : m_target(target) {
        const auto slash = target.find_last_of('/');
        const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        // Saving to /srv/disc.iso starts as /srv/.disc.iso.partial- plus six characters, which
        // mkostemp writes into m_path itself.
        m_path = dir + "." + base + ".partial-XXXXXX";
        m_fd = halvoran::UniqueFd(::mkostemp(m_path.data(), O_CLOEXEC));
        // On failure the path is cleared so the destructor unlinks nothing. On success the mode is
        // widened, since mkostemp creates files readable by the owner alone.
        if (!m_fd)
            m_path.clear();
        else
            ::fchmod(m_fd.get(), 0644);
    }
    ~PartialFile() {
        m_fd.close();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    int Fd() const { return m_fd.get(); }
    bool Valid() const { return bool(m_fd); }
    // Closes and puts the file in place; errno tells why when false.
    bool Commit() {
        // Closing comes first because some write errors show up only there, and a file with such
        // an error must not replace the target.
        if (m_fd.close() != 0)
            return false;
        if (::rename(m_path.c_str(), m_target.c_str()) != 0)
            return false;
        // The temporary name no longer exists, so the destructor has nothing to unlink.
        m_path.clear();
        return true;
    }

private:
    std::string m_target;
    std::string m_path;
    halvoran::UniqueFd m_fd;
};

// write may take only part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is retried, and a zero return gets EIO so that errno has a meaning for
// the caller.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

} // namespace

HRESULT SaveImageToFile(const ImageSource& image, const std::string& fileName, IStarBurnCallBack* callback,
                        const std::atomic<bool>& cancel, const char* className, const CLSID& clsid,
                        std::string* errorText) {
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(kChunk);
    } catch (const std::bad_alloc&) {
        Diag("\n%s::SaveImageToFile() : Can't allocate the buffer.\n", className);
        return E_OUTOFMEMORY;
    }
    PartialFile file(fileName);
    if (!file.Valid()) {
        const int error = errno;
        Diag("\n%s::SaveImageToFile() : CreateFile(%s) failed, error = %d\n", className, fileName.c_str(),
             error);
        *errorText = "Can't create file '" + fileName + "'";
        return FromSystemError(error);
    }
    LibraryError error;
    auto reader = image.OpenReader(&error);
    if (!reader) {
        Diag("\n%s::SaveImageToFile(): opening the image stream failed, exception %ld, status %ld, text "
             "'%s'\n",
             className, error.exception, error.systemError, error.text.c_str());
        return ResultOf(error, nullptr);
    }
    const std::uint64_t total = image.SizeInBytes();
    std::uint64_t remaining = total;
    std::int32_t lastReported = 0;
    // An image of size zero skips the loop, and with it the division by total, and gives an empty
    // file.
    while (remaining > 0) {
        if (cancel.load()) {
            Diag("\n%s::SaveImageToFile(): cancelled with %llu bytes left\n", className,
                 static_cast<unsigned long long>(remaining));
            *errorText = "Cancelled";
            SetErrorInfo(clsid, ExceptionText(kExceptionUserInteraction));
            return FromException(kExceptionUserInteraction);
        }
        // For 10485760 bytes, two chunks give 131072 * 100 / 10485760 = 1 after truncation. The
        // value 100 is sent only after Commit.
        const auto percent = std::int32_t((total - remaining) * 100 / total);
        if (percent > lastReported && percent < 100) {
            if (callback)
                callback->ProgressCallBack(percent);
            lastReported = percent;
        }
        const std::size_t chunk = remaining < kChunk ? std::size_t(remaining) : kChunk;
        std::size_t got = 0;
        // A reader may succeed with a short count at its end; as the size was announced
        // beforehand, that is a failure here.
        if (!reader->Read(buffer.data(), chunk, &got, &error) || got != chunk) {
            if (got != chunk && error.exception == kExceptionNone)
                error = MakeError(kExceptionGeneral, "The image stream ended early");
            Diag("\n%s::SaveImageToFile(): StarBurn_ISO9660FileTree_Read( loop ) failed, exception %ld, "
                 "status %ld, "
                 "text '%s'\n",
                 className, error.exception, error.systemError, error.text.c_str());
            return ResultOf(error, nullptr);
        }
        if (!WriteAll(file.Fd(), buffer.data(), chunk)) {
            const int e = errno;
            Diag("\n%s::SaveImageToFile(): WriteFile( %llu ) failed, status %d!!!", className,
                 static_cast<unsigned long long>(chunk), e);
            *errorText = "Can't write file '" + fileName + "'";
            return FromSystemError(e);
        }
        remaining -= chunk;
    }
    if (!file.Commit()) {
        const int e = errno;
        Diag("\n%s::SaveImageToFile(): closing or renaming '%s' failed, status %d\n", className,
             fileName.c_str(), e);
        *errorText = "Can't write file '" + fileName + "'";
        return FromSystemError(e);
    }
    if (callback)
        callback->ProgressCallBack(100);
    return S_OK;
}

} // namespace discwright
