// The ring and file bufstreams of the MPEG writer.
#include "omek/codec/McBufstreams.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(McRingBufstream, GuardAreaMakesAWrappingChunkContiguous)
{
    McRingBufstream* ring = McRingBufstreamNew(16, 5, nullptr);
    ASSERT_NE(ring, nullptr);
    McRing& r = ring->ring;
    EXPECT_EQ(r.start, 4u);
    EXPECT_EQ(r.end, 20u);
    EXPECT_EQ(ring->output.chunksize(&ring->output), 4u);
    EXPECT_EQ(ring->output.flags, 1u);
    EXPECT_EQ(ring->input.flags, 0u);
    EXPECT_EQ(ring->input.usable_bytes(&ring->input), 0u);  // read == write: empty
    // 14 bytes in, 6 read: 2 left before the end
    std::uint8_t bytes[14];
    for (int i = 0; i < 14; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(ring->output.copybytes(&ring->output, bytes, 14), 14u);
    std::uint8_t out[6];
    ASSERT_EQ(ring->input.copybytes(&ring->input, out, 6), 6u);
    EXPECT_EQ(out[5], 5);
    std::uint8_t* block = ring->output.request(&ring->output, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block - r.memory, 2);  // 2 bytes into the guard area
    std::memcpy(block, "\xA0\xA1\xA2\xA3", 4);
    EXPECT_EQ(ring->output.confirm(&ring->output, 4), 4u);
    EXPECT_EQ(r.memory[18], 0xA0);
    EXPECT_EQ(r.memory[19], 0xA1);
    EXPECT_EQ(r.write, r.start + 2);
    // the reader sees 8 + 4 bytes in order, the wrapped chunk in one piece
    EXPECT_EQ(ring->input.usable_bytes(&ring->input), 12u);
    std::uint8_t all[12];
    ASSERT_EQ(ring->input.copybytes(&ring->input, all, 8), 8u);
    std::uint8_t* tail = ring->input.request(&ring->input, 4);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(0, std::memcmp(tail, "\xA0\xA1\xA2\xA3", 4));
    McRingBufstreamRelease(ring);
}

TEST(McRingBufstream, WriterStopsOneShortOfTheReader)
{
    McRingBufstream* ring = McRingBufstreamNew(16, 5, nullptr);
    ASSERT_NE(ring, nullptr);
    McRing& r = ring->ring;
    r.read = 10;
    r.write = 7;  // 3 behind read
    EXPECT_EQ(McRingFreeSpace(r), 2u);
    EXPECT_EQ(ring->output.request(&ring->output, 3), nullptr);
    std::uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(ring->output.copybytes(&ring->output, three, 3), 2u);
    EXPECT_EQ(r.write, 9u);
    McRingBufstreamRelease(ring);
    EXPECT_EQ(McRingBufstreamNew(4, 5, nullptr), nullptr);
}

// A writer whose reader keeps up writes from the ring's start every time
// (reserve and copy alike), and the reader gets each piece as written.
TEST(McRingBufstream, AnEmptyRingTakesTheNextWriteAtItsStart)
{
    McRingBufstream* ring = McRingBufstreamNew(64, 9, nullptr);
    ASSERT_NE(ring, nullptr);
    McRing& r = ring->ring;
    std::uint8_t piece[20], out[20];
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 20; ++i)
            piece[i] = static_cast<std::uint8_t>(round * 20 + i);
        if (round % 2) {
            ASSERT_EQ(ring->output.copybytes(&ring->output, piece, 20), 20u);
        } else {
            std::uint8_t* block = ring->output.request(&ring->output, 20);
            ASSERT_EQ(block, r.memory + r.start) << round;
            std::memcpy(block, piece, 20);
            ASSERT_EQ(ring->output.confirm(&ring->output, 20), 20u);
        }
        EXPECT_EQ(r.write, r.start + 20) << round;
        ASSERT_EQ(ring->input.copybytes(&ring->input, out, 20), 20u);
        EXPECT_EQ(0, std::memcmp(out, piece, 20)) << round;
        EXPECT_EQ(ring->input.usable_bytes(&ring->input), 0u);
    }
    // A ring that is not empty goes on where it is.
    ASSERT_EQ(ring->output.copybytes(&ring->output, piece, 20), 20u);
    ASSERT_EQ(ring->input.copybytes(&ring->input, out, 5), 5u);
    ASSERT_EQ(ring->output.copybytes(&ring->output, piece, 3), 3u);
    EXPECT_EQ(r.write, r.start + 23);
    McRingBufstreamRelease(ring);
}

