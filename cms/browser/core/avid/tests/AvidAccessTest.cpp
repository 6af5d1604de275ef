// Avid access information: the settings record and its conversions, and the
// factory that asks the local peer and the Agents it mounts for their AMT
// and scan configurations; the writer metadata kinds and key translation.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/avid/AvidAccessInformation.h"
#include "cms/browser/core/config/ConfigManager.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

using cms::AvidAccessInformation;

const QString kLocal = QStringLiteral("avidlocal");
const QString kAgent = QStringLiteral("avidagent");

// A configuration answer with an AMT and a scan category.
QString Answer(const QString& drives, const QString& localAaf, const QString& shares)
{
    return "<config type=\"result\"><category type=\"amt\"><localaafpath default=\"" + localAaf + "\"/>" + drives +
           "</category><category type=\"scan\"><block type=\"watchfolder\">" + shares + "</block></category></config>";
}

const QString kDrive1 = QStringLiteral(
    "<drive name=\"Drive1\" path_isis=\"\\\\isis\\ws\" path_aaf_projects=\"D:/aaf\" group_interplay=\"wg1\" "
    "ip_web_service=\"ws.example\" port_web_service=\"8080\" user=\"ed\" pass=\"pw\"/>");

// The local peer and one Agent it mounts, answering as the table says when
// the configuration manager sends them a query.
class AvidAccess : public ::testing::Test {
protected:
    AvidAccess()
    {
        CMSystem::GetPeerManager();
        manager = CMSystem::GetConfigManager().Manager();
        cmstest::AddSystemPeer(cmstest::PeerOf(kAgent));
        cmstest::AddSystemPeer(cmstest::PeerOf(kLocal, "3.3.0.0", "Manager", true, {kAgent}));
        connection = QObject::connect(manager, &cms::ConfigManager::SendConfigQuery,
                                      [this](const QString& peer, const QDomDocument&) {
                                          asked << peer;
                                          if (answers.contains(peer)) {
                                              QDomDocument doc;
                                              doc.setContent(answers.value(peer));
                                              manager->HandlePeerConfig(cmstest::PeerOf(peer), doc);
                                          }
                                      });
    }
    ~AvidAccess() override { QObject::disconnect(connection); }

    cms::ConfigManager* manager = nullptr;
    QMap<QString, QString> answers;
    QStringList asked;
    QMetaObject::Connection connection;
    QemLog::Capture capture;
};

