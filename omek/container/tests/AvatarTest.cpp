// The clip proxy against a real avatar process (testing/avatar, started on a
// private local pipe or by the proxy itself on loopback TCP): addresses and
// kinds, dedicated processes and their ports, the slot pool and the replay
// of the open command, the command texts and data placement, and the faults
// the proxy refuses.

#include "omek/container/OmekAvatar.h"
#include "omek/container/OmekAvatarReply.h"
#include "omek/container/OmekRawContainer.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/image/OmekR3D.h"
#include "omek/io/OmekSound.h"
#include "platform/os/LocalPipe.h"
#include "platform/os/Process.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct Aligned {
    explicit Aligned(int size) : size(size), p(static_cast<char*>(OmekIo::AlignedMalloc(size))) {}
    ~Aligned() { std::free(p); }
    int size;
    char* p;
};

// Frames of 64 x 8 UYVY (1024 bytes), frame n filled with bytes n * 7 + i.
constexpr int kFrameBytes = 1024;
const char* const kRawOptions = "type=rawcontainer,pixel=3,x=64,y=8";

class AvatarTest : public ::testing::Test {
protected:
    AvatarTest()
    {
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        unsetenv("OMEKSERVER");
        unsetenv("QEM_TEST_AVATAR_MODE");
        unsetenv("QEM_TEST_AVATAR_JOURNAL");
        OmekAvatar::SetAvatarProgram(QEM_TEST_AVATAR);
        OmekAvatar::SetAttachWait(400, 10);
        OmekFormatRegistry::Register(OmekAvatarFormat());
        OmekFormatRegistry::Register(OmekRawContainerFormat());
        OmekFormatRegistry::Register(OmekR3DFormat());
    }
    ~AvatarTest() override
    {
        for (int pid : children)
            qemos::TerminateProcess(pid, 2000);
        OmekFormatRegistry::Unregister(OmekR3DFormat());
        OmekFormatRegistry::Unregister(OmekRawContainerFormat());
        OmekFormatRegistry::Unregister(OmekAvatarFormat());
        if (HasFailure())
            for (const std::string& line : log.OmekTexts())
                std::printf("log: %s\n", line.c_str());
    }
    // An avatar process serving the pipe of that name.
    void StartPipeAvatar(const std::string& name)
    {
        int pid = -1;
        ASSERT_EQ(qemos::SpawnProcessWithEnv(QEM_TEST_AVATAR, {QEM_TEST_AVATAR, "--pipe", name}, {}, pid), 0);
        children.push_back(pid);
        ASSERT_TRUE(qemtest::WaitUntil([&] { return qemos::PipeIsPrivate("//./pipe/" + name); }, std::chrono::seconds(20)));
    }
    std::string RawFile(int frames)
    {
        std::string bytes;
        for (int n = 0; n < frames; ++n)
            for (int i = 0; i < kFrameBytes; ++i)
                bytes += static_cast<char>(n * 7 + i);
        const std::string path = dir.File("clip.raw");
        EXPECT_TRUE(qemtest::WriteFile(path, bytes));
        return path;
    }
    std::string Frame(OmekIo& clip, int n)
    {
        Aligned buffer(8192);
        int ho = 0, hs = 0, offset = 0, filled = 0;
        if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.p, buffer.size, &ho, &hs, &offset, &filled))
            return "failed";
        return std::string(buffer.p + offset, static_cast<std::size_t>(filled));
    }
    int Count(const std::string& part)
    {
        int n = 0;
        for (const std::string& line : log.OmekTexts())
            n += line.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> JournalLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    qemtest::TempDir dir;
    QemLog::Capture log;
    std::vector<int> children;
};

const std::string kSource = "vrel/omek/omek_avatar: ";

}  // namespace

