// MPEG stream recordings: the header file and the frame table read from
// bytes (with offsets that point outside the files), and a recording made
// from a transport stream ffmpeg writes, read frame by frame through the clip.
#include "omek/codec/MediaDecoder.h"
#include "omek/codec/MediastreamFiles.h"
#include "omek/codec/OmekMediastream.h"
#include "omek/codec/tests/PrivateAudioSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Expected log texts are built as this prefix plus the message, so a change to the prefix or to
// any message wording in the codec breaks these tests.
const std::string kSource = "vrel/omek/omek_mediastream: ";

// Appends the low n bytes of v, highest byte first. Be(b, 0x0102, 2) pushes 01 then 02, and bits
// of v above 8 * n are dropped without notice.
void Be(Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One metadata structure: a 9-byte identifier whose fourth byte is the type, one length byte, then
// the value. The value therefore starts 10 bytes in, and the tests patch the length at offset 9 of
// a structure.
Bytes Structure(int type, const Bytes& value)
{
    Bytes s = {0x09, 0x88, 0x02, static_cast<std::uint8_t>(type), 0, 0, 0, 0, 0};
    // The length is written in the one-byte form, which holds for values of up to 127 bytes. The
    // longest value used here has 40.
    s.push_back(static_cast<std::uint8_t>(value.size()));
    s.insert(s.end(), value.begin(), value.end());
    return s;
}

// A 132-byte header: start timecode hh:mm:ss:ff, video standard, coding and
// stream type.
Bytes HeaderBytes(int hh, int mm, int ss, int ff, int standard, int coding, int streamType)
{
    // The three values give structures of 30, 50 and 34 bytes (10 more than each value). The body
    // is thus 114 bytes and the file 16 + 2 + 114 = 132, the size at which the parser allows no
    // slack.
    Bytes content(20, 0);
    content[0] = 7;
    // The timecode lies in reverse order, frames first and hours last, so 01:02:03:04 is stored as
    // 4, 3, 2, 1 at offsets 12 to 15.
    content[12] = static_cast<std::uint8_t>(ff);
    content[13] = static_cast<std::uint8_t>(ss);
    content[14] = static_cast<std::uint8_t>(mm);
    content[15] = static_cast<std::uint8_t>(hh);
    Bytes track(40, 0);
    track[20] = static_cast<std::uint8_t>(standard);
    track[21] = static_cast<std::uint8_t>(coding);
    track[22] = static_cast<std::uint8_t>(streamType);
    Bytes meta(24, 0);
    Bytes body;
    for (const Bytes& s : {Structure(1, content), Structure(2, track), Structure(3, meta)})
        body.insert(body.end(), s.begin(), s.end());
    Bytes h(mediastream::kHeaderKey, mediastream::kHeaderKey + 16);
    // 0x81 is the BER long form with one length byte following. Key, marker and length take 18
    // bytes, so the first structure begins at offset 18, which the damaged headers in the test
    // below count from.
    h.push_back(0x81);
    h.push_back(static_cast<std::uint8_t>(body.size()));
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// One picture of the stream: the byte offset of its packet in the stream file, and whether it is a
// key frame. Tables hold entries in display order, so the index is the frame number.
struct Entry {
    std::uint64_t position;
    bool key;
};

// A frame table; copy: {start, end, record length}, or none with length 0.
Bytes FrameTableBytes(const std::vector<Entry>& entries, std::uint32_t copyStart = 0, std::uint32_t copyEnd = 0,
                      std::uint32_t copyLength = 0, std::uint32_t dropFrame = 0)
{
    // These counts make up the area between the fixed header and the entries: e blocks of 16 bytes
    // and f blocks of d bytes, here 16 + 2 * 4 = 24 bytes.
    const std::uint32_t e = 1, f = 2, d = 4;
    const bool copy = copyLength != 0;
    Bytes t;
    // The version announces the copy record. With 0x0101 none is written and the entries follow
    // the filler directly.
    Be(t, copy ? 0x0102 : 0x0101, 2);
    Be(t, 0, 2);
    Be(t, dropFrame, 4);
    Be(t, 0, 4);
    Be(t, d, 4);
    Be(t, e, 4);
    Be(t, f, 4);
    Be(t, 0, 4);
    Be(t, 0, 4);
    Be(t, 0, 4);
    // Two 2-byte and ten 4-byte fields make a 44-byte header. The entry count is at offset 36 and
    // the offset of the entries at 40, positions the damaged tables rely on.
    Be(t, entries.size(), 4);
    // The offset of the entries counts from the end of the 44-byte header: 24 without a copy
    // record and 24 + 68 = 92 with one, so the first entry lies at byte 68 or 136 of the file.
    Be(t, e * 16 + f * d + (copy ? 68 : 0), 4);
    // The filler is not zero, so a reader that lands in it by a wrong offset gets values that
    // stand out instead of plausible zeros.
    t.insert(t.end(), e * 16 + f * d, 0xAB);
    if (copy) {
        // The record always takes 68 bytes here, five 4-byte fields and 48 zeros, whatever length
        // it claims. A false copyLength therefore leaves the entries where the header says they
        // are.
        Be(t, 0, 4);
        Be(t, copyLength, 4);
        Be(t, 0, 4);
        Be(t, copyStart, 4);
        Be(t, copyEnd, 4);
        t.insert(t.end(), 48, 0);
    }
    for (const Entry& entry : entries) {
        Be(t, entry.position, 8);
        // An entry is 10 bytes: the 8-byte position and two flag bytes. The first flag byte is
        // 0x01 for a key frame and 0x08 for another picture; the parser reports an entry whose
        // flags are zero.
        t.push_back(entry.key ? 0x01 : 0x08);
        t.push_back(0);
    }
    return t;
}

// An undamaged header is parsed first and must log nothing. Then each case changes one thing in a
// copy of it and expects both the result and the message that belongs to that damage.
TEST(MediastreamHeader, StructuresAndTheirBounds)
{
    QemLog::Capture log;
    mediastream::Header h;
    Bytes bytes = HeaderBytes(1, 2, 3, 4, 1, 2, 32);
    ASSERT_EQ(bytes.size(), 132u);
    ASSERT_TRUE(mediastream::ParseHeader(bytes.data(), bytes.size(), h));
    EXPECT_EQ(h.tcHours, 1);
    EXPECT_EQ(h.tcMinutes, 2);
    EXPECT_EQ(h.tcSeconds, 3);
    EXPECT_EQ(h.tcFrames, 4);
    EXPECT_EQ(h.videoStandard, 1);
    EXPECT_EQ(h.videoCoding, 2);
    EXPECT_EQ(h.streamType, 32);
    EXPECT_EQ(h.content0, 7);
    EXPECT_STREQ(mediastream::VideoSubformatOf(3), "MPEG-2 Video(m2v)");
    EXPECT_STREQ(mediastream::VideoSubformatOf(9), "Unknown Video");
    EXPECT_TRUE(log.OmekTexts().empty());

    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        const char* message;
    };
    // The file grows to 140 bytes. All three structures still parse, but the parser goes on into
    // the 8 extra bytes, finds no identifier there and fails.
    Bytes trailing = bytes;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8});  // 8 bytes of slack, no identifier
    Bytes slackOk = HeaderBytes(1, 2, 3, 4, 1, 2, 32);
    slackOk.insert(slackOk.begin() + 18, {0xEE, 0xEE});  // two bytes before the first structure
    Bytes noSlack = HeaderBytes(1, 2, 3, 4, 1, 2, 32);
    noSlack.insert(noSlack.begin() + 18, 0xEE);
    // The last byte is dropped to keep the file at 132 bytes, so the inserted byte counts as a
    // misplaced structure and not as slack. Two more bytes, as in slackOk, are accepted with a
    // message.
    noSlack.pop_back();  // 132 bytes: nothing may be skipped
    Bytes beyond = bytes;
    beyond[18 + 9] = 0x84;  // a four-byte BER length far past the file
    // With 0x84 in place of the length, these four bytes become the length 0x7FFFFFFF. Adding that
    // to an offset in a signed 32-bit integer would overflow, so the bound has to be tested
    // without such a sum.
    beyond.insert(beyond.begin() + 28, {0x7F, 0xFF, 0xFF, 0xFF});
    Bytes shortTrack = HeaderBytes(0, 0, 0, 0, 1, 2, 0);
    // The track structure starts at 18 + 30 = 48, so its length byte is at 57. With 39 in place of
    // 40 the next structure is looked for one byte early, on the last byte of the track value.
    shortTrack[18 + 30 + 9] = 39;  // track metadata one byte short, read anyway
    Bytes zeroLength = bytes;
    zeroLength[18 + 9] = 0;
    Bytes badKey = bytes;
    badKey[3] = 0;
    // A file that ends right after the key has no structures to read and still counts as a valid
    // header.
    Bytes keyOnly(mediastream::kHeaderKey, mediastream::kHeaderKey + 16);
    const Case cases[] = {
        {"trailing bytes", trailing, false,
         "OmekMediastream::ReadHeader - No structure identifier found in mediastrem header"},
        {"slack skipped", slackOk, true, "OmekMediastream::ReadHeader - Mediastream header file is abnormal large"},
        {"no slack at 132 bytes", noSlack, false,
         "OmekMediastream::ReadHeader - No structure identifier found in mediastrem header"},
        {"length past the file", beyond, false,
         "OmekMediastream::ReadHeader - Structure runs past the end of the mediastream header"},
        {"short track", shortTrack, false, "OmekMediastream::ReadHeader - Track metadata has wrong length"},
        {"zero length", zeroLength, false,
         "OmekMediastream::ReadHeader -  Invalid length value found in mediastream header"},
        {"bad key", badKey, false, "OmekMediastream::ReadHeader - Invalid mediastream header"},
        {"key only", keyOnly, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages gather in the capture, so it is emptied for each case; otherwise a text left by
        // an earlier case could satisfy the next one.
        log.Clear();
        mediastream::Header parsed;
        EXPECT_EQ(mediastream::ParseHeader(c.bytes.data(), c.bytes.size(), parsed), c.ok);
        if (c.message)
            EXPECT_TRUE(log.Has(kSource + c.message));
    }
    // the short track structure was read before the next one failed to line up
    mediastream::Header partial;
    // The result is false, yet the fields read before the failure stay filled in. Callers must go
    // by the return value and not by whether the header has content.
    mediastream::ParseHeader(shortTrack.data(), shortTrack.size(), partial);
    EXPECT_EQ(partial.videoCoding, 2);
}