TEST_F(AvidAccess, FirstUsablePeerGivesTheSettings)
{
    ASSERT_EQ(CMSystem::GetPeerManager().GetMountedOnlineAgents(kLocal), QSet<QString>{kAgent});
    const QString usableX = Answer("", "L:/aaf", "<share path=\"X:/media\"/>");
    const struct {
        const char* what;
        QString path, local, agent;
        QString peer;      // whose settings, empty: none
        QString localAaf;  // "amt_LocalAafPath"
        bool interplay;    // all six settings
    } cases[] = {
        {"Interplay drive present", "INTERPLAY:/Drive1/clip.mxf", Answer(kDrive1, "L:/aaf", ""), Answer("", "", ""),
         kLocal, "D:/aaf", true},
        {"Interplay drive missing", "INTERPLAY:/Drive2/clip.mxf", Answer(kDrive1, "L:/aaf", ""), Answer("", "", ""),
         "", "", false},
        {"share prefix", "X:/media/clip.mxf", usableX, Answer("", "", ""), kLocal, "L:/aaf", false},
        {"share of another drive", "Y:/media/clip.mxf", usableX, Answer("", "", ""), "", "", false},
        {"first usable wins", "X:/a.mxf", usableX, Answer("", "A:/aaf", "<share path=\"X:\"/>"), kLocal, "L:/aaf",
         false},
        {"passed over for the Agent", "X:/a.mxf", Answer("", "", "<share path=\"X:\"/>"),
         Answer("", "A:/aaf", "<share path=\"X:\"/>"), kAgent, "A:/aaf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers = {{kLocal, c.local}, {kAgent, c.agent}};
        asked.clear();
        QElapsedTimer timer;
        timer.start();
        const AvidAccessInformation info = cms::makeAvidAccessInformation(c.path, QString());
        EXPECT_LT(timer.elapsed(), 1000);  // answered at once: no waiting rounds
        EXPECT_EQ(asked, (QStringList{kLocal, kAgent}));
        EXPECT_EQ(info.GetPeerId(), c.peer);
        EXPECT_EQ(info.GetLocalAafPath(), c.localAaf);
        EXPECT_EQ(info.GetSettings().size(), c.interplay ? 6 : (c.localAaf.isEmpty() ? 0 : 1));
        if (c.interplay) {
            EXPECT_EQ(info.GetIsisPath(), "\\\\isis\\ws");
            EXPECT_EQ(info.GetSetting(AvidAccessInformation::kWebService), "http://ws.example:8080/services/Assets");
            const awc::AmtDrive drive = info.GetAmtDrive();
            EXPECT_EQ(drive.mIpWebService, "ws.example");
            EXPECT_EQ(drive.mPortWebService, 8080);
            EXPECT_EQ(drive.GetPass(), "pw");
        }
    }
    EXPECT_FALSE(capture.HasPart("pw\""));
}

TEST_F(AvidAccess, UnansweredFirstPeerHoldsTheResultAndAllRequestsGo)
{
    answers = {{kAgent, Answer("", "A:/aaf", "<share path=\"X:\"/>")}};
    QStringList ids;
    {
        cms::AvidAccessInformationFactory factory("X:/a.mxf", kLocal);
        EXPECT_TRUE(factory.BuildAccessInformation().GetSettings().isEmpty());
        for (const cms::AvidAccessCandidate& c : factory.Candidates())
            ids << c.amtRequestId << c.scanRequestId;
    }
    ASSERT_EQ(ids.size(), 4);
    for (const QString& id : ids)
        EXPECT_FALSE(manager->RemoveRequest(id));
    // No peer of that name: one candidate without a peer id, never usable.
    answers.clear();
    EXPECT_TRUE(cms::makeAvidAccessInformation("", kLocal).GetSettings().isEmpty());
    cms::AvidAccessInformationFactory unknown("X:/a.mxf", "nobody");
    ASSERT_EQ(unknown.Candidates().size(), 1);
    EXPECT_TRUE(unknown.Candidates()[0].peerId.isEmpty());
}

TEST(AvidAccessRecord, WebServiceAddress)
{
    const struct {
        const char* address;
        const char* host;
        int port;
    } cases[] = {
        {"http://ws.example:8080/services/Assets", "ws.example", 8080},
        {"http://ws.example:80a/services/Assets", "ws.example", 0},
        {"https://[fe80::1]:8443/services/Assets", "fe80::1", 8443},
        {"http://ws.example/services/Assets", "ws.example", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        AvidAccessInformation info;
        info.SetSetting(AvidAccessInformation::kWebService, c.address);
        const awc::AmtDrive drive = info.GetAmtDrive();
        EXPECT_EQ(drive.mIpWebService, c.host);
        EXPECT_EQ(drive.mPortWebService, c.port);
    }
    awc::AmtDrive built;
    built.mIpWebService = "10.1.2.3";
    built.mPortWebService = 8080;
    AvidAccessInformation info;
    info.SetSetting(AvidAccessInformation::kWebService, QString::fromStdString(built.GetWebServiceUrl()));
    EXPECT_EQ(info.GetAmtDrive().mIpWebService, "10.1.2.3");
    EXPECT_EQ(info.GetAmtDrive().mPortWebService, 8080);
    // Without an address the drive's defaults stay.
    EXPECT_EQ(AvidAccessInformation().GetAmtDrive().mPortWebService, awc::AmtDrive().mPortWebService);
}

TEST(AvidAccessRecord, WriteSettingsLeavesThePasswordOut)
{
    QDomDocument doc;
    doc.setContent(QStringLiteral("<avid_quildo_settings><amt_ISISPath>old</amt_ISISPath></avid_quildo_settings>"));
    QDomElement element = doc.documentElement();
    AvidAccessInformation info;
    info.SetSetting(AvidAccessInformation::kIsisPath, "new");
    info.SetSetting(AvidAccessInformation::kInterplayPass, "secret");
    info.SetSetting(AvidAccessInformation::kInterplayUser, "");
    info.SetSetting(AvidAccessInformation::kInterplayGroup, "wg");
    info.WriteSettings(element);
    EXPECT_EQ(cmstest::Canonical(element), "<avid_quildo_settings><amt_ISISPath>new</amt_ISISPath>"
                                           "<amt_InterplayGroup>wg</amt_InterplayGroup></avid_quildo_settings>");
    QDomElement none;
    info.WriteSettings(none);
}

TEST(AvidAccessRecord, WriterKinds)
{
    const struct {
        const char* key;
        const char* kind;
    } cases[] = {
        {"XDCAMHDMXFTK", "XDCAMMetadata"},      {"OP1AXDCAMEXMXFTK", "XDCAMMetadata"}, {"P2VIVEV", "P2Metadata"},
        {"AMTMXF", "InterplayMetadata"},        {"OP1AAS11FREEMXF", "AS11Metadata"},   {"MOV", "CustomMetadata"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cms::metadataKindOfWriter(c.key, 0), c.kind) << c.key;
    EXPECT_TRUE(cms::isAs11MetadataWriter("OP1AAS11FREEMXF", 0));
    EXPECT_FALSE(cms::isAs11MetadataWriter("AMTMXF", 0));
}

TEST(AvidAccessRecord, TranslateMetadataKeys)
{
    const QHash<QString, QString> values{{"title", "T"}, {"plain", "P"}, {"unknown", "U"}};
    EXPECT_TRUE(cms::translateMetadataKeys(values, 1).isEmpty());  // no configuration yet
    qemtest::TempDir dir;
    const QString file = QString::fromStdString(dir.File("descriptive.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<metadata><quildo><data><section name=\"descriptive\">"
              "<meta id=\"title\"><location format=\"as11\" position=\"core\" as11header=\"ProgrammeTitle\"/></meta>"
              "<meta id=\"plain\"/></section></data><layout><section name=\"descriptive\"/></layout></quildo>"
              "</metadata>");
    out.close();
    cms::DescriptiveConfigHolder::Instance().Set(file, file, {std::make_shared<QObject>()});
    EXPECT_EQ(cms::translateMetadataKeys(values, 1), (QHash<QString, QString>{{"ProgrammeTitle", "T"}, {"plain", "P"}}));
    EXPECT_EQ(cms::translateMetadataKeys(values, 0), (QHash<QString, QString>{{"title", "T"}, {"plain", "P"}}));
}

}  // namespace