TEST_F(AvatarTest, AddressesOfTheKinds)
{
    GlobalMxfAmtServerIp = "10.0.0.5";
    GlobalMxfAmtStartPort = 6000;
    struct Case {
        int kind, number;
        const char* server;
        std::string address;
    } cases[] = {
        { 0, 0, nullptr, "//./pipe/omekAvatar1" },  { 0, 2, nullptr, "//./pipe/omekAvatar3" },
        { 1, 0, nullptr, "//./pipe/omekAvatar64" }, { 1, -1, nullptr, "//./pipe/omekAvatar64" },
        { 2, 0, nullptr, "//./pipe/omekAvatarIcc" }, { 3, 0, "3", "tcp:10.0.0.5:6002" },
        { 3, 0, nullptr, "tcp:10.0.0.5:6000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.server)
            setenv("OMEKSERVER", c.server, 1);
        else
            unsetenv("OMEKSERVER");
        EXPECT_EQ(OmekAvatar::CreatePipeName(c.kind, c.number), c.address);
    }
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::CreatePipeName - Card number environment variable not set: Assuming 1!"));
    // Every proxy number is reduced to 0 while no process count is set.
    OmekAvatar proxy(OmekAvatar::Default, 5);
    EXPECT_EQ(proxy.Address(), "//./pipe/omekAvatar1");
    EXPECT_STREQ(proxy.GetTypeKey(), "???");
    GlobalMxfAmtServerIp.clear();
    GlobalMxfAmtStartPort = 5521;
}

TEST_F(AvatarTest, DedicatedAvatarsTakeEightPortsInTurn)
{
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        OmekAvatar proxy(OmekAvatar::Dedicated, 0);
        EXPECT_EQ(proxy.Address(), "tcp:127.0.0.1:" + std::to_string(12000 + i % 8));
        EXPECT_GT(proxy.ChildProcess(), 0);
        EXPECT_FALSE(proxy.ClientIsLocal());
    }
}

TEST_F(AvatarTest, ServerNineStartsNoProcessAndLeavesTheEnvironment)
{
    setenv("OMEKSERVER", "9", 1);
    setenv("OMEKAVATAR", "before", 1);
    OmekAvatar proxy(OmekAvatar::Dedicated, 0);
    EXPECT_EQ(proxy.ChildProcess(), -1);
    EXPECT_EQ(Count("SpawnProcess - leaving with result"), 0);
    EXPECT_EQ(Count("server < 1 || server > sizeof(OmekAvatar::mOmekServerSpecificPort)"), 6);
    EXPECT_STREQ(std::getenv("OMEKAVATAR"), "before");
    int filled = 0;
    char text[64];
    EXPECT_FALSE(proxy.CheckFreeDiskSpaceSpecific("path=/", text, sizeof text, &filled));
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::CheckFreeDiskSpaceSpecific - !mClient.IsValid()"));
}

TEST_F(AvatarTest, AnAvatarThatNeverAcceptsIsStartedSixTimes)
{
    setenv("QEM_TEST_AVATAR_MODE", "silent", 1);
    OmekAvatar::SetAttachWait(4, 5);
    OmekAvatar proxy(OmekAvatar::Dedicated, 0);
    EXPECT_EQ(Count("SpawnProcess - leaving with result 1"), 6);
    EXPECT_EQ(Count("failed to connect to child process via pipe"), 6);
    EXPECT_EQ(Count("TrapProcess - terminating process"), 6);
    EXPECT_EQ(proxy.ChildProcess(), -1);
}

TEST_F(AvatarTest, FortyThreeProxiesShareFortyTwoSlotsAndTheDisplacedOneReplaysItsOpen)
{
    StartPipeAvatar("omekAvatar1");
    const std::string path = RawFile(5);
    std::vector<std::unique_ptr<OmekAvatar>> proxies;
    for (int i = 0; i < 43; ++i) {
        proxies.emplace_back(new OmekAvatar(OmekAvatar::Default, 0));
        ASSERT_TRUE(proxies.back()->ClientIsLocal());
        ASSERT_TRUE(proxies.back()->OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false)) << i;
        EXPECT_EQ(proxies.back()->mVideo.mTotalFrames, 5);
    }
    log.Clear();
    const std::string expected = [&] {
        std::string f;
        for (int i = 0; i < kFrameBytes; ++i)
            f += static_cast<char>(3 * 7 + i);
        return f;
    }();
    EXPECT_EQ(Frame(*proxies[1], 3), expected);
    EXPECT_EQ(Count("UpdateStashToken - !coherent"), 0);
    EXPECT_EQ(Frame(*proxies[0], 3), expected);  // its slot went to the 43rd proxy
    EXPECT_EQ(Count("UpdateStashToken - !coherent"), 1);
}