TEST(McRingBufstream, ManyChunksSurviveTheWrapInOrder)
{
    McRingBufstream* ring = McRingBufstreamNew(64, 9, nullptr);
    ASSERT_NE(ring, nullptr);
    std::vector<std::uint8_t> written, read;
    std::uint8_t next = 0;
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t n = 1 + round % 8;
        if (std::uint8_t* block = ring->output.request(&ring->output, n)) {
            for (std::uint32_t i = 0; i < n; ++i)
                written.push_back(block[i] = next++);
            ring->output.confirm(&ring->output, n);
        }
        const std::uint32_t m = 1 + (round * 5) % 8;
        if (const std::uint8_t* block = ring->input.request(&ring->input, m)) {
            read.insert(read.end(), block, block + m);
            ring->input.confirm(&ring->input, m);
        }
    }
    ASSERT_FALSE(read.empty());
    ASSERT_LE(read.size(), written.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
    McRingBufstreamRelease(ring);
}

TEST(McFileBufstream, SplitNamesAndFileName)
{
    qemtest::TempDir dir;
    const std::u16string name = McUtf8ToUtf16(dir.File("take.mpg"));
    bufstream_tt* bs = open_file_buf_write(name.c_str(), 64, nullptr);
    ASSERT_NE(bs, nullptr);
    std::uint8_t data[100];
    std::memset(data, 7, sizeof data);
    EXPECT_EQ(bs->copybytes(bs, data, 100), 100u);
    EXPECT_EQ(bs->split(bs), 0);
    std::uint8_t* block = bs->request(bs, 10);
    ASSERT_NE(block, nullptr);
    std::memset(block, 9, 10);
    EXPECT_EQ(bs->confirm(bs, 10), 10u);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_SPLIT, nullptr, 0), 0);
    std::int32_t splits = 0;
    bs->auxinfo(bs, 0, MPEG_AUX_SPLIT_COUNT, &splits, 4);
    EXPECT_EQ(splits, 2);
    char16_t small[4];
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_FILE_NAME, small, sizeof small), -1);
    char16_t full[512];
    ASSERT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_FILE_NAME, full, sizeof full), 0);
    EXPECT_EQ(McUtf16ToUtf8(full), dir.File("take002.mpg"));
    bs->done(bs, 0);
    bs->free(bs);
    EXPECT_EQ(qemtest::ReadFile(dir.File("take.mpg")).size(), 100u);
    EXPECT_EQ(qemtest::ReadFile(dir.File("take001.mpg")).size(), 10u);
    EXPECT_TRUE(qemtest::ReadFile(dir.File("take002.mpg")).empty());

    // no "." in the file's own name: the number is appended (a "." of the folder does not count)
    const std::u16string plain = McUtf8ToUtf16(dir.File("plain"));
    bufstream_tt* second = open_file_buf_write(plain.c_str(), 16, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->split(second), 0);
    second->free(second);  // release finishes first
    std::ifstream check(dir.File("plain001"));
    EXPECT_TRUE(check.good());
}

