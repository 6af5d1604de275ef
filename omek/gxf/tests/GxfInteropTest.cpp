// GXF files ffmpeg writes parse packet by packet and describe the streams
// ffprobe finds; a file built from our packets is read by ffprobe.
#include "GxfTestUtil.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace gxftest;

namespace {

std::string Output(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The text is copied character by character into bytes, so binary content goes through std::string
// with its zeros and high bytes kept.
Bytes ReadAll(const std::string& path)
{
    const std::string text = qemtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// "key=value" lines of ffprobe's default writer, per stream index.
std::map<int, std::map<std::string, std::string>> Probe(const std::string& path)
{
    // With p=0 the section name is left out and with nk=0 the keys stay, so each stream arrives as
    // one line such as index=0|codec_name=mpeg2video|duration=2.0, which the loops below split at
    // the bars.
    const std::string text =
        Output("ffprobe -v error -count_packets -show_entries stream=index,codec_type,codec_name,duration,"
               "nb_read_packets,sample_rate,r_frame_rate -of compact=p=0:nk=0 '" +
               path + "'");
    std::map<int, std::map<std::string, std::string>> streams;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A last line without a newline sets start to the end of the text, which ends the loop
        // instead of searching again from npos.
        start = end == std::string::npos ? text.size() : end + 1;
        std::map<std::string, std::string> fields;
        std::size_t p = 0;
        while (p < line.size()) {
            const std::size_t bar = line.find('|', p);
            const std::string kv = line.substr(p, bar == std::string::npos ? std::string::npos : bar - p);
            // The split is at the first equals sign, so a value may contain further ones. A piece
            // without any is dropped.
            const std::size_t eq = kv.find('=');
            if (eq != std::string::npos)
                fields[kv.substr(0, eq)] = kv.substr(eq + 1);
            p = bar == std::string::npos ? line.size() : bar + 1;
        }
        // Only lines that carry an index become streams. This also keeps stoi away from an empty
        // string, on which it would throw.
        if (fields.count("index"))
            streams[std::stoi(fields["index"])] = fields;
    }
    return streams;
}

// What one walk over a file collects. The library object keeps the parsed map and locator table,
// the counters show how often each packet type came, and umfTracks stays -1 until a UMF packet is
// met.
struct Parsed {
    OmekGxfLib lib;
    int maps = 0, flts = 0, umfTracks = -1, eos = 0;
    std::map<int, int> mediaPackets; // track id -> packets
    std::map<int, int> mediaTypes;   // track id -> media type of its packets
};

// Every packet of the file from the first byte on, stepping by the
// declared lengths.
void ParseFile(const Bytes& file, Parsed& out)
{
    int offset = 0;
    const int size = static_cast<int>(file.size());
    // Sixteen bytes are the packet header, so a shorter tail is not searched. The size is a signed
    // int so that a file under 16 bytes gives a negative limit and the loop does not run.
    while (offset <= size - 16) {
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        // The last argument 0 accepts a packet of any type, while the other test passes 0xBF to
        // get media packets only. A failed ASSERT leaves just this function, so the caller goes on
        // with the counts reached so far.
        ASSERT_TRUE(out.lib.FindNextPacket(&packet, &type, &length, file.data(), size, offset, 0));
        // FindNextPacket searches forward, so it could skip stray bytes unnoticed. Demanding a hit
        // exactly at offset proves that the previous packet's declared length was right.
        ASSERT_EQ(packet - file.data(), offset) << "packets follow each other";
        const int room = size - offset;
        switch (type) {
        case 0xBC:
            ASSERT_TRUE(out.lib.ParseMapPacket(packet, room));
            ++out.maps;
            break;
        case 0xFC:
            ASSERT_TRUE(out.lib.ParseFltPacket(packet, room));
            ++out.flts;
            break;
        // The payload begins 21 bytes into the packet, so the track count is at byte 29. It is
        // read little-endian, unlike the big-endian preamble of the media packets.
        case 0xFD:
            // The UMF payload description: number of tracks at payload + 8.
            out.umfTracks = static_cast<int>(Le32(packet + 21 + 8));
            break;
        case 0xBF: {
            // The preamble follows the 16-byte header. All 16 of its bytes must be offered,
            // because DecodeMediaPreamble answers a shorter length with zeros, which would count
            // every packet for track 0.
            const MediaPreamble preamble = OmekGxfLib::DecodeMediaPreamble(packet + 16, 16);
            ++out.mediaPackets[preamble.mTrackNumber];
            out.mediaTypes[preamble.mTrackNumber] = static_cast<int>(preamble.mMediaType);
            break;
        }
        case 0xFB:
            ++out.eos;
            break;
        default:
            break;
        }
        // The declared length includes the header, so adding it to the packet's start lands on the
        // next header.
        offset += static_cast<int>(length);
    }
}

double Number(const std::string& text)
{
    // An absent duration becomes -1, which cannot come near the positive durations expected, so it
    // fails the comparison instead of passing as zero.
    return text.empty() ? -1 : std::atof(text.c_str());
}

} // namespace

// Each codec gets its own two-second file with one video and one mono audio input. Three streams
// are expected all the same, since the file also holds a time code track, which ffprobe lists as a
// data stream. The library's view and ffprobe's view are then compared track by track.
TEST(GxfInterop, FfmpegFilesParseToFfprobesStreamsAndDurations)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        const char* codec;
        int videoType;
        const char* ffprobeCodec;
    };
    for (const Case& c : {Case{"m2.gxf", "mpeg2video", 12, "mpeg2video"}, Case{"dv.gxf", "dvvideo", 14, "dvvideo"}}) {
        const std::string path = dir.File(c.name);
        Output(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                           "sine=frequency=1000:sample_rate=48000 -t 2 -c:v ") +
               c.codec + " -pix_fmt yuv420p -c:a pcm_s16le -ac 1 '" + path + "' 2>&1");
        const Bytes file = ReadAll(path);
        // The command's result is not looked at, so an encode that failed shows up here as a file
        // that is too small.
        ASSERT_GT(file.size(), 100000u) << c.name;
        Parsed parsed;
        ParseFile(file, parsed);
        EXPECT_EQ(parsed.maps, 1);
        EXPECT_EQ(parsed.flts, 1);
        EXPECT_EQ(parsed.eos, 1);

        const auto streams = Probe(path);
        ASSERT_EQ(streams.size(), 3u) << c.name;
        const GxfMap& map = parsed.lib.mMap;
        // This has to be an ASSERT: the loop below takes one stream per track with at(), which
        // throws if there are more tracks than streams.
        ASSERT_EQ(map.mTrackDescriptions.size(), streams.size());
        EXPECT_EQ(parsed.umfTracks, static_cast<int>(streams.size()));
        // Each map track is one ffprobe stream, in id order.
        int index = 0;
        int videoTrack = -1;
        for (const auto& track : map.mTrackDescriptions) {
            const auto& s = streams.at(index++);
            const int type = track.second.mMediaType;
            if (OmekGxfLib::IsVideoMediaType(type)) {
                EXPECT_EQ(type, c.videoType);
                EXPECT_EQ(s.at("codec_name"), c.ffprobeCodec);
                videoTrack = track.first;
                const MapTrackDescription& rate = track.second.mDescriptions.at(MapTrackDescriptionTagFrameRate);
                EXPECT_EQ(rate.mValue, 6); // 25 frames per second
                EXPECT_EQ(s.at("r_frame_rate"), "25/1");
                // Every video packet ffprobe counts is a media packet of the track.
                EXPECT_EQ(parsed.mediaPackets[track.first], std::stoi(s.at("nb_read_packets")));
            } else if (type == 10) {
                EXPECT_EQ(s.at("codec_name"), "pcm_s16le");
                EXPECT_EQ(s.at("sample_rate"), "48000");
                EXPECT_EQ(parsed.mediaPackets[track.first], std::stoi(s.at("nb_read_packets")));
            } else {
                EXPECT_TRUE(type == 7 || type == 8) << type;
                EXPECT_EQ(s.at("codec_type"), "data");
            }
        }
        // Durations: the material's field range at two fields per frame.
        const double seconds = (parsed.lib.mLastField - parsed.lib.mFirstField) / 50.0;
        // One field lasts 0.02 seconds at 50 fields per second. The tolerance of 0.021 lets a
        // stream differ by one field, while two fields, 0.04 seconds, fail.
        for (const auto& s : streams)
            EXPECT_NEAR(Number(s.second.at("duration")), seconds, 0.021) << c.name;
        // The field locator table covers the fields with ascending positions.
        ASSERT_GT(parsed.lib.mFltEntriesFilled, 0u);
        // Entries times fields per entry is the span the table can locate, and it must reach the
        // material's whole field range.
        EXPECT_GE(parsed.lib.mFltFieldsPerEntry * parsed.lib.mFltEntriesFilled,
                  parsed.lib.mLastField - parsed.lib.mFirstField);
        // Equal neighbours are accepted, because both fields of a frame can lie in the same packet
        // and so share a position.
        for (std::uint32_t i = 1; i < parsed.lib.mFltEntriesFilled; ++i)
            EXPECT_GE(parsed.lib.mpFlt[i], parsed.lib.mpFlt[i - 1]);

        // The search finds frame 37's video packet from the start of the file.
        const std::uint8_t* packet = nullptr;
        MediaPreamble preamble;
        std::uint32_t length = 0;
        std::int32_t distance = 0;
        bool decided = false;
        // Fields advance by two per frame, so frame 37 begins at field 2 x 37 = 74. The track id
        // comes from the loop over the map above, so the search has to follow it.
        ASSERT_TRUE(parsed.lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, file.data(),
                                                   static_cast<int>(file.size()), 0, 0, true, c.videoType, 74,
                                                   static_cast<std::uint8_t>(videoTrack), 0));
        EXPECT_EQ(preamble.mMediaFieldNumber, 74u);
        EXPECT_EQ(preamble.mTimeLineFieldNumber, 74u);
    }
}

