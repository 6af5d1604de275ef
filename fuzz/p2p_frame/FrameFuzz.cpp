// A TCP byte stream of peer network frames, cut into reads at points drawn
// from the input's first two bytes: the frame reader, with the network's
// head check, must give the same frames whatever the cuts, refuse a length
// at or above the limit and a body whose first cipher blocks are no
// envelope of the key, never hold much more than the bytes that arrived,
// and hand each body to the receiving side (decipher, parse, dispatch).
#include "cms/P2P/Envelope.h"
#include "cms/P2P/FrameReader.h"
#include "fuzz/p2p_message/P2PFuzzKey.h"
#include "fuzz/p2p_message/P2PFuzzReceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using cms::P2P::FrameReader;

bool headCheck(const char* head, std::size_t size)
{
    return cms::P2P::beginsWithEnvelope(head, size);
}

// The frames of the stream read in one piece: the reference.
std::vector<std::vector<char>> framesOf(const std::uint8_t* data, std::size_t size, bool& refused)
{
    std::vector<std::vector<char>> frames;
    refused = false;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length =
            data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
        at += 4;
        if (length >= FrameReader::kLengthLimit) {
            refused = true;
            break;
        }
        if (length >= FrameReader::kHeadSize && size - at >= FrameReader::kHeadSize &&
            !headCheck(reinterpret_cast<const char*>(data + at), FrameReader::kHeadSize)) {
            refused = true;
            break;
        }
        if (size - at < length)
            break;
        frames.emplace_back(data + at, data + at + length);
        at += length;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    p2pfuzz::installKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static p2pfuzz::Receiver receiver;
    std::minstd_rand cuts(1u + data[0] + (static_cast<unsigned>(data[1]) << 8));
    const std::uint8_t* stream = data + 2;
    const std::size_t streamSize = size - 2;

    bool refused = false;
    const std::vector<std::vector<char>> expected = framesOf(stream, streamSize, refused);
    std::vector<std::vector<char>> got;
    FrameReader reader(headCheck);
    std::size_t at = 0;
    bool stopped = false;
    while (at < streamSize && !stopped) {
        std::size_t chunk = 1 + cuts() % 97;
        if (chunk > streamSize - at)
            chunk = streamSize - at;
        while (chunk > 0 && !stopped) {
            const std::size_t n = chunk < reader.size() ? chunk : reader.size();
            std::memcpy(reader.data(), stream + at, n);
            at += n;
            chunk -= n;
            const FrameReader::State state = reader.advance(n);
            // What the body holds follows what arrived, never the length.
            if (reader.bodyCapacity() > 2 * reader.bodyReceived() + FrameReader::kFirstStep)
                __builtin_trap();
            switch (state) {
            case FrameReader::State::Complete:
                got.push_back(reader.takeBody());
                receiver.receive(got.back());
                break;
            case FrameReader::State::Refused:
            case FrameReader::State::NotKeyed:
            case FrameReader::State::NoMemory:
                stopped = true;  // the connection closes
                break;
            default:
                break;
            }
        }
    }
    const bool readerRefused =
        reader.state() == FrameReader::State::Refused || reader.state() == FrameReader::State::NotKeyed;
    if (got != expected || refused != readerRefused)
        __builtin_trap();
    return 0;
}