// A bad copy record only costs the copy: the table still parses and hasCopy stays false. Damage to
// the entry count, the entry offset or the header length makes the whole table fail.
TEST(MediastreamFrameTable, CopyRecordsAndOffsets)
{
    QemLog::Capture log;
    std::vector<Entry> entries;
    // Positions are 1000 times the frame number and every twelfth frame is a key, so a shifted or
    // misread entry shows at once: entry 24 must be a key at 24000 and entry 25 must not be.
    for (int i = 0; i < 300; ++i)
        entries.push_back({static_cast<std::uint64_t>(i) * 1000, i % 12 == 0});
    mediastream::FrameTable t;
    Bytes bytes = FrameTableBytes(entries, 100, 250, 64, 1);
    ASSERT_TRUE(mediastream::ParseFrameTable(bytes.data(), bytes.size(), t));
    EXPECT_TRUE(t.hasCopy);
    EXPECT_EQ(t.copyStart, 100u);
    EXPECT_EQ(t.copyEnd, 250u);
    EXPECT_EQ(t.dropFrame, 1u);
    ASSERT_EQ(t.frames.size(), 300u);
    EXPECT_EQ(t.frames[24].position, 24000);
    EXPECT_TRUE(t.frames[24].IsKey());
    EXPECT_FALSE(t.frames[25].IsKey());

    struct Case {
        const char* what;
        Bytes bytes;
        bool ok, copy;
        const char* message;
    };
    Bytes huge = FrameTableBytes(entries);
    // Offsets 16 to 19 hold the count of 16-byte blocks. (2^32 - 1) * 16 does not fit in 32 bits,
    // so the place of the copy record has to be worked out in a wider type. The entries are found
    // by their own offset and still load.
    huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;  // first block of 2^32 - 1 entries
    huge[1] = 0x02;                                    // version 0x0102: the copy record lies behind it
    Bytes pastEnd = FrameTableBytes(entries);
    // This is the top byte of the entry offset, which turns 24 into 0x7F000018, about 2 GB past
    // the end of a file of some 3 KB.
    pastEnd[40] = 0x7F;  // entries far behind the file
    Bytes noFrames = FrameTableBytes({});
    Bytes zeroFlags = FrameTableBytes(entries);
    // The second byte from the end is the first flag byte of the last entry. Invalid flags are
    // only reported, and the table is still accepted.
    zeroFlags[zeroFlags.size() - 2] = 0;
    const Case cases[] = {
        {"copy record of length 63", FrameTableBytes(entries, 100, 250, 63), true, false,
         "OmekMediastream::ReadFrameTable - Invalid optional new copy record"},
        {"copy outside the table", FrameTableBytes(entries, 100, 301, 64), true, false,
         "OmekMediastream::ReadFrameTable - Invalid optional new copy record: frames outside the frame table"},
        {"copy record behind the file", huge, true, false,
         "OmekMediastream::ReadFrameTable - Invalid optional new copy record"},
        {"entries behind the file", pastEnd, false, false,
         "OmekMediastream::ReadFrameTable - Not enough frame table entries in file"},
        {"no frames", noFrames, false, false,
         "OmekMediastream::ReadFrameTable - mFrameTableHeader.mHowManyFrames <= 0: Invalid parameter in frame "
         "table!"},
        {"short header", Bytes(43, 0), false, false,
         "OmekMediastream::ReadFrameTable - Frame table file shorter than its header"},
        {"zero flags", zeroFlags, true, false, "OmekMediastream::ReadFrameTable - Invalid frame table frame flags found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        mediastream::FrameTable parsed;
        EXPECT_EQ(mediastream::ParseFrameTable(c.bytes.data(), c.bytes.size(), parsed), c.ok);
        EXPECT_EQ(parsed.hasCopy, c.copy);
        EXPECT_TRUE(log.Has(kSource + c.message));
    }
}

// A recording made of a transport stream ffmpeg writes: its frame table from
// ffprobe's packet positions.
class Recording : public ::testing::Test {
protected:
    // Builds a recording in a temporary directory: the stream as "std" and the header as "header".
    // The frame table "ft" is left to each test, because the tests need different ones; the clip
    // is given the header's path and finds the other two beside it.
    void SetUp() override
    {
        // A key frame comes at least every 12 frames, closed groups keep B pictures from referring
        // to the next group, and the high threshold keeps scene changes from adding keys. Each
        // group can thus be decoded from its own key frame.
        std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 40 "
                              "-c:v mpeg2video -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -f mpegts '" + mDir.File("std") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        command = "ffprobe -v error -select_streams v -show_entries packet=pts,pos,flags -of csv=p=0 '" +
                  mDir.File("std") + "' > '" + mDir.File("packets") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::istringstream lines(qemtest::ReadFile(mDir.File("packets")));
        std::string line;
        // ffprobe lists packets in coding order, where a reference picture comes before the B
        // pictures shown ahead of it. They are collected first and put in display order once the
        // smallest timestamp is known.
        std::vector<std::pair<long long, Entry>> packets;
        long long first = -1;
        while (std::getline(lines, line)) {
            long long pts = 0, pos = 0;
            char flags[8] = {};
            // Lines without a number in both fields are passed over, such as a packet whose
            // position ffprobe gives as N/A. The later count of 40 entries then tells that a
            // packet is lacking.
            if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &pts, &pos, flags) != 3)
                continue;
            packets.push_back({pts, {static_cast<std::uint64_t>(pos), flags[0] == 'K'}});
            if (first < 0 || pts < first)
                first = pts;
        }
        mEntries.assign(packets.size(), {0, false});
        for (const auto& p : packets) {
            // Transport stream timestamps run at 90 kHz, so a frame at 25 per second lasts 3600
            // ticks. A packet 10800 ticks after the first is frame 3.
            const long long n = (p.first - first) / 3600;
            ASSERT_TRUE(n >= 0 && n < static_cast<long long>(mEntries.size())) << line;
            mEntries[static_cast<std::size_t>(n)] = p.second;
        }
        ASSERT_EQ(mEntries.size(), 40u);
        Write("header", HeaderBytes(1, 0, 0, 0, 1, 2, 32));
    }

    void Write(const std::string& name, const Bytes& bytes)
    {
        // The stream is a temporary that is closed at the end of this statement, so the bytes are
        // in the file before a clip opens it.
        std::ofstream(mDir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
    }

    // The frames of the stream decoded by the mediacodecs video decoder.
    std::vector<std::vector<char>> Reference()
    {
        int code = 0;
        const std::string path = mDir.File("std");
        std::unique_ptr<mediacodecs::VideoDecoderIf> d(
            mediacodecs::CreateVideoDecoder(path.c_str(), 0, 1, mediacodecs::OutUyvy8, 64, &code, false));
        std::vector<std::vector<char>> frames;
        // A decoder that can't be created, or a frame that fails, gives an empty or short result.
        // Each test asserts 40 reference frames before it indexes them.
        if (!d)
            return frames;
        // Frames are asked for strictly in order, so the reference does not depend on seeking,
        // which is what the clip is being compared for.
        for (int n = 0; n < 40; ++n) {
            std::vector<char> f(d->GetFrameSize());
            int mode = 1;
            if (!d->GetFrame(n, mode, static_cast<int>(f.size()), f.data()))
                return {};
            frames.push_back(f);
        }
        return frames;
    }

    // Opens and reads one frame the way a player would and returns just the picture bytes. An
    // empty vector means that either call refused, which the tests use to expect a failure.
    static std::vector<char> Frame(OmekMediastream& clip, int n)
    {
        // A UYVY picture takes 2 bytes per pixel, 202752 here. The other 8192 bytes leave room for
        // the clip to place the picture at an offset of its choice.
        std::vector<char> buffer(352 * 288 * 2 + 8192);
        int ho = 0, hs = 0, offset = 0, size = 0;
        if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset,
                                                  &size))
            return {};
        return std::vector<char>(buffer.begin() + offset, buffer.begin() + offset + size);
    }

    qemtest::TempDir mDir;
    std::vector<Entry> mEntries;
};

