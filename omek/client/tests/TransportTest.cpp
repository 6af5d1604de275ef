/*
 * Checks the client's TCP, pipe and VMCI transports from address parsing to message exchange. Most
 * tests give a TestEngine scripted commands, start it on a port or pipe, connect a client through
 * Factory or directly, and compare results, lengths and captured log lines. The configured VMCI
 * context id, OMEKSERVER and the avatar settings outlive a single client object, so a value left
 * behind can change what a later check sees.
 */
#include "omek/io/OmekConfig.h"
#include "omek/client/OmekClientIo.h"
#include "omek/client/OmekClientIoLocal.h"
#include "omek/client/OmekClientIoNet.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <vector>

#include <memory>

#include <cstring>

#include <algorithm>

#include <sys/un.h>

#include <sys/socket.h>

#include <unistd.h>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

// The process id keeps names apart when several test runs share a machine: with id 812, "srv"
// becomes "omek-srv-812".
std::string PipeName(const char* what)
{
    return std::string("omek-") + what + "-" + std::to_string(getpid());
}

TEST(EngineAddress, FactoryReadsTheAddressForms)
{
    struct Case {
        const char* address;
        OmekEngineAddress::Kind kind;
        std::string text;
        int port;
    };
    // A missing port and port 0 both become 4711 for TCP. Text without a known prefix is taken
    // whole as a pipe name, and pipes report port 0. In the VMCI form the first number is the port
    // and the second the context id, so "vmci:5000:7" gives port 5000 and context 7.
    const Case cases[] = {
        {"tcp:192.0.2.10", OmekEngineAddress::Tcp, "192.0.2.10", 4711},
        {"tcp:192.0.2.10:4712", OmekEngineAddress::Tcp, "192.0.2.10", 4712},
        {"tcp:192.0.2.10:0", OmekEngineAddress::Tcp, "192.0.2.10", 4711},
        {"tcp:engine.example:4712", OmekEngineAddress::Tcp, "engine.example", 4712},
        {"pipe://./pipe/omek", OmekEngineAddress::Pipe, "//./pipe/omek", 0},
        {"pipe:", OmekEngineAddress::Pipe, "", 0},
        {"engine-pipe", OmekEngineAddress::Pipe, "engine-pipe", 0},
        {"vmci:", OmekEngineAddress::Vmci, "", 12345},
        {"vmci:5000:7", OmekEngineAddress::Vmci, "", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const OmekEngineAddress parsed = OmekParseEngineAddress(c.address);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.port, c.port);
    }
    EXPECT_EQ(OmekParseEngineAddress("vmci:5000:7").contextId, 7u);
    // An address without a context id takes the configured one at the moment of parsing, so the
    // same text gives 42 here and 0 after the reset.
    OmekClientIoVMCI::SetConfiguredContextId(42);
    EXPECT_EQ(OmekParseEngineAddress("vmci:").contextId, 42u);
    OmekClientIoVMCI::SetConfiguredContextId(0);
    EXPECT_EQ(OmekParseEngineAddress("vmci:").contextId, 0u);
    // A null address is accepted and selects the default pipe.
    EXPECT_TRUE(OmekParseEngineAddress(nullptr).defaultPipe);
}

// Factory hands back an object even when no connection was made, so success is asked of IsValid
// and not of the pointer. The numeric and the named TCP address use the same running engine and
// port, which leaves the host text as the sole difference between them.
TEST(EngineAddress, HostNamesAndMissingVmciContextsDoNotConnect)
{
    TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    auto io = OmekClientIo::Factory(("tcp:127.0.0.1:" + std::to_string(engine.Port())).c_str(), false);
    EXPECT_TRUE(io->IsValid());
    EXPECT_EQ(io->Describe(), "127.0.0.1");
    io = OmekClientIo::Factory(("tcp:localhost:" + std::to_string(engine.Port())).c_str(), false);
    EXPECT_FALSE(io->IsValid());
    EXPECT_EQ(io->Describe(), "<disconnected>");

    // The capture has to exist before Factory runs, since the expected line is logged while the
    // client is being constructed.
    QemLog::Capture capture;
    io = OmekClientIo::Factory("vmci:", false);  // no configured context id
    EXPECT_FALSE(io->IsValid());
    EXPECT_EQ(io->Describe(), "<disconnected>");
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoVMCI::OmekClientIoVM() Starting OmekClientIoVMCI "
                            "with VMCI Id '0'"));
}

