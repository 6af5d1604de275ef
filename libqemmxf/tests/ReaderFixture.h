// Building blocks of the reader tests: files made by ffmpeg with the
// checksum of every packet ffmpeg itself reads back, and a reader that
// opens a file the way the clip module does and delivers its elements.
#pragma once

#include "libqemmxf/MxfReader.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mxftest {

inline std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

inline unsigned Adler32(const std::uint8_t* data, std::size_t size)
{
    unsigned a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

struct Packet {
    int stream = 0;
    long size = 0;
    unsigned hash = 0;
};

// The packets ffmpeg reads from a file, in file order.
inline std::vector<Packet> FfmpegPackets(const std::string& path)
{
    std::vector<Packet> out;
    std::istringstream lines(Run("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framehash -hash adler32 - 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Packet p;
        long long dts, pts, duration;
        char hash[16] = {};
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %ld, %15[0-9a-f]", &p.stream, &dts, &pts, &duration,
                        &p.size, hash) == 6) {
            p.hash = static_cast<unsigned>(std::strtoul(hash, nullptr, 16));
            out.push_back(p);
        }
    }
    return out;
}

// One element the reader delivered: the track (0 picture, 1.. sound
// tracks in order) and its bytes.
struct Element {
    int track = 0;
    std::vector<std::uint8_t> bytes;
};

// Opens a file as the clip module does: Open, OpenVideo, OpenAudio and
// the handlers. Empty when a step fails.
inline std::unique_ptr<QemMxf::MxfReader> OpenReader(const std::string& path, bool handlers = true)
{
    std::unique_ptr<QemMxf::MxfReader> r(new QemMxf::MxfReader(path));
    if (!r->Open(std::string(), true))
        return nullptr;
    if (r->mVideoTrackCount > 0 && !r->OpenVideo())
        return nullptr;
    if (r->mAudioTrackCount > 0 && !r->OpenAudio())
        return nullptr;
    if (handlers) {
        if (r->mVideoTrackCount > 0 && !r->InitVideoDataHandlers())
            return nullptr;
        if (r->mAudioTrackCount > 0 && !r->InitAudioDataHandlers())
            return nullptr;
    }
    return r;
}

// Reads the next element handed to one of the reader's handlers into its
// buffer (one per track, each of bufferSize bytes); false at the end.
class ElementReader {
public:
    ElementReader(QemMxf::MxfReader& reader, std::size_t bufferSize = 8 << 20) : mReader(reader)
    {
        if (auto v = std::dynamic_pointer_cast<mxflib::VideoDataHandler>(reader.mpVideoDataHandler))
            mHandlers.push_back(v);
        else
            mHandlers.push_back(nullptr);
        for (int i = 0; i < QEMMXF_MAX_AUDIO_TRACKS; ++i)
            if (auto a = std::dynamic_pointer_cast<mxflib::AudioDataHandler>(reader.mpAudioDataHandlerArray[i]))
                mHandlers.push_back(a);
        mBuffers.resize(mHandlers.size(), std::vector<std::uint8_t>(bufferSize));
        for (std::size_t i = 0; i < mHandlers.size(); ++i)
            if (mHandlers[i]) {
                mHandlers[i]->mpBuffer = mBuffers[i].data();
                mHandlers[i]->mBufferSize = static_cast<mxflib::UInt32>(bufferSize);
            }
    }

    // Positions the body reader at an edit unit through the index table.
    bool SeekEditUnit(mxflib::Position unit, int cbrFrameSize = 0)
    {
        if (!mReader.UpdateIndexTable(unit, true, cbrFrameSize))
            return false;
        mxflib::IndexPos pos;
        if (!mReader.mpTable->Lookup(unit, pos))
            return false;
        return mReader.mpBodyParser->Seek(mReader.mBodySID, pos.Location);
    }

    bool Next(Element& out)
    {
        for (int guard = 0; guard < 64; ++guard) {
            for (auto& h : mHandlers)
                if (h)
                    h->mReadSize = 0;
            const bool ok = mReader.mpBodyParser->ReadFromFile();
            for (std::size_t i = 0; i < mHandlers.size(); ++i)
                if (mHandlers[i] && mHandlers[i]->mReadSize > 0) {
                    out.track = static_cast<int>(i);
                    out.bytes.assign(mBuffers[i].begin(), mBuffers[i].begin() + mHandlers[i]->mReadSize);
                    return true;
                }
            if (!ok)
                return false;
        }
        return false;
    }

    std::vector<std::shared_ptr<mxflib::AvDataHandler>> mHandlers;
    std::vector<std::vector<std::uint8_t>> mBuffers;

private:
    QemMxf::MxfReader& mReader;
};

} // namespace mxftest
