// Helpers the Discwright tests share: child programs, temporary folders, small files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace discwright::test {

// Runs a program by argument vector (never a shell); gives its exit status, or -1 when it did
// not start. Standard output and error are captured together into `output`.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::vector<std::string>& extraEnvironment = {});

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Deterministic bytes that differ from file to file.
std::vector<std::uint8_t> PatternBytes(std::size_t size, unsigned seed);

// A VIDEO_TS folder with two title sets made by ffmpeg and dvdauthor, built once per process.
const std::filesystem::path& AuthoredVideoTs();

} // namespace discwright::test