TEST(TcpTransport, FramingZeroLengthAndOversizeMessages)
{
    TestEngine engine;
    // One request yields three messages of 0, 5000 and 5 bytes. They fit, exceed and again fit the
    // 4096-byte buffer used below.
    engine.SetCommand("frames", [](EngineSession& s, const std::string&) {
        s.Send("");
        s.Send(std::string(5000, 'x'));
        s.Send("after");
    });
    ASSERT_TRUE(engine.StartTcp());
    auto io = OmekClientIo::Factory(engine.TcpAddress().c_str(), false);
    ASSERT_TRUE(io->IsValid());
    ASSERT_TRUE(io->Write("frames", 6));
    QemLog::Capture capture;
    std::vector<char> buffer(4096);
    // Starting at -5 shows that Read itself stored the 0 of the empty message.
    int length = -5;
    ASSERT_TRUE(io->Read(buffer.data(), 4096, length));
    EXPECT_EQ(length, 0);
    // The 5000-byte message fails the call but not the connection. That the next Read returns
    // "after" proves the oversize payload was taken off the stream; leftover bytes would otherwise
    // be read as the next length.
    EXPECT_FALSE(io->Read(buffer.data(), 4096, length));
    EXPECT_EQ(length, 0);  // dropped whole
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoNet::Read - " + engine.TcpAddress() + ": size > allocated"));
    ASSERT_TRUE(io->Read(buffer.data(), 4096, length));
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), "after");

    EXPECT_FALSE(io->Write(nullptr, 3));
    EXPECT_FALSE(io->Read(nullptr, 3, length));
    io->Close();
    EXPECT_FALSE(io->IsValid());
    // A closed connection gives length -1, whereas a dropped message gives 0, so a caller can tell
    // the two failures apart.
    EXPECT_FALSE(io->Read(buffer.data(), 4096, length));
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoNet::Read - " + engine.TcpAddress() + ": !mSocket.isConnected()"));
}

TEST(TcpTransport, APeerThatClosesMidMessageFailsTheRead)
{
    TestEngine engine;
    engine.SetCommand("cut", [](EngineSession& s, const std::string&) {
        // Four bytes of big-endian length announce 16 bytes, but just the four of "half" follow
        // before the close. The explicit count of 8 is needed because the text starts with a zero
        // byte, which would end a plain C string at once.
        s.SendRaw(std::string("\0\0\0\x10half", 8));
        s.Close();
    });
    ASSERT_TRUE(engine.StartTcp());
    auto io = OmekClientIo::Factory(engine.TcpAddress().c_str(), true);
    ASSERT_TRUE(io->Write("cut", 3));
    char buffer[64];
    int length = 0;
    QemLog::Capture capture;
    EXPECT_FALSE(io->Read(buffer, sizeof buffer, length));
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoNet::Read - " + engine.TcpAddress() + ": !mSocket.receiveBlock"));
}

TEST(PipeTransport, MessagesAndTheServerVariable)
{
    TestEngine engine;
    // The leading dash makes the engine's pipe name equal to the default name with OMEKSERVER's
    // value appended, which is the name the first client below must arrive at.
    const std::string suffix = "-" + PipeName("srv");
    ASSERT_TRUE(engine.StartPipe("omek" + suffix));
    engine.SetCommandWord("echo", [](EngineSession& s, const std::string& a) {
        s.Send(a);
        s.Send(std::string(300, 'y'));
    });
    {
        // The default pipe name, in any letter case, takes OMEKSERVER's value.
        qemtest::ScopedEnv server("OMEKSERVER", suffix);
        OmekClientIoLocal io("//./PIPE/Omek");
        ASSERT_TRUE(io.IsValid());
        EXPECT_EQ(io.GetName(), "//./pipe/omek" + suffix);
        EXPECT_TRUE(io.IsShm());
        ASSERT_TRUE(io.Write("echo hello", 10));
        char buffer[256];
        int length = 0;
        ASSERT_TRUE(io.Read(buffer, sizeof buffer, length));
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "hello");
        EXPECT_FALSE(io.Read(buffer, sizeof buffer, length));  // 300 bytes: cut and dropped
        EXPECT_EQ(length, 0);
        io.Close();
        EXPECT_EQ(io.Describe(), "<disconnected>");
    }
    {
        // Another name ignores OMEKSERVER.
        qemtest::ScopedEnv server("OMEKSERVER", "ignored");
        auto io = OmekClientIo::Factory(engine.PipeAddress().c_str(), false);
        EXPECT_TRUE(io->IsValid());
        // Describe gives the bare pipe name, so the five characters of "pipe:" are cut from the
        // engine's address.
        EXPECT_EQ(io->Describe(), engine.PipeAddress().substr(5));
    }
    {
        QemLog::Capture capture;
        // The default name has 13 characters. With 243 more it reaches 256 and is refused, while
        // the next block's 242 give 255, the longest name that still fits.
        qemtest::ScopedEnv server("OMEKSERVER", std::string(243, 's'));
        OmekClientIoLocal io("//./pipe/omek");
        EXPECT_FALSE(io.IsValid());
        EXPECT_TRUE(capture.Has(
            "vrel/omek/omek_client_io: OmekClientIoLocal::OmekClientIoLocal - name buffer overflow!"));
    }
    {
        qemtest::ScopedEnv server("OMEKSERVER", std::string(242, 's'));
        OmekClientIoLocal io("//./pipe/omek");
        // Just the composed name is checked here, because the engine was not started under it.
        EXPECT_EQ(io.GetName().size(), 13u + 242u);
    }
    auto empty = OmekClientIo::Factory("pipe:", false);
    EXPECT_FALSE(empty->IsValid());
    EXPECT_FALSE(empty->IsShm());
}