TEST_F(Recording, FramesByNumberAndCopies)
{
    Write("ft", FrameTableBytes(mEntries));
    const auto reference = Reference();
    ASSERT_EQ(reference.size(), 40u);

    OmekMediastream clip;
    ASSERT_TRUE(clip.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    EXPECT_EQ(clip.GetX(), 352);
    EXPECT_EQ(clip.GetY(), 288);
    EXPECT_EQ(clip.GetPixel(), 3);
    EXPECT_EQ(clip.GetFrameRate(), 25.0);
    EXPECT_EQ(clip.GetScaledClipCount(""), 40);
    EXPECT_STREQ(clip.GetFormatDescription(true), "MPEG TS (mts)");
    std::string subformat;
    EXPECT_TRUE(clip.GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "MPEG-2 Video(m2v)");
    // The order covers reading on, jumps forwards and backwards, the last frame, and steps over
    // the group boundary near frame 12 in both directions. It ends on 30, which the next two steps
    // need as the current frame.
    for (int n : {0, 1, 2, 17, 5, 39, 38, 12, 13, 11, 30}) {
        const auto frame = Frame(clip, n);
        ASSERT_EQ(frame.size(), reference[n].size()) << n;
        EXPECT_TRUE(frame == reference[n]) << n;
    }
    // an exact request for the current frame decodes nothing
    const int packets = clip.VideoDecoder()->DecodedPackets();
    EXPECT_TRUE(Frame(clip, 30) == reference[30]);
    EXPECT_EQ(clip.VideoDecoder()->DecodedPackets(), packets);
    // the start timecode 01:00:00:00 plus frame 30
    int tc = 0, userBits = 0;
    ASSERT_TRUE(clip.GetTimeCode(&tc, &userBits));
    // The mask keeps the BCD digits of hours, minutes, seconds and frames and drops the flag bits.
    // Frame 30 is one second and five frames, so 01:00:00:00 becomes 01:00:01:05.
    EXPECT_EQ(tc & 0x3F7F7F3F, 0x01000105);  // 30 frames at 25 per second

    // a copy of frames 5..20 of the recording
    Write("ft", FrameTableBytes(mEntries, 5, 20, 64));
    OmekMediastream copy;
    ASSERT_TRUE(copy.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    // The end of a copy is exclusive: 20 - 5 = 15 frames, the last of them frame 19 of the
    // recording. Frame 15 is refused although the stream does contain frame 20.
    EXPECT_EQ(copy.GetScaledClipCount(""), 15);
    EXPECT_EQ(copy.FrameOffset(), 5);
    EXPECT_TRUE(Frame(copy, 0) == reference[5]);
    EXPECT_TRUE(Frame(copy, 14) == reference[19]);
    QemLog::Capture log;
    EXPECT_TRUE(Frame(copy, 15).empty());
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
}

// Scrubbing reads: shuttling fast (10x forwards, 4x backwards) shows the
// key frame nearest to the frame asked for; slower continuous play takes a
// frame within the tolerance; without valid hints every read is exact.
TEST_F(Recording, ScrubbingReadsTakeTheNearestIntraFrame)
{
    Write("ft", FrameTableBytes(mEntries));
    const auto reference = Reference();
    ASSERT_EQ(reference.size(), 40u);
    // Key frames are taken from the table rather than assumed at multiples of 12, so the frame
    // numbers below hold for whatever grouping ffmpeg wrote.
    std::vector<int> keys;
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].key)
            keys.push_back(static_cast<int>(i));
    ASSERT_GE(keys.size(), 3u);
    OmekMediastream clip;
    ASSERT_TRUE(clip.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    clip.mPlayHints.valid = true;
    clip.mPlayHints.normalPlay = true;
    clip.mPlayHints.stepping = false;
    // The nearest key may lie on either side, whatever the direction of play: two frames past
    // keys[1] shows keys[1], and one frame before keys[2] shows keys[2].
    const struct {
        bool forward;
        double speed;
        int frame, shown;
    } shuttles[] = {{true, 10.0, keys[1] + 2, keys[1]}, {false, -4.0, keys[2] - 1, keys[2]},
                    {true, 25.0, keys[2] + 1, keys[2]}};
    for (const auto& shuttle : shuttles) {
        clip.mPlayHints.forward = shuttle.forward;
        clip.mPlayHints.speed = shuttle.speed;
        EXPECT_TRUE(Frame(clip, shuttle.frame) == reference[shuttle.shown]) << shuttle.frame;
        EXPECT_EQ(clip.VideoDecoder()->CurrentFrame(), shuttle.shown);
    }
    // 3x forwards, not frame-accurate: a frame within two of the one asked for
    clip.mPlayHints.forward = true;
    clip.mPlayHints.speed = 3.0;
    // Six frames past a key is near the middle of a group, so a picture within two frames of it
    // can't be the key before it. That tells tolerant play apart from shuttling.
    const int asked = keys[1] + 6;
    const auto near = Frame(clip, asked);
    const std::int64_t shown = clip.VideoDecoder()->CurrentFrame();
    EXPECT_LE(std::llabs(shown - asked), 2);
    EXPECT_TRUE(near == reference[static_cast<std::size_t>(shown)]);
    // 4x forwards is below the shuttle limit: not a key frame unless near one
    clip.mPlayHints.speed = 4.0;
    Frame(clip, keys[1] + 5);
    EXPECT_LE(std::llabs(clip.VideoDecoder()->CurrentFrame() - (keys[1] + 5)), 2);
    // The speed is still 4.0 here. Only the valid flag changes, and that alone must bring back
    // exact reads.
    clip.mPlayHints.valid = false;
    EXPECT_TRUE(Frame(clip, keys[1] + 2) == reference[keys[1] + 2]);
}

TEST_F(Recording, RefusedRecordings)
{
    QemLog::Capture log;
    // a frame position outside the stream file
    std::vector<Entry> entries = mEntries;
    int key = 30;
    // Walks back to the key frame at or before frame 30, since decoding frame 30 has to start
    // there. Spoiling another entry would not reach the position being tested.
    while (key > 0 && !entries[key].key)
        --key;
    ASSERT_GT(key, 12);
    // 2^40 bytes lies far beyond the stream file. The clip still opens, and the position is
    // refused only when a frame needs it.
    entries[key].position = 1ull << 40;
    Write("ft", FrameTableBytes(entries));
    OmekMediastream clip;
    ASSERT_TRUE(clip.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    EXPECT_TRUE(Frame(clip, 30).empty());
    EXPECT_TRUE(log.HasPart("outside the stream file"));
    // the audio clip of a recording whose stream file is gone
    OmekMediastream audio;
    // The stream is kept in memory so that it can be written back below. The test without a frame
    // table then fails for the lack of the table alone.
    const std::string stream = qemtest::ReadFile(mDir.File("std"));
    std::remove(mDir.File("std").c_str());
    EXPECT_FALSE(audio.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "audio=1", false));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::AnalyzeHeader - mpAudioDecoder->OpenFile(mpeg_path) failed!"));
    std::vector<char> samples(65536);
    int offset = 0, filled = 0;
    // A clip whose opening failed has no audio decoder, and loading from it must return false with
    // a message instead of using a null pointer.
    EXPECT_FALSE(audio.LoadAudioFrames(0, 10, samples.data(), static_cast<int>(samples.size()), &offset, &filled));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::LoadAudioFrames - !mpAudioDecoder"));
    Write("std", Bytes(stream.begin(), stream.end()));
    // no frame table
    std::remove(mDir.File("ft").c_str());
    OmekMediastream noTable;
    EXPECT_FALSE(noTable.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::ReadFrameTable - Unable to open frame table file"));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::AnalyzeHeader - Reading frame table failed"));
    // the probe
    const Bytes header = HeaderBytes(0, 0, 0, 0, 1, 2, 0);
    // AnalyzeHeader also works on bytes in memory without opening a recording, so the clip whose
    // opening failed can be used for it. The second buffer has 19 characters and no header key.
    EXPECT_TRUE(audio.AnalyzeHeader(reinterpret_cast<const char*>(header.data()), 0, 132, nullptr));
    EXPECT_FALSE(audio.AnalyzeHeader("not a header at all", 0, 19, nullptr));
    EXPECT_TRUE(log.Has("No valid mediastream header"));
}

}  // namespace

