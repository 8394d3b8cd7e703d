// Silent sound files (MPEG-1 layer II written without an encoder, AC-3 as copies of one silent
// frame, linear PCM as zero samples) and the shared silence that goes under every clip without
// a sound of its own.
#pragma once

#include <cstdint>
#include <filesystem>

namespace rendorix {

// Length of the shared silence.
constexpr int64_t DEFAULT_WAV_LEN = 60000;

// Bytes of a silent file of llMs milliseconds: (1 + llMs * 42 / 1000) frames of 384 bytes and
// one closing zero byte.
uint64_t Mp2FileSize(int64_t llMs);

// Writes a silent file of llMs milliseconds, replacing any file of that name. False when it
// cannot be created ("Faild to Create wav file."); a failed write throws TextException
// ("Write wave file error !"), which ends the job.
bool CreateMp2File(const std::filesystem::path& file, int64_t llMs);

// Writes silence of at least llMs milliseconds in a format (RendorixAudioFormat), replacing any
// file of that name; MP2 as CreateMp2File. False when it cannot be made.
bool CreateSilenceFile(const std::filesystem::path& file, int64_t llMs, int32_t format);

// Makes the MP2 shared silence unless it already exists: "slience.mp2" in the program folder of
// the records (szAppPath), or in the user's data folder when that folder cannot take it (an
// installed package's folder is read-only).
bool InitWaveUnit();
// The same for another format ("slience.ac3", "slience.lpcm"), made when a job first needs it.
bool MakeSharedSilence(int32_t format);

// The shared silence (g_slience) of the running job's format; empty before it was made.
std::filesystem::path SharedSilenceFile();
// The same as a record text, for callers that pass it on as one.
std::u16string SharedSilenceText();

} // namespace rendorix
