// Shared fixture pieces for the engine tests: a fresh engine per test, a private log folder,
// and a reader for the log.
#pragma once

#include "base/Engine.h"
#include "base/EngineLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rendorix::test {

std::filesystem::path logFolder();
std::string readLog();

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