// The map, locator table and UMF packets stand before the media but hold values known only after
// it, such as positions and the last field. So the test first fills the map and UMF packets to
// learn the size of the head, then builds the body with positions counted from there, and finally
// fills the head packets again with the real values. This works only if their sizes stay the same,
// which is asserted.
TEST(GxfInterop, FfprobeReadsAFileBuiltFromOurPackets)
{
    qemtest::TempDir dir;
    // MPEG-2 frames ffmpeg encodes, taken out of its GXF media packets.
    const std::string source = dir.File("source.gxf");
    Output("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -pix_fmt yuv420p '" +
           source + "' 2>&1");
    const Bytes src = ReadAll(source);
    ASSERT_GT(src.size(), 10000u);
    std::vector<Bytes> frames;
    {
        OmekGxfLib scan;
        int offset = 0;
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        // With 0xBF as the wanted type the search passes over map, table and UMF packets by
        // itself.
        while (offset <= static_cast<int>(src.size()) - 16 &&
               scan.FindNextPacket(&packet, &type, &length, src.data(), static_cast<int>(src.size()), offset, 0xBF)) {
            // Byte 16 is the first byte of the preamble, the media type. Type 12 is the MPEG-2
            // video, so the file's other media packets are left out.
            if (packet[16] == 12) {
                // The payload length is a 24-bit big-endian number in the last three field
                // information bytes. A payload of 1,004 bytes reads 00 03 EC.
                const std::uint32_t payload =
                    static_cast<std::uint32_t>(packet[23] << 16 | packet[24] << 8 | packet[25]);
                // The frame starts after the 16-byte header and the 16-byte preamble. Taking the
                // smaller of the two lengths keeps the copy inside the packet.
                frames.emplace_back(packet + 32, packet + 32 + std::min(payload, length - 32));
            }
            // The step starts at the packet found and not at the old offset, since the search may
            // have skipped packets in between.
            offset = static_cast<int>(packet - src.data()) + static_cast<int>(length);
        }
    }
    ASSERT_EQ(frames.size(), 50u);

    OmekGxfLib lib;
    ASSERT_TRUE(lib.AddMapTrack(0, 12));
    ASSERT_TRUE(lib.AddMapTrackDescription(0, MapTrackDescriptionTagName, "V0"));
    ASSERT_TRUE(lib.AddMapTrackDescription(0, MapTrackDescriptionTagFrameRate, 6));
    ASSERT_TRUE(lib.AddMapTrackDescription(0, MapTrackDescriptionTagLinePerFrame, 2));
    ASSERT_TRUE(lib.AddMapTrackDescription(0, MapTrackDescriptionTagFieldsPerFrame, 2));
    ASSERT_TRUE(lib.AddMapTrack(1, 10));
    ASSERT_TRUE(lib.AddMapTrackDescription(1, MapTrackDescriptionTagName, "A0"));
    ASSERT_TRUE(lib.AddMapTrackDescription(1, MapTrackDescriptionTagFrameRate, -2));
    ASSERT_TRUE(lib.AddMapTrack(2, 8));
    ASSERT_TRUE(lib.AddMapTrackDescription(2, MapTrackDescriptionTagName, "T0"));
    ASSERT_TRUE(lib.AddMapTrackDescription(2, MapTrackDescriptionTagFrameRate, 6));
    ASSERT_TRUE(lib.AddMapTrackDescription(2, MapTrackDescriptionTagLinePerFrame, 2));
    ASSERT_TRUE(lib.AddMapTrackDescription(2, MapTrackDescriptionTagFieldsPerFrame, 2));
    // Zeros reserve these entries before the head is measured. The last field, mark out and stream
    // size set after the loop then replace values without making the map packet longer.
    for (int tag = 0x41; tag <= 0x45; ++tag)
        ASSERT_TRUE(lib.AddMapMaterialData(tag, 0));
    ASSERT_TRUE(lib.AddMapMaterialData(MapMaterialDataTagName, "ours"));

    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(lib.FillMapPacket(blob, &filled));
    // Kept apart because filled is overwritten by the next call, and needed again to check the
    // second map packet.
    const int mapSize = filled;
    ASSERT_TRUE(lib.FillUmfPacket(blob, &filled, 0, false));
    // The offset of the first media packet: map, then 4,024 bytes for the locator table packet,
    // then UMF. The assertion on the finished head further down confirms the sum.
    const int head = mapSize + 4024 + filled;

    Bytes body;
    const Bytes silence(1920 * 2, 0); // 25 fps: 1920 samples a frame
    for (std::size_t f = 0; f < frames.size(); ++f) {
        ASSERT_TRUE(lib.FillMediaPacket(0, blob, &filled, frames[f].data(), static_cast<int>(frames[f].size())));
        // The position must be taken before the frame is appended, so that it names the first byte
        // of its video packet. Both fields of the frame point there: frame 3 enters it for fields
        // 6 and 7.
        const Omek::Huge position = head + static_cast<Omek::Huge>(body.size());
        lib.AddFieldLocation(static_cast<std::uint32_t>(2 * f), position);
        lib.AddFieldLocation(static_cast<std::uint32_t>(2 * f + 1), position);
        Append(body, FromBlob(blob, filled));
        // Audio is cached, so most calls report 0 bytes and add nothing. At 3,840 bytes a frame
        // the 65,536 of a packet are reached in the 18th and the 35th call.
        ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, silence.data(), static_cast<int>(silence.size())));
        Append(body, FromBlob(blob, filled));
        QemCore::Blob sample;
        int sampleSize = 0;
        ASSERT_TRUE(lib.CreateTimecodeSample(sample, &sampleSize, 0x10000000u + static_cast<std::uint32_t>(f % 25), 0));
        ASSERT_TRUE(lib.FillMediaPacket(2, blob, &filled, reinterpret_cast<std::uint8_t*>(sample.data), 8));
        Append(body, FromBlob(blob, filled));
    }
    // Audio and time code still hold a remainder in their caches, 60,928 bytes of audio here.
    // Video is written frame by frame and has nothing to flush. The flush must come before the end
    // of stream packet.
    for (std::uint8_t track : {1, 2}) {
        ASSERT_TRUE(lib.FlushMediaPacket(track, blob, &filled));
        Append(body, FromBlob(blob, filled));
    }
    ASSERT_TRUE(lib.FillEndOfStreamPacket(blob, &filled));
    Append(body, FromBlob(blob, filled));

    const std::int32_t fields = static_cast<std::int32_t>(2 * frames.size());
    // The last field is an exclusive end: 50 frames occupy fields 0 to 99 and the value stored is
    // 100.
    ASSERT_TRUE(lib.AddMapMaterialData(MapMaterialDataTagLastField, fields));
    ASSERT_TRUE(lib.AddMapMaterialData(MapMaterialDataTagMarkOut, fields));
    // The size is given in units of 1,024 bytes and covers the head as well as the body.
    ASSERT_TRUE(
        lib.AddMapMaterialData(MapMaterialDataTagStreamSize, static_cast<std::int32_t>((head + body.size()) / 1024)));
    Bytes file;
    ASSERT_TRUE(lib.FillMapPacket(blob, &filled));
    ASSERT_EQ(filled, mapSize);
    Append(file, FromBlob(blob, filled));
    ASSERT_TRUE(lib.FillFieldLocatorTablePacket(blob, &filled, 0, static_cast<std::uint32_t>(fields)));
    Append(file, FromBlob(blob, filled));
    ASSERT_TRUE(lib.FillUmfPacket(blob, &filled, fields, true));
    Append(file, FromBlob(blob, filled));
    // Every position in the locator table was counted from head, so a different size here would
    // shift all of them.
    ASSERT_EQ(static_cast<int>(file.size()), head);
    Append(file, body);
    const std::string path = dir.File("ours.gxf");
    ASSERT_TRUE(qemtest::WriteFile(path, std::string(file.begin(), file.end())));

    const auto streams = Probe(path);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams.at(0).at("codec_name"), "mpeg2video");
    EXPECT_EQ(streams.at(0).at("r_frame_rate"), "25/1");
    EXPECT_EQ(streams.at(0).at("nb_read_packets"), "50");
    EXPECT_NEAR(Number(streams.at(0).at("duration")), 2.0, 0.001);
    EXPECT_EQ(streams.at(1).at("codec_name"), "pcm_s16le");
    EXPECT_EQ(streams.at(1).at("sample_rate"), "48000");
    EXPECT_EQ(streams.at(1).at("nb_read_packets"), "3"); // 96,000 samples in 32,768-sample packets
    EXPECT_EQ(streams.at(2).at("codec_type"), "data");
    // ffmpeg decodes every frame of it.
    EXPECT_EQ(std::atoi(Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 '" +
                               path + "'")
                            .c_str()),
              50);

    // And our own packet walk sees what we wrote.
    Parsed parsed;
    ParseFile(file, parsed);
    EXPECT_EQ(parsed.mediaPackets[0], 50);
    EXPECT_EQ(parsed.mediaPackets[1], 3);
    // Each of the 50 samples fills two entries, one per field. These 100 entries stay below the
    // 504 of a full packet, so only the flush writes one.
    EXPECT_EQ(parsed.mediaPackets[2], 1);
    EXPECT_EQ(parsed.lib.mLastField, 100u);
    EXPECT_EQ(parsed.lib.mFltFieldsPerEntry, 1u);
    EXPECT_EQ(parsed.lib.mFltEntriesFilled, 101u);
}