namespace {

// Drives the video decoder directly, without a clip, so that its current frame and its key frame
// search can be seen. Each step starts from the position the one before left, so their order
// matters.
TEST_F(Recording, KeyFrameSearchAndShuttling)
{
    std::vector<mediastream::FrameRecord> frames(mEntries.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].position = static_cast<std::int64_t>(mEntries[i].position);
        frames[i].flags[0] = mEntries[i].key ? 0x01 : 0x08;
    }
    std::vector<int> keys;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].IsKey())
            keys.push_back(static_cast<int>(i));
    ASSERT_GE(keys.size(), 3u);
    ASSERT_EQ(keys[0], 0);
    const auto reference = Reference();
    ASSERT_EQ(reference.size(), 40u);
    const std::string path = mDir.File("std");
    const std::int64_t size = static_cast<std::int64_t>(qemtest::ReadFile(path).size());

    // The decoder is given a pointer to the table and goes on reading it, as the flag changes at
    // the end show. The vector must outlive the decoder and must not be resized meanwhile.
    MpegVideoStreamDecoder decoder(12, 25.0, 40, &frames, size);
    ASSERT_TRUE(decoder.Start(path));
    EXPECT_EQ(decoder.CurrentFrame(), 0);
    std::vector<std::uint8_t> picture(decoder.PictureSize());
    // shuttling: the key frame nearest to the frame asked for
    ASSERT_TRUE(decoder.GetIntraFrame(keys[1] + 2, static_cast<int>(picture.size()), picture.data()));
    EXPECT_EQ(decoder.CurrentFrame(), keys[1]);
    EXPECT_EQ(std::memcmp(picture.data(), reference[keys[1]].data(), picture.size()), 0);
    ASSERT_TRUE(decoder.GetIntraFrame(keys[2] - 1, static_cast<int>(picture.size()), picture.data()));
    EXPECT_EQ(decoder.CurrentFrame(), keys[2]);
    // the frame after a shuttle picture: decoded on from a new seek
    ASSERT_TRUE(decoder.GetFrame(keys[2] + 1, static_cast<int>(picture.size()), picture.data(), true, 0));
    EXPECT_EQ(std::memcmp(picture.data(), reference[keys[2] + 1].data(), picture.size()), 0);
    // inexact: within the tolerance, B pictures skipped
    ASSERT_TRUE(decoder.GetFrame(keys[1] + 6, static_cast<int>(picture.size()), picture.data(), false, 2));
    EXPECT_LE(std::llabs(decoder.CurrentFrame() - (keys[1] + 6)), 2);
    // a buffer too small delivers nothing and still succeeds
    ASSERT_TRUE(decoder.GetFrame(7, 10, picture.data(), true, 0));
    // The position moves to frame 7 although no picture was copied. A true result therefore does
    // not prove that the buffer was filled.
    EXPECT_EQ(decoder.CurrentFrame(), 7);

    // frame 0 of a stream whose first key frame is entry 3 (by the table):
    // the backward search fails and the forward search finds it
    frames[0].flags[0] = 0x08;
    frames[3].flags[0] = 0x01;
    // Starting at -1, which is no frame number, shows that the 3 expected below was written by the
    // search.
    std::int64_t key = -1;
    EXPECT_TRUE(decoder.SeekKeyFrame(0, key, true) || key == 3);
    EXPECT_EQ(key, 3);
}

}  // namespace

