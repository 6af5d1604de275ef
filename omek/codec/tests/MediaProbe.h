// Test support of the encoder tests: files and streams re-opened with
// libavformat and libavcodec, the settings x264 writes into its streams, and
// test pictures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace codectest {

struct ProbedStream {
    std::string type;           // "video", "audio"
    std::string codec;          // FFmpeg's codec name
    std::string profile;        // FFmpeg's profile name ("" when none)
    int id = 0;                 // the container's stream identifier (PID of a transport stream)
    int width = 0, height = 0;
    std::string pixelFormat;
    int rateNum = 0, rateDen = 0;  // frame rate
    int sampleRate = 0;
    int channels = 0;
    std::string layout;         // channel layout description
    int packets = 0;            // packets read from the file
    std::int64_t samples = 0;   // decoded sample frames (audio, when decoded)
    std::uint64_t hash = 0;     // FNV-1a of the decoded bytes of interleaved sample formats
    std::string language;
};

struct ProbedFile {
    bool opened = false;
    std::string format;         // FFmpeg's demuxer name
    std::vector<ProbedStream> streams;
};

// Opens path with libavformat and reads every packet; with decodeAudio the
// audio streams are decoded to count their sample frames.
ProbedFile ProbeFile(const std::string& path, bool decodeAudio = false);

// FNV-1a over bytes, continuing from hash (start with kFnvStart).
const std::uint64_t kFnvStart = 14695981039346656037ull;
std::uint64_t Fnv(std::uint64_t hash, const void* data, size_t bytes);

// The settings x264 records in its stream ("key=value" of the options text).
std::map<std::string, std::string> X264Options(const std::vector<std::uint8_t>& stream);

// Decodes an H.264, MPEG-2 or MPEG-4 elementary stream (the coded frames one
// after the other) and returns the luma of the centre of each picture, in
// output order; profile receives FFmpeg's profile name.
std::vector<int> DecodeCentreLuma(int codecId, const std::vector<std::vector<std::uint8_t>>& frames,
                                  std::string* profile = nullptr, std::string* pixelFormat = nullptr);

// Test pictures whose flat luma tells the frame number (n * 23 % 200 + 20),
// with a small moving square: UYVY 8-bit, planar YUV 4:2:0 8-bit, V210.
int PictureLuma(int n);
std::vector<std::uint8_t> UyvyPicture(int width, int height, int n);
std::vector<std::uint8_t> Yuv420pPicture(int width, int height, int n);
std::vector<std::uint8_t> V210Picture(int width, int height, int n);
std::vector<std::uint8_t> NoisePicture(int bytes, unsigned seed);

// Interleaved 32-bit samples: channel c of sample frame f holds a tone of
// its own (c + 1) * 250 Hz.
std::vector<std::int32_t> ToneSamples(int frames, int channels, int sampleRate, int first = 0);

}  // namespace codectest