TEST_F(AvatarTest, R3dClipsAreReachedThroughTheProxyWithTheGoldenOpenCommand)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("r3d"));
    ASSERT_NE(clip, nullptr);
    OmekAvatar* proxy = dynamic_cast<OmekAvatar*>(clip.get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->Kind(), OmekAvatar::R3d);
    EXPECT_STREQ(proxy->GetTypeKey(), "R3D");
    EXPECT_EQ(proxy->Address(), "//./pipe/omekAvatar64");
    EXPECT_FALSE(proxy->OpenSequenceEx(":Avatar3:/media/A001_C002.R3D", 0, -1, nullptr, false));
    EXPECT_EQ(proxy->ReopenCommand(), "#COMMAND=open name=\"/media/A001_C002.R3D\",type=R3D,start=0.000000,"
                                      "count=-1.000000");
}

TEST_F(AvatarTest, FramesOverSharedMemoryAndTcpEqualTheClipInProcess)
{
    StartPipeAvatar("omekAvatar1");
    const std::string path = RawFile(5);
    std::unique_ptr<OmekIo> local(OmekIo::New("rawcontainer"));
    ASSERT_TRUE(local->OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false));
    OmekAvatar shm(OmekAvatar::Default, 0);
    ASSERT_TRUE(shm.OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false));
    OmekAvatar tcp(OmekAvatar::Dedicated, 0);
    ASSERT_FALSE(tcp.ClientIsLocal());
    ASSERT_TRUE(tcp.OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false));
    for (int n : { 0, 2, 4 }) {
        SCOPED_TRACE(n);
        const std::string want = Frame(*local, n);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(kFrameBytes));
        EXPECT_EQ(Frame(shm, n), want);
        EXPECT_EQ(Frame(tcp, n), want);
    }
    // Into the shared block itself: the data stay where the avatar put them.
    char* block = shm.SharedBlock(8192);
    ASSERT_NE(block, nullptr);
    int ho = 0, hs = 0, offset = -1, filled = 0;
    ASSERT_TRUE(shm.OpenFrame(1));
    ASSERT_TRUE(shm.GetFrame(block, 8192, &ho, &hs, &offset, &filled));
    EXPECT_EQ(filled, kFrameBytes);
    EXPECT_EQ(std::string(block + offset, static_cast<std::size_t>(filled)), Frame(*local, 1));
}