namespace {

// A recording with video and audio: a program stream ffmpeg writes, with the
// recorder's private stream 2 audio packets (two stereo streams of 16 bits)
// put in front of its packs. The audio clip reads them past the video.
TEST(RecordingWithAudio, VideoAndAudioClips)
{
    qemtest::TempDir dir;
    const std::string video = dir.File("video.mpg");
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 40 -c:v mpeg2video "
                          "-g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -f vob '" + video + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    privateaudiotest::StreamFile audioFile;
    audioFile.packets = 40;
    ASSERT_TRUE(audioFile.Write(dir.File("audio.bin")));
    const std::string audioBytes = qemtest::ReadFile(dir.File("audio.bin"));
    std::vector<std::string> audioPackets;
    // The start code contains zero bytes, so the string needs its length of 4 given; as a plain C
    // string it would be empty.
    for (std::size_t at = audioBytes.find(std::string("\0\0\1\xBF", 4)); at != std::string::npos;
         at = audioBytes.find(std::string("\0\0\1\xBF", 4), at + 4)) {
        // The two bytes after the start code are the length of the rest, high byte first, and 6
        // bytes come before that rest. Bytes 01 02 mean 258, a packet of 264 bytes.
        const std::size_t length = 6 + (static_cast<unsigned char>(audioBytes[at + 4]) << 8 |
                                        static_cast<unsigned char>(audioBytes[at + 5]));
        audioPackets.push_back(audioBytes.substr(at, length));
        // Together with the + 4 in the loop header this resumes the search exactly at the end of
        // the packet, so sample bytes that look like a start code are not taken for one.
        at += length - 4;
    }
    // 40 packets for each of the two stereo streams.
    ASSERT_EQ(audioPackets.size(), 80u);
    // The audio packets in order, two in front of each pack until they run out.
    const std::string videoBytes = qemtest::ReadFile(video);
    const std::string pack("\0\0\1\xBA", 4);
    std::string stream;
    std::size_t next = 0, from = 0;
    for (std::size_t at = videoBytes.find(pack); at != std::string::npos; at = videoBytes.find(pack, at + 4)) {
        // Copies the bytes from the last pack start up to this one before the audio is added. At
        // the first pack there is nothing to copy, so the file begins with audio packets and the
        // video reader has to get past them.
        stream += videoBytes.substr(from, at - from);
        from = at;
        for (int k = 0; k < 2 && next < audioPackets.size(); ++k)
            stream += audioPackets[next++];
    }
    // At two packets per pack, 80 packets need at least 40 packs. With fewer, the audio would end
    // early and the sample count below would be wrong.
    ASSERT_EQ(next, audioPackets.size()) << "too few packs";
    stream += videoBytes.substr(from);
    const std::string path = dir.File("std");
    std::ofstream(path, std::ios::binary).write(stream.data(), static_cast<std::streamsize>(stream.size()));

    // A frame table of the first picture (ffmpeg's program stream gives no
    // byte position for most pictures).
    const std::vector<Entry> entries = {{0, true}};
    const auto write = [&dir](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("ft", FrameTableBytes(entries));
    write("header", HeaderBytes(1, 0, 0, 0, 1, 2, 0));

    // The video clip reads its pictures past the audio packets.
    OmekMediastream pictures;
    ASSERT_TRUE(pictures.OpenSequenceEx(dir.File("header").c_str(), 0, -1, "", false));
    EXPECT_EQ(pictures.GetScaledClipCount(""), 1);
    EXPECT_STREQ(pictures.GetFormatDescription(true), "MPEG PS (mpg)");
    std::vector<char> frame(352 * 288 * 2 + 8192);
    int ho = 0, hs = 0, dataOffset = 0, dataSize = 0;
    ASSERT_TRUE(pictures.OpenFrame(0));
    EXPECT_TRUE(pictures.GetFrame(frame.data(), static_cast<int>(frame.size()), &ho, &hs, &dataOffset, &dataSize));

    // The audio clip: four channels of 32-bit samples, by sample number.
    OmekMediastream audio;
    ASSERT_TRUE(audio.OpenSequenceEx(dir.File("header").c_str(), 0, -1, "audio=1", false));
    EXPECT_EQ(audio.GetAudioFrequency(), 48000.0);
    EXPECT_EQ(audio.GetAudioChannels(), 4);
    EXPECT_EQ(audio.GetAudioBits(), 16);
    // Each packet carries 1920 sample frames, one video frame's worth at 48000 Hz and 25 frames
    // per second, so the length is 76800. An audio clip counts in samples and does not follow the
    // one-entry frame table.
    EXPECT_EQ(audio.GetScaledClipCount(""), 40 * 1920);
    EXPECT_STREQ(audio.GetFormatDescription(true), "MPEG PS(mpg)");
    std::string subformat;
    EXPECT_TRUE(audio.GetProperty("AudioSubformat", subformat));
    EXPECT_EQ(subformat, "PCM Raw Audio");
    std::vector<char> buffer(8192 + 4 * 4 * 4000);
    // Loads count sample frames from start and compares every sample. The first zerosFront and the
    // last zerosBack must be silence, and the rest must match what the audio packets hold at that
    // sample number.
    const auto check = [&](std::int64_t start, int count, int zerosFront, int zerosBack) {
        int offset = -1, filled = -1;
        ASSERT_TRUE(audio.LoadAudioFrames(start, count, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                          &filled))
            << start;
        // A sample frame is four channels of 4 bytes, so 16 bytes each. Silent stretches count as
        // filled too: a request over the edge of the recording is padded, not shortened.
        ASSERT_EQ(filled, count * 16) << start;
        // The clip has to pick an offset that puts the samples on a 4096-byte boundary in memory,
        // which is why the buffer has 8192 bytes to spare.
        ASSERT_EQ((reinterpret_cast<std::uintptr_t>(buffer.data()) + offset) % 4096, 0u);
        const auto* samples = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c) {
                const bool zero = i < zerosFront || i >= count - zerosBack;
                const std::int32_t want =
                    zero ? 0 : privateaudiotest::Expected(c / 2, c % 2, start + i, 16);
                ASSERT_EQ(samples[i * 4 + c], want) << start << " + " << i << " channel " << c;
            }
    };
    check(0, 1000, 0, 0);
    check(1000, 3000, 0, 0);          // goes on from the decoder's position
    check(50000, 2000, 0, 0);         // seeks
    check(12345, 700, 0, 0);          // back again
    check(-300, 1000, 300, 0);        // before the first sample
    // The request starts at 76300 and 500 sample frames are left, so the last 300 of the 800 must
    // be zero.
    check(40 * 1920 - 500, 800, 0, 300);  // past the last
    check(40 * 1920 + 100, 500, 0, 500);  // wholly past the last

    // While scrubbing, sound that may be skipped, fast play and continuous
    // play backwards are silent; a frame-accurate step at play speed is not.
    const struct {
        bool forward, normalPlay, stepping, mute;
        double speed;
        bool silent;
    } scrubs[] = {{true, true, true, true, 1.0, true},   {true, true, true, false, 2.0, true},
                  {false, true, true, false, 1.0, true}, {true, true, true, false, 1.0, false},
                  {false, false, true, false, 1.0, false}};
    for (const auto& scrub : scrubs) {
        audio.mPlayHints.forward = scrub.forward;
        audio.mPlayHints.normalPlay = scrub.normalPlay;
        audio.mPlayHints.stepping = scrub.stepping;
        audio.mPlayHints.muteAudio = scrub.mute;
        audio.mPlayHints.speed = scrub.speed;
        audio.mPlayHints.valid = true;
        SCOPED_TRACE(scrub.speed);
        SCOPED_TRACE(scrub.forward);
        // Fills the buffer with a pattern that is not silence, so the silent cases pass only if
        // the clip writes the zeros itself.
        std::fill(buffer.begin(), buffer.end(), '\x5A');
        check(50000, 1000, scrub.silent ? 1000 : 0, 0);
    }
    audio.mPlayHints.valid = false;
    check(1000, 300, 0, 0);
    QemLog::Capture log;
    int offset = 0, filled = 0;
    // 4000 sample frames need 64000 bytes and the buffer is declared as 4096, so the load must
    // refuse before it writes.
    EXPECT_FALSE(audio.LoadAudioFrames(0, 4000, buffer.data(), 4096, &offset, &filled));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::LoadAudioFrames - (rDataOffset + expected_size) > size"));
    // This clip was opened without "audio=1" and so has no audio decoder, though its stream does
    // contain audio.
    EXPECT_FALSE(pictures.LoadAudioFrames(0, 10, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_TRUE(log.Has(kSource + "OmekMediastream::LoadAudioFrames - !mpAudioDecoder"));
}


// A read the disk refuses of the header file or of the frame table fails
// the opening, and the log names the reason; on a good disk the same
// recording opens.
TEST_F(Recording, ARefusedReadOfTheHeaderOrTheFrameTableFailsTheOpening)
{
    Write("ft", FrameTableBytes(mEntries));
    {
        OmekMediastream good;
        // Shows that the recording opens when nothing is refused, so the failures below come from
        // the fault and not from the files.
        ASSERT_TRUE(good.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false));
    }
    for (const char* file : {"header", "ft"}) {
        SCOPED_TRACE(file);
        QemLog::Capture log;
        OmekMediastream clip;
        // Starts as true so that only the call itself can make it false.
        bool opened = true;
        int refused = 0;
        {
            // The fault lasts only for this block. Its count is read before the block ends, and
            // the checks run after the disk behaves normally again.
            qemtest::TransferFault fault(mDir.File(file), 40, false);
            opened = clip.OpenSequenceEx(mDir.File("header").c_str(), 0, -1, "", false);
            refused = fault.Failed();
        }
        // Without a refused read the opening would have failed for some other reason, and the test
        // would prove nothing about read errors.
        EXPECT_GT(refused, 0) << "no read reached the fault";
        EXPECT_FALSE(opened);
        EXPECT_TRUE(log.HasPart("Input/output error"));
    }
}

}  // namespace
