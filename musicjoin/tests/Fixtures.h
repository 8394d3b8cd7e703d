// What the joiner's tests share: generated media, a captured log and instances that clean up.
#pragma once

#include "Library.h"
#include "MediaTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sonavex::testing {

std::filesystem::path fixtureDir();

// A stereo sine tone of amplitude 0.5 as a WAV file of 16-bit PCM.
std::filesystem::path toneWav(int frequency, double seconds, int sampleRate = 48000, int channels = 2);
// The same tone in another format: the codec options of that format, and video when asked.
struct MediaFormat {
    const char* name;
    const char* extension;
    std::vector<std::string> codecArguments;
    bool withVideo = false;
    int sampleRate = 44100;
    int channels = 2;
};
// Every kind of file the joiner is expected to read: audio formats and the sound of videos,
// at several rates, mono and stereo.
const std::vector<MediaFormat>& mediaFormats();
std::filesystem::path toneMedia(const MediaFormat& format, int frequency, double seconds);
// A video without a sound track.
std::filesystem::path silentVideo();

std::u16string wide(const std::filesystem::path& path);

// Registers a log callback that keeps every line, and removes the callbacks afterwards.
class SonavexTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static const std::vector<std::string>& logLines();
    static bool logged(const std::string& text);
    static void clearLog();
    // Off: lines go to the log sink, as in a host without a log callback.
    static void captureLog(bool on);
};

// An instance that is deleted with its scope.
class Instance {
public:
    Instance() : m_handle(api::CreateAudioUtil()) {}
    ~Instance() {
        if (m_handle)
            api::DeleteAudioUtil(m_handle);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    HAUDIOUTIL get() const { return m_handle; }
    bool add(const std::filesystem::path& file) {
        return api::AddFileToAudioUtil(m_handle, wide(file).c_str());
    }

private:
    HAUDIOUTIL m_handle;
};

} // namespace sonavex::testing
