// The peer network settings of "IP.conf" and "Network.conf". Fixtures are INI
// texts as the files hold them.
#include "cms/browser/core/system/NetworkSettings.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/vastrelon/Utilities.h"
#include "testing/common/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cms::NetworkSettings;

// The fields and constructor of the peer network's configuration.
using cms::P2P::Configuration;

// Writes INI texts into a temporary folder, loads them through NetworkSettings, and checks the
// stored values, the one-line summary and the configuration derived from them. Load leaves the
// paths of its latest pair of files in settingsFile and interfaceFile, so a test can save to the
// same files and read them again. A bad value does not fail a load: a default takes its place and
// a line is logged, which the tests look for in capture.
class NetworkSettingsTest : public ::testing::Test {
protected:
    // Each call writes to new paths: QSettings keeps parsed files by path and
    // rereads one only when its size or time stamp changed, and a rewrite of
    // the same size within the file system's time resolution changes neither.
    NetworkSettings Load(const std::string& ipConf, const char* networkConf = nullptr)
    {
        // Gives "1-IP.conf" and "1-Network.conf" for the first call, "2-" for the second, and so
        // on.
        const std::string prefix = std::to_string(++loads) + "-";
        settingsFile = QString::fromStdString(dir.File(prefix + "IP.conf"));
        interfaceFile = QString::fromStdString(dir.File(prefix + "Network.conf"));
        EXPECT_TRUE(qemtest::WriteFile(settingsFile.toStdString(), ipConf));
        if (networkConf) {
            EXPECT_TRUE(qemtest::WriteFile(interfaceFile.toStdString(), networkConf));
        }
        NetworkSettings settings;
        settings.Load(settingsFile, interfaceFile);
        return settings;
    }

    qemtest::TempDir dir;
    int loads = 0;
    QString settingsFile;
    QString interfaceFile;
    QemLog::Capture capture;
};

