/*
 * Builds error records and keeps the process-wide table that turns numeric handles into images.
 * One mutex guards the table. It holds weak pointers, so registering doesn't keep an image alive;
 * its owner must, and must unregister the handle.
 */
#include "ImageSource.h"

#include <cstring>
#include <map>
#include <mutex>

namespace discwright {

LibraryError MakeError(long exception, std::string text) {
    return {exception, 0, std::move(text)};
}

LibraryError MakeSystemError(int errnoValue, std::string text) {
    return {kExceptionSystem, errnoValue, text + ": " + std::strerror(errnoValue)};
}

namespace {
struct Registry {
    std::mutex lock;
    // Starting at 1 leaves 0 free to mean no handle.
    std::uint32_t next = 1;
    std::map<std::uint32_t, std::weak_ptr<const ImageSource>> images;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
} // namespace

std::uint32_t RegisterImage(std::weak_ptr<const ImageSource> image) {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Handles are never reused within a process, so an old handle cannot reach a newer image.
    const std::uint32_t handle = r.next++;
    r.images[handle] = std::move(image);
    return handle;
}

void UnregisterImage(std::uint32_t handle) {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.images.erase(handle);
}

std::shared_ptr<const ImageSource> FindImage(std::uint32_t handle) {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    const auto it = r.images.find(handle);
    // A found image comes back as an owning pointer, so it outlives the lock.
    return it == r.images.end() ? nullptr : it->second.lock();
}

} // namespace discwright
