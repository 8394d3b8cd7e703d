// What the engine itself creates in the working folder. Only these are removed when a job
// succeeds, so files of the user's that share the folder are never touched.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace rendorix {

class WorkFiles {
public:
    void trackFile(const std::filesystem::path& file);
    void trackFolder(const std::filesystem::path& folder); // removed with its whole content
    // Removes every tracked item that still exists and forgets them all.
    void removeAll();
    void forget();
    std::vector<std::filesystem::path> tracked() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_files;
    std::vector<std::filesystem::path> m_folders;
};

WorkFiles& workFiles();

// A path in the working folder for a file the engine is about to create, tracked for removal.
std::filesystem::path workFile(const std::filesystem::path& folder, std::string_view name);
// The same in the record's working folder, for work outside a job's stages (the capture).
std::filesystem::path workFile(std::string_view name);

// A file written under a temporary name takes its final one; on failure the log says why and the
// partial file is removed, so a half-written result never stands under the final name.
bool moveIntoPlace(const std::filesystem::path& partial, const std::filesystem::path& final);

} // namespace rendorix