// Audio edit units go to the avatar's writer through the shared block and
// over TCP; the GXF file it writes carries the samples ffmpeg reads back.
TEST_F(AvatarTest, AudioEditUnitsReachTheAvatarsWriter)
{
    StartPipeAvatar("omekAvatar1");
    auto Shell = [](const std::string& command) {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[65536];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                text.append(buffer, n);
            pclose(pipe);
        }
        return text;
    };
    const int frames = 2, samples = 1920, channels = 2;
    for (int kind : {int(OmekAvatar::Default), int(OmekAvatar::Dedicated)}) {
        SCOPED_TRACE(kind == OmekAvatar::Default ? "shared block" : "tcp");
        const std::string out = dir.File(kind == OmekAvatar::Default ? "shm.gxf" : "tcp.gxf");
        {
            OmekAvatar proxy(kind, 0);
            ASSERT_TRUE(proxy.CreateSequence(out.c_str(), 0, -1, 720, 576, "type=gxf,pixel=133,fps=25,channels=2,bits=24"));
            std::vector<char> picture(720 * 576 * 2);
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<char>(i % 2 ? 16 + (i / 1440) % 200 : 128);
            // The writer's layout: planar, 24-bit samples in 3 bytes.
            OmekSoundProps format;
            format.mFrequency = 48000;
            format.mChannels = channels;
            format.mBits = 24;
            format.mSamples = samples;
            format.mContainerBits = 24;
            format.mPlanar = true;
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(proxy.PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                           static_cast<int>(picture.size())));
                // The samples lie behind a 64-byte gap in the buffer.
                std::vector<unsigned char> unit(64 + static_cast<std::size_t>(samples) * channels * 3);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < samples; ++i) {
                        const int v = (f * samples + i) * 3 + c * 0x10000;
                        unsigned char* p = &unit[64 + (static_cast<std::size_t>(c) * samples + i) * 3];
                        p[0] = static_cast<unsigned char>(v);
                        p[1] = static_cast<unsigned char>(v >> 8);
                        p[2] = static_cast<unsigned char>(v >> 16);
                    }
                OmekSoundBuffer in;
                in.mpBuffer = reinterpret_cast<char*>(unit.data());
                in.mAllocated = static_cast<int>(unit.size());
                in.mDataOffset = 64;
                in.mDataSize = samples * channels * 3;
                in.mProps[1] = format;
                ASSERT_TRUE(proxy.PutAudioEditUnit(in, format, f, 0)) << f;
            }
            OmekSoundBuffer none;
            EXPECT_FALSE(proxy.PutAudioEditUnit(none, format, 0, 0));
            EXPECT_TRUE(log.HasPart("OmekAvatar::PutAudioEditUnit - invalid parameters"));
            EXPECT_TRUE(proxy.EndWriting());
        }
        // One channel per track.
        for (int c = 0; c < channels; ++c) {
            std::string pcm;
            EXPECT_TRUE(qemtest::WaitUntil([&] {
                pcm = Shell("ffmpeg -v error -i '" + out + "' -map 0:a:" + std::to_string(c) + " -f s24le - 2>/dev/null");
                return pcm.size() >= static_cast<std::size_t>(frames) * samples * 3;
            })) << c;
            for (int i : {0, 1, samples - 1, samples, frames * samples - 1}) {
                if (pcm.size() < static_cast<std::size_t>(i + 1) * 3)
                    break;
                const auto* p = reinterpret_cast<const unsigned char*>(pcm.data() + static_cast<std::size_t>(i) * 3);
                EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, i * 3 + c * 0x10000) << c << " " << i;
            }
        }
    }
}

TEST_F(AvatarTest, TcpWritesSendOneCommandThenOneDataMessage)
{
    const std::string journal = dir.File("journal.txt");
    setenv("QEM_TEST_AVATAR_JOURNAL", journal.c_str(), 1);
    const std::string out = dir.File("written.raw");
    const int bytes = 1920 * 1080 * 4;
    {
        OmekAvatar proxy(OmekAvatar::Dedicated, 0);
        ASSERT_TRUE(proxy.CreateSequence(out.c_str(), 0, -1, 1920, 1080, "type=rawcontainer,pixel=3"));
        std::vector<char> frame(static_cast<std::size_t>(bytes));
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<char>(i * 13);
        ASSERT_TRUE(proxy.PutFrame(frame.data(), bytes, 0, bytes));
        std::vector<unsigned char> anc(3000, 0xAB);
        proxy.SetExtensionHeader(anc.data(), 3000);
        ASSERT_TRUE(proxy.PutFrame(frame.data(), bytes, 0, 64));
        const unsigned char small[] = { 1, 0x2A, 0, 255 };
        proxy.SetExtensionHeader(small, 4);
        ASSERT_TRUE(proxy.PutFrame(frame.data(), bytes, 64, 64));
        EXPECT_TRUE(proxy.EndWriting());
        EXPECT_TRUE(proxy.EndWriting());  // nothing written since: no command
        std::ifstream in(out, std::ios::binary);
        std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(written.size(), static_cast<std::size_t>(bytes) + 128);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), written.begin()));
        EXPECT_EQ(written.substr(static_cast<std::size_t>(bytes) + 64), std::string(frame.data() + 64, 64));
    }
    // The avatar notes the closing command after the proxy has sent it; wait
    // for that line rather than for the process.
    std::vector<std::string> lines;
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        lines = JournalLines(journal);
        return std::find(lines.begin(), lines.end(), "#COMMAND=deleteclip") != lines.end();
    }));
    std::vector<std::string> saves;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, 23, "#COMMAND=save convert=0") == 0) {
            saves.push_back(lines[i]);
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1].compare(0, 5, "data "), 0);
        }
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0], "#COMMAND=save convert=0,frame=0,x=1920,y=1080,tc=-1,ub=-1,shm=\"\",shmsize=0,offset=0,"
                        "filled=8294400,bypass_codec=0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "data 8294400"), lines.end());
    EXPECT_NE(saves[1].find(",anc_size=3000"), std::string::npos);
    EXPECT_EQ(saves[1].find(",anc="), std::string::npos);
    EXPECT_NE(saves[2].find(",anc_size=4,anc=[1,2A,0,FF]"), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "#COMMAND=endwriting"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "#COMMAND=deleteclip"), 1);
}

