// The fixture of the music preview tests: an initialised engine whose host callback records the
// music messages, and an event loop to wait in (the player's events need it).
#pragma once

#include "support/MediaCheck.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <mutex>
#include <vector>

namespace rendorix::test {

class MusicTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        {
            std::lock_guard lock(s_mutex);
            s_messages.clear();
        }
        s_onMessage = nullptr;
        ASSERT_EQ(InitEngine(), 1);
        SetNotifyCallback(&MusicTest::record);
    }
    void TearDown() override {
        s_onMessage = nullptr;
        EngineTest::TearDown();
    }

    // The music messages the host received, in order.
    static std::vector<uint32_t> messages() {
        std::lock_guard lock(s_mutex);
        return s_messages;
    }
    // Runs the event loop until `done` or the time is up; the answer is `done()`.
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    static void spin(int milliseconds) {
        waitFor([] { return false; }, milliseconds);
    }
    std::filesystem::path tone(double seconds, const char* name = "tone.wav") const {
        auto file = tempDir() / name;
        writeToneWav(file, 48000, 2, 16, false, 440.0, seconds);
        return file;
    }

    // Called with each music message, on the host's thread.
    static inline std::function<void(uint32_t)> s_onMessage;

private:
    static int32_t record(uint32_t message, intptr_t, intptr_t) {
        if (message != CM_MUSIC_END && message != CM_MUSIC_ERROR)
            return 1;
        {
            std::lock_guard lock(s_mutex);
            s_messages.push_back(message);
        }
        if (s_onMessage)
            s_onMessage(message);
        return 1;
    }
    static inline std::mutex s_mutex;
    static inline std::vector<uint32_t> s_messages;
};

} // namespace rendorix::test
