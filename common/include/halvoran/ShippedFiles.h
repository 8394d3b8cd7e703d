// Where a program finds the files the product ships (menu templates, pictures, help pages, icon):
// beside the program in a build folder, and in share/halvoran beside the program's bin/ folder
// once installed (/usr/bin/halvoran finds /usr/share/halvoran).
#pragma once

#include <filesystem>
#include <system_error>

namespace halvoran {

inline std::filesystem::path ShippedFilesFolder(const std::filesystem::path& programFolder) {
    std::error_code error;
    const auto installed = (programFolder / ".." / "share" / "halvoran").lexically_normal();
    if (std::filesystem::is_directory(installed / "MenuTemplate", error))
        return installed;
    return programFolder;
}

} // namespace halvoran