TEST_F(AvatarTest, ReplyTextsAreCutAndMissingPropsOnlyLogged)
{
    setenv("QEM_TEST_AVATAR_MODE", "sparse", 1);
    StartPipeAvatar("omekAvatar1");
    OmekAvatar proxy(OmekAvatar::Default, 0);
    char text[10];
    int filled = -1;
    ASSERT_TRUE(proxy.CheckFreeDiskSpaceSpecific("path=/", text, sizeof text, &filled));
    EXPECT_EQ(filled, 9);
    EXPECT_EQ(std::string(text, 9), "free=1234");
    char scan[64];
    ASSERT_TRUE(proxy.ScanClipSpecific("x", scan, sizeof scan, &filled));
    EXPECT_STREQ(scan, "clip x");
    const std::string path = RawFile(2);
    ASSERT_TRUE(proxy.OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false));
    EXPECT_EQ(proxy.mX, 64);
    EXPECT_EQ(proxy.mY, 8);
    EXPECT_EQ(proxy.mClipCount, 2);
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::GetClipProps - OmekOption(aspectx) failed"));
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::GetClipProps - OmekOption(type) failed"));
}

TEST_F(AvatarTest, WhatThePeerMustNotDoAndWhatIsNeverDroppedSilently)
{
    setenv("QEM_TEST_AVATAR_MODE", "bad-offset", 1);
    StartPipeAvatar("omekAvatar1");
    const std::string path = RawFile(2);
    OmekAvatar proxy(OmekAvatar::Default, 0);
    ASSERT_TRUE(proxy.OpenSequenceEx(path.c_str(), 0, -1, kRawOptions, false));
    EXPECT_EQ(Frame(proxy, 0), "failed");
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::GetFrame - offset + filled beyond the shared block"));

    // Audio with preset 0 and no output channel would be dropped.
    const int samples[4] = {};
    EXPECT_FALSE(proxy.SaveAudioFrames(0, 2, 2, 0, samples, sizeof samples));
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::SaveAudioFrames - !preset"));
    EXPECT_TRUE(proxy.SaveAudioFrames(-1, 0, 0, -1, nullptr, 0));  // a flush

    // A remote avatar: images cannot be cooked, keys do not travel.
    OmekAvatar remote(OmekAvatar::MxfAmt, 0);
    EXPECT_FALSE(remote.ClientIsLocal());
    char image[64] = {};
    QemCore::Blob scratch;
    EXPECT_FALSE(remote.CookImage(image, sizeof image, 4, 2, scratch));
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::CookImage - !mClientIsLocal"));
    EXPECT_FALSE(remote.OpenSequenceEx("clip.mxf", 0, -1, "key=00112233", false));
    EXPECT_TRUE(log.HasPart("options with a key are not sent to a remote avatar in clear"));

    // A pipe socket that others may use is no avatar of ours.
    const qemos::PipeHandle open = qemos::PipeListen("omekAvatar7");
    ASSERT_NE(open, qemos::InvalidPipe);
    ASSERT_EQ(chmod((dir.Path() + "/omekAvatar7").c_str(), 0666), 0);
    log.Clear();
    OmekAvatar foreign(OmekAvatar::Default, 0);
    OmekAvatar::SetProcessCount(8);
    OmekAvatar seventh(OmekAvatar::Default, 6);
    OmekAvatar::SetProcessCount(0);
    EXPECT_EQ(seventh.Address(), "//./pipe/omekAvatar7");
    EXPECT_TRUE(log.Has(kSource + "OmekIpc::Client::Reopen - avatar pipe missing or not private"));
    qemos::PipeClose(open);
}

