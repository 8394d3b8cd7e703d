// The layer below the automation classes: what an image is to the drives and to the save loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace discwright {

// A failure of the layer below the automation classes, in the numbering the automation
// classes turn into results and texts (0 = none, 5 = a system call failed).
struct LibraryError {
    long exception = 0;
    long systemError = 0;
    std::string text;
};

enum LibraryException : long {
    kExceptionNone = 0,
    kExceptionGeneral = 1,
    kExceptionInvalidParameter = 2,
    kExceptionInvalidState = 3,
    kExceptionNoMemory = 4,
    kExceptionSystem = 5,
    kExceptionUserInteraction = 14,
    kExceptionNotFound = 17,
    kExceptionTooBig = 18,
    kExceptionNotImplemented = 19,
};

LibraryError MakeError(long exception, std::string text);
LibraryError MakeSystemError(int errnoValue, std::string text);

// Reads an image front to back, in pieces of any size.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    // Fills exactly `length` bytes unless the image ends or fails first; returns the count.
    virtual bool Read(std::uint8_t* buffer, std::size_t length, std::size_t* got, LibraryError* error) = 0;
    virtual void Cancel() {}
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t SizeInBytes() const = 0;
    virtual std::unique_ptr<ImageReader> OpenReader(LibraryError* error) const = 0;
};

// File-system handles, as the automation classes hand them out, map to live images here, so a
// stale or made-up handle is refused instead of followed.
std::uint32_t RegisterImage(std::weak_ptr<const ImageSource> image);
void UnregisterImage(std::uint32_t handle);
std::shared_ptr<const ImageSource> FindImage(std::uint32_t handle);

} // namespace discwright
