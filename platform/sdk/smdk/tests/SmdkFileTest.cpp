// The reader's file device and stream.

#include "platform/sdk/smdk/SmdkFile.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(SmdkFile, StreamReadsAndSeeksThroughTheFile)
{
    qemtest::TempDir dir;
    const std::string name = dir.File("clip.mxf");
    // Byte i holds i * 7 cut to 8 bits, a pattern that repeats every 256 positions. Byte 0 is 0
    // and byte 70000 is 16, so the read after the seek cannot pass on the file's opening bytes.
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content.push_back(static_cast<char>(i * 7));
    std::ofstream(name, std::ios::binary) << content;

    auto stream = smdk::OpenInputStream(name, 4096);
    ASSERT_TRUE(stream && stream->good());
    std::string head(10, '\0');
    stream->read(&head[0], 10);
    EXPECT_EQ(head, content.substr(0, 10));
    stream->seekg(70000);
    EXPECT_EQ(static_cast<long long>(stream->tellg()), 70000);
    std::string mid(5000, '\0');
    stream->read(&mid[0], 5000);
    EXPECT_EQ(mid, content.substr(70000, 5000));
    // Lands at offset 99997. The read asks for 8 bytes and meets the end after 3, so gcount() is 3
    // and eof is set.
    stream->seekg(-3, std::ios_base::end);
    std::string tail(8, '\0');
    stream->read(&tail[0], 8);
    EXPECT_EQ(stream->gcount(), 3);
    EXPECT_EQ(tail.substr(0, 3), content.substr(content.size() - 3));
    EXPECT_TRUE(stream->eof());
}

TEST(SmdkFile, MissingFileGivesAStreamThatIsNotGood)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    auto stream = smdk::OpenInputStream(dir.File("absent.mxf"), 4096);
    // The failed open still yields a stream object. The failure shows only in good() and the log.
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->good());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxf_smdk: boost::iostreams::SmdkFile<char>::open - open() failed"));

    // The device used directly reports the same failure as -1 from both read and seek.
    smdk::SmdkFile device(dir.File("absent.mxf"), 16);
    char b[4];
    EXPECT_EQ(device.read(b, 4), -1);
    EXPECT_EQ(static_cast<long long>(device.seek(10, std::ios_base::beg)), -1);
}