TEST_F(AvatarTest, InternalImagesOverSharedMemoryAndTcpEqualTheClipInProcess)
{
    const char* const kImageOptions = "type=rawcontainer,pixel=6,x=16,y=8";  // 16-bit RGBA: 1024 bytes
    StartPipeAvatar("omekAvatar1");
    const std::string path = RawFile(3);
    std::unique_ptr<OmekIo> local(OmekIo::New("rawcontainer"));
    ASSERT_TRUE(local->OpenSequenceEx(path.c_str(), 0, -1, kImageOptions, false));
    const int bytes = 16 * 8 * 8;
    std::vector<char> want(bytes), got(bytes);
    QemCore::Blob temp;
    int x = 0, y = 0;
    ASSERT_TRUE(local->LoadImage(nullptr, nullptr, 2, nullptr, 0, nullptr, want.data(), bytes, &x, &y, temp));
    OmekAvatar shm(OmekAvatar::Default, 0);
    OmekAvatar tcp(OmekAvatar::Dedicated, 0);
    for (OmekAvatar* proxy : { &shm, &tcp }) {
        SCOPED_TRACE(proxy->Address());
        ASSERT_TRUE(proxy->OpenSequenceEx(path.c_str(), 0, -1, kImageOptions, false));
        std::fill(got.begin(), got.end(), 0);
        x = y = 0;
        ASSERT_TRUE(proxy->LoadImage(nullptr, nullptr, 2, nullptr, 0, nullptr, got.data(), bytes, &x, &y, temp));
        EXPECT_EQ(x, 16);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(got, want);
        EXPECT_FALSE(proxy->LoadImage("other.raw", nullptr, 2, nullptr, 0, nullptr, got.data(), bytes, &x, &y, temp));
    }
    EXPECT_TRUE(log.Has(kSource + "OmekAvatar::LoadImage - pName || pOption"));
}

namespace {

// A client of a dedicated avatar process that speaks its TCP protocol (a
// four-byte big-endian length before every message) and takes the bytes of
// a "suck" through a small receive buffer, at most 4 KiB a call and giving
// way between calls, as a slow reader. (At 512 bytes a call the yields alone
// took 40 s on two processors shared with busy neighbours.)
class SlowClient {
public:
    explicit SlowClient(int port)
    {
        qemtest::WaitUntil(
            [&] {
                mFd = ::socket(AF_INET, SOCK_STREAM, 0);
                const int small = 4096;
                ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    // A message's length and its text go out in two sends:
                    // without this the second waited for the avatar's
                    // delayed acknowledgement, some 40 ms a command.
                    const int on = 1;
                    ::setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    return true;
                }
                ::close(mFd);
                mFd = -1;
                return false;
            },
            std::chrono::seconds(20));
    }
    ~SlowClient()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    bool Connected() const { return mFd >= 0; }
    bool Send(const std::string& message)
    {
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
        return Write(reinterpret_cast<const char*>(&length), 4) && Write(message.data(), message.size());
    }
    // The messages of a reply up to "@READY@" (not included); false on an
    // error reply or a transport failure.
    bool Reply(std::string* text)
    {
        text->clear();
        for (;;) {
            unsigned char head[4];
            if (!Read(reinterpret_cast<char*>(head), 4, 4))
                return false;
            std::string message(static_cast<std::size_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3], '\0');
            if (!Read(&message[0], message.size(), message.size()))
                return false;
            if (message == "@READY@")
                return text->compare(0, 7, "@ERROR@") != 0;
            *text += message;
        }
    }
    // A frame loaded and sucked; "failed" when the avatar refused it.
    std::string Load(int frame)
    {
        std::string props;
        if (!Send("#COMMAND=load convert=0,decodemode=1,cooked=1,frame=" + std::to_string(frame) +
                  ",eye=0,track=0,shm=,shmsize=0") ||
            !Reply(&props))
            return "failed";
        int filled = 0;
        OmekOption("filled", filled, props.c_str());
        std::string data(static_cast<std::size_t>(filled), '\0');
        std::string ready;
        if (!Send("#COMMAND=suck size=" + std::to_string(filled)) || !Read(&data[0], data.size(), 4096) ||
            !Reply(&ready))
            return "failed";
        return data;
    }

