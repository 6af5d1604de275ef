// The partitioned video store: store files and raw disk sets (disk-image
// files standing for the physical drives), read through the store library
// and through the clip module.

#include "omek/image/OmekPvfs.h"
#include "omek/image/QemFileLayout.h"
#include "omek/image/qemfile.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace h = qemfile::header;
using qemfile::Put32;

namespace {

void PutAt(const std::string& path, std::int64_t offset, const void* bytes, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes, 1, size, f), size);
    std::fclose(f);
}

// The byte of frame f at position i of its video.
unsigned char VideoByte(int f, int i)
{
    return static_cast<unsigned char>(f * 31 + i * 7 + (i >> 8));
}

// A store file: frames of 8192 bytes from offset 4096, the video of
// 64 x 4 pixels of 8-bit 4:2:2 at 4096 in each.
std::string StoreFile(const qemtest::TempDir& dir, int frames, int bits = 8)
{
    std::vector<unsigned char> block(4096, 0);
    std::memcpy(block.data(), qemfile::header::kMagic, 8);
    Put32(block.data(), h::VersionMajor, 1);
    Put32(block.data(), h::VersionMinor, 1);
    Put32(block.data(), h::FrameCount, static_cast<std::uint32_t>(frames));
    Put32(block.data(), h::FrameSize, 8192);
    Put32(block.data(), h::OffsetLow, 4096);
    Put32(block.data(), h::FrameHeaderSize, 512);
    Put32(block.data(), h::VideoOffset, 4096);
    Put32(block.data(), h::VideoSize, 4096);
    Put32(block.data(), h::Width, 64);
    Put32(block.data(), h::Height, 4);
    Put32(block.data(), h::Bits, static_cast<std::uint32_t>(bits));
    Put32(block.data(), h::Fps, 25);
    Put32(block.data(), h::ColourMode, 2);
    Put32(block.data(), h::VideoDataSize, 512);
    std::strcpy(reinterpret_cast<char*>(block.data()) + h::Created, "2026-12-17 10:00");
    std::strcpy(reinterpret_cast<char*>(block.data()) + h::Program, "recorder 5");
    const std::string path = dir.File("store.qem");
    PutAt(path, 0, block.data(), block.size());
    std::vector<unsigned char> frame(8192, 0);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 512; ++i)
            frame[4096 + static_cast<std::size_t>(i)] = VideoByte(f, i);
        PutAt(path, 4096 + static_cast<std::int64_t>(f) * 8192, frame.data(), frame.size());
    }
    return path;
}

// Raw disk images: a label at the first track boundary (63 sectors of 512
// bytes), the partition table at 65536 on video disk 0, partitions from
// 1 MiB. Frames of 64 x 32 pixels of 8-bit 4:2:2 in two stripes: frame size
// 1024 (header) + 4096 (video) padded to 8192, stripes of 4096.
struct DiskSetImages {
    struct Disk {
        std::uint32_t tag;
        std::uint32_t setId;
        bool orderMark;
    };

    DiskSetImages(const qemtest::TempDir& dir, const std::vector<Disk>& disks, int frames)
    {
        for (std::size_t n = 0; n < disks.size(); ++n) {
            const std::string path = dir.File("disk" + std::to_string(n) + ".img");
            paths.push_back(path);
            std::vector<unsigned char> label(4096, 0);
            Put32(label.data(), 0, disks[n].tag);
            Put32(label.data(), 20, disks[n].setId);
            Put32(label.data(), 36, 65536);
            label[512 + 41] = disks[n].orderMark ? 1 : 0;
            PutAt(path, 63 * 512, label.data(), label.size());
            std::vector<unsigned char> record(512, 0);
            std::memcpy(record.data(), "PART", 4);
            Put32(record.data(), qemfile::partition::Stripes, 2);
            Put32(record.data(), qemfile::partition::StartLow, 1 << 20);
            Put32(record.data(), qemfile::partition::Width, 64);
            Put32(record.data(), qemfile::partition::Height, 32);
            Put32(record.data(), qemfile::partition::Bits, 8);
            Put32(record.data(), qemfile::partition::ColourMode, 2);
            Put32(record.data(), qemfile::partition::Fps, 25);
            Put32(record.data(), qemfile::partition::FrameCount, static_cast<std::uint32_t>(frames));
            PutAt(path, 65536 + 3 * 512, record.data(), record.size());  // partition 3 only
            std::vector<unsigned char> end(1, 0);
            PutAt(path, (1 << 20) + 64 * 8192, end.data(), 1);
        }
        drives = paths[0];
        for (std::size_t n = 1; n < paths.size(); ++n)
            drives += ":" + paths[n];
    }

