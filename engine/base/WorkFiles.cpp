/*
 * Records the files and folders the engine creates, so that removeAll can delete exactly those.
 * The workFile functions build a path and record it in the one shared list, while moveIntoPlace
 * works on its paths without recording them.
 */
#include "base/WorkFiles.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <algorithm>

namespace rendorix {

void WorkFiles::trackFile(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    // A path is listed once, compared as written, so two spellings of one file count as two.
    if (std::find(m_files.begin(), m_files.end(), file) == m_files.end())
        m_files.push_back(file);
}

void WorkFiles::trackFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        m_folders.push_back(folder);
}

void WorkFiles::removeAll() {
    std::vector<std::filesystem::path> files, folders;
    {
        std::lock_guard lock(m_mutex);
        // Taking the lists out under the lock lets the slow deletion run without it; paths tracked
        // meanwhile stay for the next call.
        files.swap(m_files);
        folders.swap(m_folders);
    }
    for (const auto& f : files) {
        std::error_code ec;
        // A file that is already gone sets no error, so only real failures are logged, and the
        // loop goes on.
        if (std::filesystem::remove(f, ec); ec)
            RX_LOG("Faild to delete %s : %s", f.c_str(), ec.message().c_str());
    }
    // Newest first, so a folder made inside another tracked folder goes before its parent.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code ec;
        if (std::filesystem::remove_all(*it, ec); ec)
            RX_LOG("Faild to delete %s : %s", it->c_str(), ec.message().c_str());
    }
}

void WorkFiles::forget() {
    std::lock_guard lock(m_mutex);
    m_files.clear();
    m_folders.clear();
}

std::vector<std::filesystem::path> WorkFiles::tracked() const {
    std::lock_guard lock(m_mutex);
    auto all = m_files;
    all.insert(all.end(), m_folders.begin(), m_folders.end());
    return all;
}

WorkFiles& workFiles() {
    static WorkFiles files;
    return files;
}

std::filesystem::path workFile(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path file = folder / name;
    // Tracked before the file exists, so a file left half-made is removed too.
    workFiles().trackFile(file);
    return file;
}

std::filesystem::path workFile(std::string_view name) {
    return workFile(std::filesystem::path(toUtf8(textOf(g_para().szTempPath))), name);
}

bool moveIntoPlace(const std::filesystem::path& partial, const std::filesystem::path& final) {
    std::error_code ec;
    std::filesystem::rename(partial, final, ec);
    if (!ec)
        return true;
    // Logged before the removal, which reuses ec and would overwrite the reason.
    RX_LOG("Faild to rename %s to %s: %s", partial.c_str(), final.c_str(), ec.message().c_str());
    std::filesystem::remove(partial, ec);
    return false;
}

} // namespace rendorix
