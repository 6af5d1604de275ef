// A clip played as a user plays it: every frame of one open clip read in
// the orders of testing/common/PlayingOrders.h, each picture and each
// frame's sound compared with a fresh clip's read of the same frame, and
// the fresh reads with an outside decoder's.
#pragma once

#include "omek/io/omek_io.h"
#include "testing/common/PlayingOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qemtest {

// Frame k's picture as the clip delivers it (its data bytes); empty on failure.
inline std::string ClipPicture(OmekIo& clip, int k)
{
    if (!clip.OpenFrame(k))
        return {};
    std::string buffer(static_cast<std::size_t>(clip.mDataSize) + (1 << 16), '\0');
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
    if (!clip.GetFrame(&buffer[0], static_cast<int>(buffer.size()), &headerOffset, &headerSize, &dataOffset,
                       &dataSize) ||
        dataSize <= 0 || dataOffset < 0 || static_cast<std::size_t>(dataOffset) + dataSize > buffer.size())
        return {};
    return buffer.substr(static_cast<std::size_t>(dataOffset), static_cast<std::size_t>(dataSize));
}

// count sample frames from first as the clip delivers them (32-bit,
// interleaved); empty on failure.
inline std::vector<std::int32_t> ClipSound(OmekIo& clip, std::int64_t first, int count)
{
    const int channels = clip.mAudio.mChannels;
    if (channels <= 0 || count <= 0)
        return {};
    std::vector<std::int32_t> samples(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    int offset = 0, filled = 0;
    if (!clip.LoadAudioFrames(first, count, reinterpret_cast<char*>(samples.data()),
                              static_cast<int>(samples.size() * 4), &offset, &filled) ||
        offset != 0 || filled != static_cast<int>(samples.size() * 4))
        return {};
    return samples;
}

using ClipOpener = std::function<std::unique_ptr<OmekIo>()>;

// A test case's name from a fixture's file name ("d10.mxf" -> "d10_mxf").
inline std::string CaseName(std::string fileName)
{
    for (char& c : fileName)
        if (c == '.')
            c = '_';
    return fileName;
}

// The frames 0 .. frames - 1 of the clip open() makes, each read on a clip
// of its own, must each be isItsFrame(picture, k); then one clip plays
// them in every order and must give each frame the fresh clip's picture.
inline void ExpectPicturesPlayAsFreshReads(const ClipOpener& open, int frames,
                                           const std::function<bool(const std::string&, int)>& isItsFrame)
{
    std::vector<std::string> fresh;
    for (int k = 0; k < frames; ++k) {
        std::unique_ptr<OmekIo> clip = open();
        ASSERT_TRUE(clip) << "fresh clip for frame " << k;
        fresh.push_back(ClipPicture(*clip, k));
        ASSERT_FALSE(fresh.back().empty()) << "fresh read of frame " << k;
        ASSERT_TRUE(isItsFrame(fresh.back(), k)) << "the fresh read of frame " << k << " is not that frame";
    }
    std::unique_ptr<OmekIo> clip = open();
    ASSERT_TRUE(clip);
    for (const PlayingOrder& order : PlayingOrders(frames))
        for (int k : order.frames) {
            const std::string picture = ClipPicture(*clip, k);
            ASSERT_FALSE(picture.empty()) << order.name << ", frame " << k;
            ASSERT_TRUE(picture == fresh[static_cast<std::size_t>(k)]) << order.name << ", frame " << k;
        }
}

// The sound of the frames 0 .. frames - 1 (samplesPerFrame each): each
// frame's samples read on a clip of its own, and then on one clip in every
// order, are the same samples; read in order they are within tolerance of
// reference (16-bit interleaved samples, an outside decoder's, compared
// with the upper 16 bits of ours), from its first sample on.
inline void ExpectSoundPlaysAsFreshReads(const ClipOpener& open, int frames, int samplesPerFrame,
                                         const std::vector<std::int16_t>& reference, int tolerance)
{
    std::vector<std::vector<std::int32_t>> fresh;
    for (int k = 0; k < frames; ++k) {
        std::unique_ptr<OmekIo> clip = open();
        ASSERT_TRUE(clip) << "fresh clip for the sound of frame " << k;
        fresh.push_back(ClipSound(*clip, std::int64_t(k) * samplesPerFrame, samplesPerFrame));
        ASSERT_FALSE(fresh.back().empty()) << "fresh read of the sound of frame " << k;
    }
    std::unique_ptr<OmekIo> clip = open();
    ASSERT_TRUE(clip);
    for (const PlayingOrder& order : PlayingOrders(frames)) {
        const bool inOrder = order.name == "in order";
        for (int k : order.frames) {
            const std::vector<std::int32_t> sound = ClipSound(*clip, std::int64_t(k) * samplesPerFrame,
                                                              samplesPerFrame);
            ASSERT_FALSE(sound.empty()) << order.name << ", the sound of frame " << k;
            ASSERT_TRUE(sound == fresh[static_cast<std::size_t>(k)]) << order.name << ", the sound of frame " << k;
            if (!inOrder)
                continue;
            const std::size_t from = sound.size() * static_cast<std::size_t>(k);
            ASSERT_GE(reference.size(), from + sound.size()) << "the outside decode ends before frame " << k;
            for (std::size_t i = 0; i < sound.size(); ++i)
                ASSERT_LE(std::abs((sound[i] >> 16) - reference[from + i]), tolerance)
                    << "frame " << k << ", sample value " << i << " of " << sound.size();
        }
    }
}

}  // namespace qemtest