    // Writes the frames of partition 3 across the first two disks: stripe s
    // of frame f is global stripe g = s + 2f on disk g % 2 at
    // 1 MiB + (g / 2) * 4096.
    void WriteFrames(int frames, int first = 0)
    {
        for (int f = 0; f < frames; ++f) {
            std::vector<unsigned char> frame(8192, 0xEE);
            for (int i = 0; i < 4096; ++i)
                frame[1024 + static_cast<std::size_t>(i)] = VideoByte(f, i);
            for (int s = 0; s < 2; ++s) {
                const int g = s + 2 * f;
                PutAt(paths[static_cast<std::size_t>(first + g % 2)], (1 << 20) + (g / 2) * 4096,
                      frame.data() + s * 4096, 4096);
            }
        }
    }

    std::vector<std::string> paths;
    std::string drives;
};

}  // namespace

TEST(PvfsTest, StoreFilesAnswerWithTheirResultCodes)
{
    qemtest::TempDir dir;
    EXPECT_EQ(qemfile_header_read(nullptr), QEMFILE_NO_STORE);
    EXPECT_EQ(qemfile_open(dir.File("missing").c_str(), 0, 0, 0, 0), nullptr);

    ASSERT_TRUE(qemtest::WriteFile(dir.File("short"), std::string(1000, 'Q')));
    QemFileStore* store = qemfile_open(dir.File("short").c_str(), 0, 0, 0, 0);
    ASSERT_NE(store, nullptr);
    unsigned char header[512];
    EXPECT_EQ(qemfile_header_get(store, header), QEMFILE_NO_HEADER);
    EXPECT_EQ(qemfile_header_read(store), QEMFILE_READ_FAILED);
    EXPECT_EQ(qemfile_close(store), QEMFILE_OK);

    ASSERT_TRUE(qemtest::WriteFile(dir.File("other"), std::string(8192, 'Q')));
    store = qemfile_open(dir.File("other").c_str(), 0, 0, 0, 0);
    EXPECT_EQ(qemfile_header_read(store), QEMFILE_NOT_A_STORE);
    EXPECT_EQ(qemfile_header_get(store, header), QEMFILE_NO_HEADER);
    qemfile_close(store);

    store = qemfile_open(StoreFile(dir, 25).c_str(), 0, 0, 0, 0);
    ASSERT_EQ(qemfile_header_read(store), QEMFILE_OK);
    ASSERT_EQ(qemfile_header_get(store, header), QEMFILE_OK);
    QemCore::Blob buffer(8192);
    EXPECT_EQ(qemfile_read(store, 25, buffer.data, 512, QEMFILE_VIDEO, nullptr), QEMFILE_BAD_FRAME);
    ASSERT_EQ(qemfile_read(store, 24, buffer.data, 512, QEMFILE_VIDEO, nullptr), QEMFILE_OK);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(static_cast<unsigned char>(buffer.data[i]), VideoByte(24, i)) << i;
    // Not aligned for direct transfers: read through the system's cache.
    ASSERT_EQ(qemfile_read(store, 3, buffer.data + 1, 100, QEMFILE_VIDEO, nullptr), QEMFILE_OK);
    EXPECT_EQ(static_cast<unsigned char>(buffer.data[1]), VideoByte(3, 0));
    // Frame -1 is the start of the file.
    ASSERT_EQ(qemfile_read(store, -1, buffer.data, 4096, QEMFILE_FRAME, nullptr), QEMFILE_OK);
    EXPECT_EQ(std::string(buffer.data, 7), "QEMFILE");
    std::string summary;
    ASSERT_EQ(qemfile_dump(store, summary), QEMFILE_OK);
    EXPECT_NE(summary.find("With program:   recorder 5\n"), std::string::npos);
    EXPECT_NE(summary.find("\tColor mode:   YUV422\n"), std::string::npos);
    EXPECT_NE(summary.find("\tVideo:      00001000(  4096) 00001000(  4096)\n"), std::string::npos);
    EXPECT_EQ(qemfile_close(store), QEMFILE_OK);
}

