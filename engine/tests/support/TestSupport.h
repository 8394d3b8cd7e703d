// Shared fixture pieces for the engine tests: a fresh engine per test, a private log folder,
// and a reader for the log.
#pragma once

#include "base/Engine.h"
#include "base/EngineLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rendorix::test {

std::filesystem::path logFolder();
std::string readLog();

// A presentation whose show is already in its frame file, for playback without the office:
// builds[s][b] frames of build b of slide s, each a full picture of the colour pixel(s, b, f)
// (f from 1), each build played for at least `play` frames. Added and selected in the engine.
TPowerPoint* capturedDeck(const std::vector<std::vector<int32_t>>& builds, int32_t play,
                          const std::function<uint32_t(int32_t slide, int32_t build, int32_t frame)>& pixel);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // InitEngine and the three set-up calls.
    void initAndSetUp(int32_t format = 1, int32_t aspect = 0, int32_t percent = 100);
    std::filesystem::path tempDir() const { return m_temp; }

private:
    std::filesystem::path m_temp;
};

} // namespace rendorix::test