TEST_F(NetworkSettingsTest, FullFileAndMountList)
{
    const NetworkSettings s = Load(R"([Machine]
Name=Edit 1
ID={11111111-2222-3333-4444-555555555555}
InterfaceIP=10.0.0.5
InterfaceMac=00-1A-2B-3C-4D-5E
ForceBackwardsCompatibility=true

[MulticastTransport]
GroupIP=239.1.2.3
Port=31000

[UnicastTransport]
PortStart=31001
PortEnd=31020

[VirtualAgentMounts]
Agent\1\Id=A
Agent\2\Id=
Agent\3\Id=A
Agent\4\Id=B
Agent\size=4

[Advanced]
multicastTTL=4
)");
    EXPECT_EQ(s.machineName, QStringLiteral("Edit 1"));
    EXPECT_EQ(s.machineId, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(s.machineIdGenerated);
    EXPECT_EQ(s.interfaceIp, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(s.interfaceMac, QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_TRUE(s.forceBackwardsCompatibility);
    // The four entries are A, empty, A and B. The empty one and the repeated A are dropped, and
    // the order of first appearance is kept.
    EXPECT_EQ(s.virtualAgentMounts, QStringList({"A", "B"}));
    EXPECT_EQ(s.multicastTtl, 4);
    // The file has an Advanced section but no ioThreads key, so this is the default.
    EXPECT_EQ(s.ioThreads, 2);
    EXPECT_EQ(s.Summary(), QStringLiteral("Name: Edit 1, Interface: 10.0.0.5, MacAddr: 00-1A-2B-3C-4D-5E, Multicast: "
                                          "239.1.2.3:31000 (disabled), TCP: 31001-31020"));

    const auto c = s.ToConfiguration();
    EXPECT_EQ(c.name, "Edit 1");
    // These settings supply neither a type nor a peer id; both leave ToConfiguration empty.
    EXPECT_EQ(c.type, "");
    EXPECT_EQ(c.peerId, "");
    EXPECT_EQ(c.machineId, "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(c.interfaceIp, "10.0.0.5");
    EXPECT_TRUE(c.forceBackwardsCompatibility);
    EXPECT_EQ(c.port, 31000);
    EXPECT_EQ(c.portEnd, 31020);
    EXPECT_EQ(c.multicastTtl, 4);
    EXPECT_EQ(c.virtualAgentMounts, (std::vector<std::string>{"A", "B"}));
}

TEST_F(NetworkSettingsTest, DefaultsAndSummary)
{
    const NetworkSettings s = Load("[Machine]\nForceBackwardsCompatibility=1\nID=x\n");
    // The name falls back to the host's name, which differs from machine to machine. It is
    // therefore asked from the same utility here and inserted into the expected summary below.
    EXPECT_EQ(s.machineName, QString::fromStdString(vastrelon::Utilities::GetHostName()));
    EXPECT_EQ(s.interfaceIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.Summary(), QStringLiteral("Name: ") + s.machineName +
                               QStringLiteral(", Interface: 127.0.0.1, MacAddr: , Multicast: 239.255.0.1:30001 "
                                              "(disabled), TCP: 30001-30010"));
    EXPECT_TRUE(s.virtualAgentMounts.isEmpty());
}

TEST_F(NetworkSettingsTest, IoThreadsAndBadNumbers)
{
    // A value is checked twice. Loading accepts 0 to 255 and puts the default 2 in place of
    // anything else; ToConfiguration then limits the stored number to 1 to 16. So 40 is stored as
    // 40 and configured as 16, while 300 becomes 2 and not 16.
    struct Case {
        const char* value;
        int stored;
        int configured;
    } cases[] = {{"0", 0, 1}, {"40", 40, 16}, {"16", 16, 16}, {"300", 2, 2}, {"-1", 2, 2}, {"many", 2, 2}};
    for (const Case& c : cases) {
        const NetworkSettings s = Load(std::string("[Machine]\nID=x\n[Advanced]\nioThreads=") + c.value + "\n");
        EXPECT_EQ(s.ioThreads, c.stored) << c.value;
        EXPECT_EQ(s.ToConfiguration().ioThreads, c.configured) << c.value;
    }
    EXPECT_TRUE(capture.HasPart("\"300\" of Advanced/ioThreads is no number from 0 to 255; 2 is used"));
    const NetworkSettings port = Load("[MulticastTransport]\nPort=70000\n");
    // A port beyond 65535 is replaced by the default. Cut down to 16 bits, 70000 would have turned
    // into 4464 without notice.
    EXPECT_EQ(port.port, 30001);
}

// The mount list's size is taken only as far as the file holds entries: a
// size of 2147483647 with one entry reads that entry at once, with a line.
TEST_F(NetworkSettingsTest, MountListSizeBeyondTheEntriesOfTheFile)
{
    // What counts is the highest index present, not the number of entries. Size 3 with entries 1
    // and 3 skips the gap and logs nothing; size 2 stops before entry 3. A negative size reads
    // nothing and logs nothing.
    struct Case {
        const char* entries;
        QStringList mounts;
        bool logged;
    } cases[] = {
        {"Agent\\1\\Id=A\nAgent\\size=2147483647\n", {"A"}, true},
        {"Agent\\1\\Id=A\nAgent\\3\\Id=C\nAgent\\size=3\n", {"A", "C"}, false},
        {"Agent\\1\\Id=A\nAgent\\3\\Id=C\nAgent\\size=2\n", {"A"}, false},
        {"Agent\\1\\Id=A\nAgent\\size=-5\n", {}, false},
        {"Agent\\size=1000000000\n", {}, true},
    };
    for (const Case& c : cases) {
        // Removes the lines of the case before, so that logged is judged for this case alone. It
        // also means that the check after the loop sees the last case's line only.
        capture.Clear();
        const NetworkSettings s = Load(std::string("[Machine]\nID=x\n[VirtualAgentMounts]\n") + c.entries);
        EXPECT_EQ(s.virtualAgentMounts, c.mounts) << c.entries;
        EXPECT_EQ(capture.HasPart("VirtualAgentMounts/Agent\\size is "), c.logged) << c.entries;
    }
    EXPECT_TRUE(capture.HasPart("size is 1000000000, but the file holds no entry beyond 0; 0 are read"));
}

// The bound of the TCP connections that have not shown the network key.
TEST_F(NetworkSettingsTest, UnkeyedConnections)
{
    EXPECT_EQ(Load("[Machine]\nID=x\n").ToConfiguration().unkeyedConnections, 64);
    EXPECT_EQ(Load("[Machine]\nID=x\n[Advanced]\nunkeyedConnections=8\n").ToConfiguration().unkeyedConnections, 8);
    // An out-of-range value gives the default 64; it is not lowered to the upper limit 65535.
    EXPECT_EQ(Load("[Machine]\nID=x\n[Advanced]\nunkeyedConnections=70000\n").ToConfiguration().unkeyedConnections,
              64);
    EXPECT_TRUE(capture.HasPart("\"70000\" of Advanced/unkeyedConnections is no number from 0 to 65535; 64 is used"));
}

TEST_F(NetworkSettingsTest, OlderLayoutAndInterfaceFile)
{
    // The older layout keeps the same three values under other sections and keys. Its Uuid counts
    // as a machine id, so none is generated.
    NetworkSettings s = Load("[HOST]\nName=Old Name\n[MACHINE]\nUuid={OLD}\n[IP]\nPreferred=192.168.1.9\n");
    EXPECT_EQ(s.machineName, QStringLiteral("Old Name"));
    EXPECT_EQ(s.machineId, QStringLiteral("{OLD}"));
    EXPECT_EQ(s.interfaceIp, QStringLiteral("192.168.1.9"));
    EXPECT_FALSE(s.machineIdGenerated);

    // The interface file replaces both interface values; without IP, 127.0.0.1.
    s = Load("[Machine]\nID=x\nInterfaceIP=10.1.1.1\nInterfaceMac=aa\n", "[Interface]\nMAC=bb\n");
    EXPECT_EQ(s.interfaceIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.interfaceMac, QStringLiteral("bb"));
    s = Load("[Machine]\nID=x\n", "[Interface]\nIP=10.2.2.2\nMAC=cc\n");
    EXPECT_EQ(s.interfaceIp, QStringLiteral("10.2.2.2"));
}

TEST_F(NetworkSettingsTest, GeneratedMachineIdIsSavedNextTime)
{
    // There is no ID key, so loading makes one up and sets machineIdGenerated. The old mount and
    // the ioThreads value are there to show what Save replaces and what it leaves alone.
    NetworkSettings s = Load("[Machine]\nName=M\n[VirtualAgentMounts]\nAgent\\1\\Id=OLD\nAgent\\size=1\n"
                             "[Advanced]\nioThreads=7\n");
    ASSERT_TRUE(s.machineIdGenerated);
    EXPECT_TRUE(QRegExp(QStringLiteral("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"),
                        Qt::CaseInsensitive)
                    .exactMatch(s.machineId))
        << s.machineId.toStdString();
    s.virtualAgentMounts = QStringList({"X", "Y"});
    // Save writes both files, including the interface file that did not exist when the settings
    // were loaded.
    ASSERT_TRUE(s.Save(settingsFile, interfaceFile));

    // A fresh object is loaded, so that what it holds comes from the files and not from s. The id
    // is now found there, which is why the flag is off.
    NetworkSettings back;
    back.Load(settingsFile, interfaceFile);
    EXPECT_FALSE(back.machineIdGenerated);
    EXPECT_EQ(back.machineId, s.machineId);
    EXPECT_EQ(back.virtualAgentMounts, QStringList({"X", "Y"}));
    EXPECT_EQ(back.ioThreads, 7);  // the advanced keys are kept, not written

    // Looks at the stored keys directly: the mounts form a QSettings array with a size key and
    // entries counted from 1, so two mounts leave no entry 3.
    QSettings file(settingsFile, QSettings::IniFormat);
    EXPECT_EQ(file.value("Machine/ID").toString(), s.machineId);
    EXPECT_EQ(file.value("VirtualAgentMounts/Agent/size").toInt(), 2);
    EXPECT_FALSE(file.contains("VirtualAgentMounts/Agent/3/Id"));
    QSettings network(interfaceFile, QSettings::IniFormat);
    // No interface address was given in either file, so the default address is what Save stores.
    EXPECT_EQ(network.value("Interface/IP").toString(), QStringLiteral("127.0.0.1"));
}

}  // namespace