// Store files are read through the I/O layer, directly and through the
// system's cache: a frame whose bytes the disk refuses fails to read, its
// neighbours read right.
TEST(PvfsTest, ARefusedReadFailsOnlyTheFrameItTouches)
{
    qemtest::TempDir dir;
    const std::string path = StoreFile(dir, 25);
    QemFileStore* store = qemfile_open(path.c_str(), 0, 0, 0, 0);
    ASSERT_EQ(qemfile_header_read(store), QEMFILE_OK);
    qemtest::TransferFault fault(path, 4096 + 10 * 8192 + 4096 + 50, false);
    QemCore::Blob buffer(8192);
    struct Case {
        const char* name;
        int offset;  // into the buffer: 1 is not aligned for direct transfers
        int size;
    };
    for (const Case& c : {Case{"direct", 0, 4096}, Case{"through the cache", 1, 100}}) {
        SCOPED_TRACE(c.name);
        for (int f : {9, 11}) {
            ASSERT_EQ(qemfile_read(store, f, buffer.data + c.offset, c.size, QEMFILE_VIDEO, nullptr), QEMFILE_OK);
            EXPECT_EQ(static_cast<unsigned char>(buffer.data[c.offset + 99]), VideoByte(f, 99)) << f;
        }
        EXPECT_EQ(qemfile_read(store, 10, buffer.data + c.offset, c.size, QEMFILE_VIDEO, nullptr),
                  QEMFILE_READ_FAILED);
    }
    EXPECT_EQ(fault.Failed(), 2);
    EXPECT_EQ(qemfile_close(store), QEMFILE_OK);
}

TEST(PvfsTest, AStoreFileIsAClipOfItsFrames)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const std::string path = StoreFile(dir, 100);
    std::unique_ptr<OmekIo> clip(OmekIo::New("pvfs"));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "PVFS");
    ASSERT_TRUE(clip->OpenSequence(path.c_str(), "start=10,count=-1", false));
    EXPECT_EQ(clip->mClipCount, 90);
    EXPECT_EQ(clip->mX, 64);
    EXPECT_EQ(clip->mY, 4);
    EXPECT_EQ(clip->mPixel, 3);
    EXPECT_EQ(clip->mLinePitch, 128);
    EXPECT_EQ(clip->mDataSize, 512);

    QemCore::Blob buffer(3 * 4096);
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
    ASSERT_TRUE(clip->OpenFrame(5));
    ASSERT_TRUE(clip->GetFrame(buffer.data + 100, buffer.allocated - 100, &headerOffset, &headerSize, &dataOffset,
                               &dataSize));
    EXPECT_EQ(dataSize, 512);
    EXPECT_EQ((reinterpret_cast<std::uintptr_t>(buffer.data + 100) + dataOffset) % 4096, 0u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(static_cast<unsigned char>(buffer.data[100 + dataOffset + i]), VideoByte(15, i)) << i;

    QemLog::Capture log;
    ASSERT_TRUE(clip->OpenFrame(90));
    EXPECT_FALSE(clip->GetFrame(buffer.data, buffer.allocated, &headerOffset, &headerSize, &dataOffset, &dataSize));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekPvfs::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
    EXPECT_STREQ(clip->mpErrorMessage, "internal program error");
}