// A long run of the multiplexer's calls, with pieces from one byte to well
// over the stream's write block (256 KiB): copies, reserves with commits,
// flushes and splits in a random mix. Each file holds exactly the bytes
// given to it, in order; at each flush of the C stream the file on disk
// holds everything accepted except the bytes still in the bufstream's own
// buffer (which stay there); at each split the closed file is complete.
TEST(McFileBufstream, BytesAndFlushPointsAsGiven)
{
    qemtest::TempDir dir;
    const std::uint32_t bufferSize = 1 << 20;
    const std::u16string name = McUtf8ToUtf16(dir.File("run.mpg"));
    bufstream_tt* bs = open_file_buf_write(name.c_str(), bufferSize, nullptr);
    ASSERT_NE(bs, nullptr);
    std::mt19937 random(20261230);
    std::vector<std::string> files(1);  // what each file must hold
    std::uint32_t filled = 0;           // the model of the bufstream's own buffer
    auto onDisk = [&](std::size_t file) {
        struct stat st {};
        const std::string path = dir.File(file == 0 ? "run.mpg" : "run00" + std::to_string(file) + ".mpg");
        return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : std::size_t(-1);
    };
    std::vector<std::uint8_t> piece;
    for (int step = 0; step < 400; ++step) {
        const int op = static_cast<int>(random() % 16);
        // Sizes: mostly packs of a few KiB, now and then one past the block.
        const std::uint32_t n = op % 4 == 0 ? 200000 + random() % 400000 : 1 + random() % 9000;
        piece.resize(n);
        for (auto& b : piece)
            b = static_cast<std::uint8_t>(random());
        std::string& file = files.back();
        if (op < 8) {
            ASSERT_EQ(bs->copybytes(bs, piece.data(), n), n) << step;
            file.append(piece.begin(), piece.end());
            filled = 0;
        } else if (op < 13) {
            std::uint8_t* block = bs->request(bs, n);
            ASSERT_NE(block, nullptr) << step;
            std::memcpy(block, piece.data(), n);
            ASSERT_EQ(bs->confirm(bs, n), n) << step;
            if (filled + n > bufferSize)
                filled = 0;
            filled += n;
            file.append(piece.begin(), piece.end());
        } else if (op < 15) {
            ASSERT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_FLUSH, nullptr, 0), 0);
            EXPECT_EQ(onDisk(files.size() - 1), file.size() - filled) << step;
            std::int64_t count = 0;
            bs->auxinfo(bs, 0, MPEG_AUX_BYTE_COUNT, &count, 8);
            EXPECT_EQ(count, static_cast<std::int64_t>(file.size())) << step;
        } else if (files.size() < 6) {
            ASSERT_EQ(bs->split(bs), 0);
            EXPECT_EQ(onDisk(files.size() - 1), file.size()) << step;
            files.emplace_back();
            filled = 0;
        }
    }
    bs->done(bs, 0);
    bs->free(bs);
    ASSERT_GT(files.size(), 1u);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string path = dir.File(k == 0 ? "run.mpg" : "run00" + std::to_string(k) + ".mpg");
        const std::string got = qemtest::ReadFile(path);
        EXPECT_EQ(got.size(), files[k].size()) << path;
        EXPECT_TRUE(got == files[k]) << path;
    }
}

TEST(McFileBufstream, OpenFailureIsReported)
{
    static std::string message;
    const std::u16string name = u"/nonexistent-folder/x.mpg";
    QemLog::Capture capture;
    EXPECT_EQ(open_file_buf_write(name.c_str(), 16, [](const char* text) { message = text; }), nullptr);
    EXPECT_EQ(message, "BUFSTRM:Unable to open file for writing");
}

