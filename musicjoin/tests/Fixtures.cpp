/*
 * Builds the tests' media files and captures the log. The media functions assemble ffmpeg
 * arguments from generated tones and test pictures and pass them to makeMedia with a file name
 * that spells out the parameters. The fixture class registers a callback that appends each line to
 * one list shared by all tests of the program, which is why the list is emptied before each test.
 */
#include "Fixtures.h"

#include "sonavex/SonavexLog.h"

#include <cstdio>

namespace sonavex::testing {

namespace {

std::vector<std::string> g_log;

int32_t keepLine(const char* text) {
    // Copied, because the text belongs to the logger and is gone after the call.
    g_log.emplace_back(text);
    return 0;
}

// Gives the short form that serves both in ffmpeg arguments and in file names: 1.0 becomes "1" and
// 0.1 stays "0.1", where std::to_string would write "1.000000".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::vector<std::string> toneInput(int frequency, double seconds, int sampleRate, int channels) {
    std::string wave = "0.5*sin(2*PI*" + std::to_string(frequency) + "*t)";
    // In aevalsrc a bar separates the expressions of the channels, so stereo is the same wave
    // twice. Any count other than 1 gives two channels.
    std::string expression = channels == 1 ? wave : wave + "|" + wave;
    return {"-f", "lavfi", "-i",
            "aevalsrc=" + expression + ":s=" + std::to_string(sampleRate) + ":d=" + number(seconds)};
}

} // namespace

std::filesystem::path fixtureDir() {
    return SONAVEX_FIXTURE_DIR;
}

std::filesystem::path toneWav(int frequency, double seconds, int sampleRate, int channels) {
    auto args = toneInput(frequency, seconds, sampleRate, channels);
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
    // Rate and channels are part of the name, so that variants of one tone do not collide:
    // tone440-1s-48000-2ch.wav.
    return makeMedia(fixtureDir() / ("tone" + std::to_string(frequency) + "-" + number(seconds) + "s-" +
                                     std::to_string(sampleRate) + "-" + std::to_string(channels) + "ch.wav"),
                     args);
}

const std::vector<MediaFormat>& mediaFormats() {
    // The values after the codec options are video, sample rate and channels. Only mp3mono names
    // its channels; the others keep the default of 2.
    static const std::vector<MediaFormat> formats = {
        {"pcm", "wav", {"-c:a", "pcm_s16le"}, false, 44100},
        {"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, false, 44100},
        {"mp3mono", "mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, false, 22050, 1},
        {"vorbis", "ogg", {"-c:a", "libvorbis"}, false, 44100},
        {"flac", "flac", {"-c:a", "flac"}, false, 96000},
        {"aac", "m4a", {"-c:a", "aac", "-b:a", "128k"}, false, 48000},
        {"wma", "wma", {"-c:a", "wmav2", "-b:a", "128k"}, false, 44100},
        {"avi", "avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, 44100},
        {"wmv", "wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}, true, 44100},
        {"mpeg", "mpg", {"-c:v", "mpeg1video", "-c:a", "mp2"}, true, 48000},
        {"mp4", "mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, true, 48000},
    };
    return formats;
}

std::filesystem::path toneMedia(const MediaFormat& format, int frequency, double seconds) {
    std::vector<std::string> args;
    // The picture runs one second longer than the tone, so code that took the video's length for
    // that of the sound would be off by that second.
    if (format.withVideo)
        args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + number(seconds + 1)};
    auto tone = toneInput(frequency, seconds, format.sampleRate, format.channels);
    args.insert(args.end(), tone.begin(), tone.end());
    // ffmpeg applies options to the next file on its command line, so the codecs have to follow
    // all inputs.
    args.insert(args.end(), format.codecArguments.begin(), format.codecArguments.end());
    return makeMedia(fixtureDir() / ("tone" + std::to_string(frequency) + "-" + number(seconds) + "s-" +
                                     format.name + "." + format.extension),
                     args);
}

std::filesystem::path silentVideo() {
    return makeMedia(fixtureDir() / "video-without-audio.avi",
                     {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mpeg4"});
}

std::u16string wide(const std::filesystem::path& path) {
    std::u16string out;
    // Going through unsigned char keeps a byte above 127 from being sign-extended.
    for (char c : path.string())
        out += char16_t(static_cast<unsigned char>(c)); // test paths are ASCII
    return out;
}

void SonavexTest::SetUp() {
    g_log.clear();
    api::SetAudioUtilLogCallBack(&keepLine);
}

// Both callbacks are process-wide, so one left registered would still be called after its test.
void SonavexTest::TearDown() {
    api::SetAudioUtilLogCallBack(nullptr);
    api::SetAudioUtilProgressCallBack(nullptr);
}

const std::vector<std::string>& SonavexTest::logLines() {
    return g_log;
}

// Searches for a part of a line, so tests can leave out details that change, such as the line
// number.
bool SonavexTest::logged(const std::string& text) {
    for (const auto& line : g_log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void SonavexTest::clearLog() {
    g_log.clear();
}

// Lines captured so far are kept; only the destination of later ones changes.
void SonavexTest::captureLog(bool on) {
    api::SetAudioUtilLogCallBack(on ? &keepLine : nullptr);
}

} // namespace sonavex::testing