TEST(PvfsTest, StoresOfOtherDepthsAndRangesAreRefused)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;
    std::unique_ptr<OmekIo> clip(OmekIo::New("pvfs"));
    EXPECT_FALSE(clip->OpenSequence(StoreFile(dir, 10, 12).c_str(), "count=-1", false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekPvfs::AnalyzeHeader - unsupported header_raw.video.x.nbits"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekPvfs - Unsupported number of bits: 12"));
    EXPECT_EQ(clip->mErrorBits.bits, 16u);

    std::unique_ptr<OmekIo> tooMany(OmekIo::New("pvfs"));
    EXPECT_FALSE(tooMany->OpenSequence(StoreFile(dir, 10).c_str(), "start=5,count=6", false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekPvfs::AnalyzeHeader - invalid mClipCount or mClipStart"));
    EXPECT_EQ(tooMany->mErrorBits.bits, 32u);

    std::unique_ptr<OmekIo> missing(OmekIo::New("pvfs"));
    EXPECT_FALSE(missing->OpenSequence(dir.File("nothing").c_str(), "count=-1", false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekPvfs - Could not open '" + dir.File("nothing") + "'"));
}

TEST(PvfsTest, RawPartitionsAreStripedOverTheVideoDisksOfASet)
{
    qemtest::TempDir dir;
    // Set 7 with two video disks and the order mark, set 9 with one: the two
    // sets change places, so set 7 is "Set1".
    DiskSetImages images(dir, { { 0xBF00D000u, 7, true }, { 0xBF00D001u, 7, true }, { 0xBF00D000u, 9, false } }, 40);
    images.WriteFrames(40);
    qemtest::ScopedEnv drives("QEM_PHYSICAL_DRIVES", images.drives);

    EXPECT_EQ(qemfile_open(":RAW:Set1:16", 0, 0, 0, 0), nullptr);
    EXPECT_EQ(qemfile_open(":RAW:Set2:3", 0, 0, 0, 0), nullptr);
    QemFileStore* other = qemfile_open(":RAW:2", 0, 0, 0, 0);  // set 0: the single disk
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qemfile_header_read(other), QEMFILE_NO_PARTITION);
    qemfile_close(other);

    QemFileStore* store = qemfile_open(":RAW:Set1:3", 1, 0, 0, 0);  // read-only whatever is asked
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(qemfile_header_read(store), QEMFILE_OK);
    unsigned char header[512];
    ASSERT_EQ(qemfile_header_get(store, header), QEMFILE_OK);
    using qemfile::Get32;
    EXPECT_EQ(Get32(header, h::FrameSize), 8192u);
    EXPECT_EQ(Get32(header, h::FrameHeaderSize), 1024u);
    EXPECT_EQ(Get32(header, h::VideoOffset), 1024u);
    EXPECT_EQ(Get32(header, h::VideoSize), 7168u);
    EXPECT_EQ(Get32(header, h::VideoDataSize), 4096u);
    EXPECT_EQ(Get32(header, h::DiskCount), 2u);
    EXPECT_EQ(Get32(header, h::DiskSplit), 2u);
    EXPECT_EQ(Get32(header, h::Packing), 0x1000000u);
    EXPECT_EQ(Get32(header, h::OffsetLow), 1u << 20);

    QemCore::Blob buffer(8192);
    EXPECT_EQ(qemfile_read(store, 40, buffer.data, 4096, QEMFILE_VIDEO, nullptr), QEMFILE_BAD_FRAME);
    EXPECT_EQ(qemfile_read(store, 1, buffer.data + 8, 4096, QEMFILE_VIDEO, nullptr), QEMFILE_MISALIGNED);
    EXPECT_EQ(qemfile_read(store, 1, buffer.data, 4096, QEMFILE_KEY, nullptr), QEMFILE_NOT_ALLOWED);
    // The video data end inside the second stripe, also inside a sector.
    for (int size : { 4096, 3072 + 700, 7168 }) {
        SCOPED_TRACE(size);
        std::memset(buffer.data, 0x55, 8192);
        ASSERT_EQ(qemfile_read(store, 7, buffer.data, size, QEMFILE_VIDEO, nullptr), QEMFILE_OK);
        for (int i = 0; i < std::min(size, 4096); ++i)
            ASSERT_EQ(static_cast<unsigned char>(buffer.data[i]), VideoByte(7, i)) << i;
        if (size < 8192) {
            EXPECT_EQ(static_cast<unsigned char>(buffer.data[size]), 0x55);
        }
    }
    ASSERT_EQ(qemfile_read(store, 7, buffer.data, 8192, QEMFILE_FRAME, nullptr), QEMFILE_OK);
    EXPECT_EQ(static_cast<unsigned char>(buffer.data[0]), 0xEE);
    EXPECT_EQ(static_cast<unsigned char>(buffer.data[1024]), VideoByte(7, 0));
    EXPECT_EQ(qemfile_close(store), QEMFILE_OK);
}

TEST(PvfsTest, ARawPartitionIsAClipReadFromSeveralThreads)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    DiskSetImages images(dir, { { 0xBF00D000u, 3, false }, { 0xBF00D001u, 3, false } }, 64);
    images.WriteFrames(64);
    qemtest::ScopedEnv drives("QEM_PHYSICAL_DRIVES", images.drives);

    std::unique_ptr<OmekIo> clip(OmekIo::New("pvfs"));
    ASSERT_TRUE(clip->OpenSequence(":RAW:3", "count=-1,verbose=1", false));
    EXPECT_EQ(clip->mClipCount, 64);
    EXPECT_EQ(clip->mPixel, 3);
    EXPECT_EQ(clip->mDataSize, 4096);

    // Four readers on one store: each frame's stripes are read while its
    // disks are marked busy.
    QemFileStore* store = static_cast<OmekPvfs*>(clip.get())->mRaw;
    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            QemCore::Blob buffer(4096);
            for (int round = 0; round < 50; ++round) {
                const int frame = (round * 4 + t) % 64;
                if (qemfile_read(store, frame, buffer.data, 4096, QEMFILE_VIDEO, nullptr) != QEMFILE_OK ||
                    static_cast<unsigned char>(buffer.data[4095]) != VideoByte(frame, 4095) ||
                    static_cast<unsigned char>(buffer.data[0]) != VideoByte(frame, 0))
                    ++wrong;
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