private:
    bool Write(const char* p, std::size_t n)
    {
        for (std::size_t done = 0; done < n;) {
            const ssize_t sent = ::send(mFd, p + done, n - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }
    // n bytes, at most step a call, the thread giving way between calls.
    bool Read(char* p, std::size_t n, std::size_t step)
    {
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = ::recv(mFd, p + done, std::min(step, n - done), 0);
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
            std::this_thread::yield();
        }
        return true;
    }
    int mFd = -1;
};

// A loopback port that was free a moment ago.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

// Frames asked for in order are read ahead by the avatar while the frame
// before goes out: a slow reader beside a busy thread gets every frame's
// own bytes, in order and at random, and a frame that can no longer be read
// (the file cut short while the frame before it was sent) fails alone.
TEST_F(AvatarTest, FramesReadAheadReachASlowReaderIntactAndAReadErrorFailsOnlyItsFrame)
{
    // 12 frames of 256 x 128 UYVY, frame n filled with bytes n * 7 + i.
    const int frameBytes = 256 * 2 * 128, frames = 12;
    std::string bytes;
    for (int n = 0; n < frames; ++n)
        for (int i = 0; i < frameBytes; ++i)
            bytes += static_cast<char>(n * 7 + i * 13 + i / 251);
    const std::string path = dir.File("slow.raw");
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    auto want = [&](int n) { return bytes.substr(static_cast<std::size_t>(n) * frameBytes, frameBytes); };

    const int port = FreePort();
    int pid = -1;
    ASSERT_EQ(qemos::SpawnProcessWithEnv(QEM_TEST_AVATAR,
                                         {QEM_TEST_AVATAR, "-i", "127.0.0.1", "-p", std::to_string(port)}, {}, pid),
              0);
    children.push_back(pid);
    SlowClient client(port);
    ASSERT_TRUE(client.Connected());
    std::string props;
    ASSERT_TRUE(client.Send("#COMMAND=open name=\"" + path +
                            "\",start=0.000000,count=-1.000000,type=rawcontainer,pixel=3,x=256,y=128"));
    ASSERT_TRUE(client.Reply(&props)) << props;

    qemtest::SpinningThreads busy(1);
    std::vector<int> order;
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < frames; ++n)
            order.push_back(n);
    for (int n : {5, 6, 7, 2, 11, 0, 1, 9})
        order.push_back(n);
    for (int n : order)
        ASSERT_EQ(client.Load(n), want(n)) << "frame " << n;

    // Frames 3 and 4 in order: frame 4 is read ahead while frame 3 goes
    // out; then the file loses its frames from 5 on, so the read of frame
    // 5 ahead of its load fails, and only that load.
    ASSERT_EQ(client.Load(3), want(3));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(frameBytes) * 5), 0);
    EXPECT_EQ(client.Load(4), want(4));
    EXPECT_EQ(client.Load(5), "failed");
    EXPECT_EQ(client.Load(0), want(0));
    EXPECT_EQ(client.Load(1), want(1));
    EXPECT_EQ(client.Load(6), "failed");
}

// A peer's reel name, typed in any language, is cut to the reply's 31 bytes
// where a character ends. (Names with a comma or quote are left out: the
// props line carries its values unquoted.)
TEST(AvatarReply, TypedReelNamesCutWhereACharacterEnds)
{
    for (const qemtest::TypedName& name : qemtest::TypedNames()) {
        if (name.text.find_first_of(",\"") != std::string::npos)
            continue;
        SCOPED_TRACE(name.label);
        OmekAvatarReply reply;
        ASSERT_TRUE(OmekParseAvatarProps(("props x=64,reelname=" + name.text + ",y=8").c_str(), 0, reply));
        EXPECT_TRUE(reply.reelname.present);
        EXPECT_EQ(reply.reelname.value, qemtest::WholeCharacters(name.text, 31));
        EXPECT_EQ(reply.y.value, 8);
    }
}