// Two navigation packs of sectors 0 and 2, video in both; the fix-up writes
// the next and previous VOBU fields big-endian.
TEST(McFileBufstream, NavigationPackFixUp)
{
    qemtest::TempDir dir;
    const std::u16string name = McUtf8ToUtf16(dir.File("nav.vob"));
    bufstream_tt* bs = open_file_buf_write(name.c_str(), 4096, nullptr);
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_NAV_START, nullptr, 0), 0);
    std::vector<std::uint8_t> sectors(3 * 2048, 0);
    ASSERT_EQ(bs->copybytes(bs, sectors.data(), static_cast<std::uint32_t>(sectors.size())), sectors.size());
    std::uint32_t vobu0[3] = {0, 45000, 1}, vobu1[3] = {2, 45000, 1};
    bs->auxinfo(bs, 0, MPEG_AUX_NAV_VOBU, vobu0, 12);
    bs->auxinfo(bs, 0, MPEG_AUX_NAV_VOBU, vobu1, 12);
    std::uint32_t endTime = 90000;
    bs->auxinfo(bs, 0, MPEG_AUX_NAV_END_TIME, &endTime, 4);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_NAV_AUDIO_STREAM, nullptr, 0), 0);
    std::int32_t sync[2] = {0, 100};
    bs->auxinfo(bs, 0, MPEG_AUX_NAV_AUDIO_SYNC, sync, 8);
    bs->free(bs);
    const std::string file = qemtest::ReadFile(dir.File("nav.vob"));
    ASSERT_EQ(file.size(), sectors.size());
    auto word = [&file](std::size_t at) {
        return (std::uint32_t(std::uint8_t(file[at])) << 24) | (std::uint32_t(std::uint8_t(file[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(file[at + 2])) << 8) | std::uint8_t(file[at + 3]);
    };
    EXPECT_EQ(word(1079), 90000u);                   // VOB video end time
    EXPECT_EQ(word(1265), 0x80000002u);              // next VOBU with video
    EXPECT_EQ(word(1345), 0x80000002u);              // next VOBU
    EXPECT_EQ(word(1349), 0x3FFFFFFFu);              // no previous VOBU
    EXPECT_EQ(word(1341), 0x80000000u);              // forward 1: VOBU 0 itself completes 45000
    EXPECT_EQ(word(1337), 0x80000002u);              // forward 2: VOBU 1
    EXPECT_EQ(word(1333), 0x3FFFFFFFu);              // forward 3: past the range
    EXPECT_EQ(word(4096 + 1349), 0x80000002u);       // VOBU 1: previous VOBU
    EXPECT_EQ(word(4096 + 1353), 0x80000002u);       // VOBU 1: backward 1
    EXPECT_EQ(word(4096 + 1429), 0x80000002u);       // VOBU 1: previous with video
    EXPECT_EQ(std::uint8_t(file[1433]), 0);          // audio sync 100 of stream 0
    EXPECT_EQ(std::uint8_t(file[1434]), 100);
    EXPECT_EQ(std::uint8_t(file[4096 + 1433]), 0x7F);  // no value for VOBU 1: 0x7FFF
}

TEST(McFileBufstream, TablesStopGrowingAtTheirLimits)
{
    qemtest::TempDir dir;
    const std::u16string name = McUtf8ToUtf16(dir.File("limit.vob"));
    bufstream_tt* bs = open_file_buf_write(name.c_str(), 4096, nullptr);
    ASSERT_NE(bs, nullptr);
    bs->auxinfo(bs, 0, MPEG_AUX_NAV_START, nullptr, 0);
    std::vector<std::uint8_t> sector(2048, 0);
    bs->copybytes(bs, sector.data(), 2048);
    for (int i = 0; i < McNavMaxAudioStreams; ++i)
        EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_NAV_AUDIO_STREAM, nullptr, 0), i);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_NAV_AUDIO_STREAM, nullptr, 0), -1);
    for (int i = 0; i < McNavMaxSubpictureStreams; ++i)
        bs->auxinfo(bs, 0, MPEG_AUX_NAV_SUBPIC_STREAM, nullptr, 0);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_AUX_NAV_SUBPIC_STREAM, nullptr, 0), -1);
    // Every VOBU is sector 0, so the sector ends up as the last stored VOBU
    // fixed it: with the 50401st stored it would have no audio value (0x7FFF).
    std::uint32_t vobu[3] = {0, 45000, 1};
    std::int32_t sync[2] = {0, 5};
    for (int i = 0; i < McNavMaxVobus + 1; ++i) {
        bs->auxinfo(bs, 0, MPEG_AUX_NAV_VOBU, vobu, 12);
        bs->auxinfo(bs, 0, MPEG_AUX_NAV_AUDIO_SYNC, sync, 8);
    }
    std::int64_t written = -1;
    bs->auxinfo(bs, 0, MPEG_AUX_BYTE_COUNT, &written, 8);
    EXPECT_EQ(written, 2048);
    bs->free(bs);
    const std::string file = qemtest::ReadFile(dir.File("limit.vob"));
    ASSERT_EQ(file.size(), 2048u);
    EXPECT_EQ(std::uint8_t(file[1433]), 0);
    EXPECT_EQ(std::uint8_t(file[1434]), 5);
}

}  // namespace