TEST(PipeTransport, ClipProxyPipeUsesSharedMemoryOnlyWhenConfigured)
{
    TestEngine engine;
    const std::string name = "AvatarIcc-" + PipeName("proxy");
    ASSERT_TRUE(engine.StartPipe(name));
    const bool saved = GlobalOmekAvatarSettings().useShmForOmekAvatarIcc;
    // The setting is changed before the client is built, and the connection must succeed in both
    // rounds; shared memory alone follows the setting.
    for (const bool allowed : {true, false}) {
        GlobalOmekAvatarSettings().useShmForOmekAvatarIcc = allowed;
        OmekClientIoLocal proxy(("//./pipe/" + name).c_str());
        ASSERT_TRUE(proxy.IsValid());
        EXPECT_EQ(proxy.IsShm(), allowed);
    }
    // Other pipes keep shared memory whatever the setting.
    TestEngine otherEngine;
    ASSERT_TRUE(otherEngine.StartPipe("omek-" + PipeName("other")));
    OmekClientIoLocal other(otherEngine.PipeAddress().substr(5).c_str());
    ASSERT_TRUE(other.IsValid());
    // The loop ended with the setting at false, so a true result here shows that this pipe name is
    // not governed by it.
    EXPECT_TRUE(other.IsShm());
    GlobalOmekAvatarSettings().useShmForOmekAvatarIcc = saved;
}

TEST(PipeTransport, BusyPipeIsRetriedThenFails)
{
    // A server that listens but never accepts, its one waiting place taken.
    qemtest::TempDir dir;
    const std::string path = dir.File("busy");
    const int server = qemtest::ListenLocalPipe(path, 0);
    ASSERT_GE(server, 0);
    std::vector<std::unique_ptr<OmekClientIoLocal>> queued;
    // How many clients a backlog of 0 admits is up to the system, so clients are added until one
    // is refused, with 64 as the upper bound. Those that connected are kept open in the vector.
    for (int i = 0; i < 64; ++i) {
        auto io = std::make_unique<OmekClientIoLocal>(path.c_str());
        if (!io->IsValid())
            break;
        queued.push_back(std::move(io));
    }
    // At least one successful connection shows that the path works, so the later failure comes
    // from the full queue.
    ASSERT_FALSE(queued.empty());

    // Capturing begins after the queue is full. The refused client of the loop may have logged
    // retries too, and those would upset the exact count of 100.
    QemLog::Capture capture;
    OmekClientIoLocal busy(path.c_str());
    EXPECT_FALSE(busy.IsValid());
    const auto texts = capture.OmekTexts(64);
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         std::string("vrel/omek/omek_client_io: OmekClientIoLocal::Open - Pipe busy, retry")),
              100);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoLocal::Open - connect() failed"));
    close(server);
}

TEST(VmciConfiguration, ReadsTheContextIdFromTheVmxFile)
{
    qemtest::TempDir dir;
    struct Case {
        const char* content;
        bool ok;
        int id;
        const char* log;
    };
    // A malformed id is an error, but a file without the entry is accepted and leaves the id at 0.
    // Negative ids are valid.
    const Case cases[] = {
        {"displayName = \"vm\"\nvmci0.id = \"-1234567\"\n", true, -1234567, "Read VMCI_ID -1234567"},
        {"vmci0.id = \"abc\"\n", false, 0, "invalid line for VMCI_ID"},
        {"vmci0.present = \"TRUE\"\n", true, 0, "Could not find VMCI Id vmci0.id entry in VM config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Without this reset the -1234567 of the first case would still be configured when the
        // later cases expect 0.
        OmekClientIoVMCI::SetConfiguredContextId(0);
        const std::string path = dir.File("vm.vmx");
        ASSERT_TRUE(qemtest::WriteFile(path, c.content));
        QemLog::Capture capture;
        EXPECT_EQ(OmekClientIoVMCI::ConfigLine(("VMX_FILE=\"" + path + "\"").c_str()), c.ok);
        EXPECT_EQ(OmekClientIoVMCI::GetConfiguredContextId(), c.id);
        EXPECT_TRUE(capture.HasPart(c.log));
    }
    QemLog::Capture capture;
    // A missing file is logged but still counts as a handled line. This path is unquoted, unlike
    // the one in the loop, so both spellings are covered.
    EXPECT_TRUE(OmekClientIoVMCI::ConfigLine(("VMX_FILE=" + dir.File("missing.vmx")).c_str()));
    EXPECT_TRUE(capture.HasPart("could not find virtual machine configuration file"));
    EXPECT_FALSE(OmekClientIoVMCI::ConfigLine("OTHER=1"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoVMCI::ConfigLine - unsupported configuration"));
    // Text after the closing bracket does not stop the section from being recognised.
    EXPECT_TRUE(OmekClientIoVMCI::ConfigSection("[VMCI] section"));
    EXPECT_FALSE(OmekClientIoVMCI::ConfigSection("[MPEG]"));
    OmekClientIoVMCI::SetConfiguredContextId(0);
}

}  // namespace
