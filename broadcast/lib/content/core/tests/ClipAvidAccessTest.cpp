// The Avid access of clips through the program's port over the content
// core: the cache of the record behind the clip's record path, the record
// in the clip's engine options and XML form, the content core's access
// record itself, and the peer name lookup of the port.
#include "broadcast/lib/content/ClipAvidAccess.h"

#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/content/core/CoreAvidAccess.h"
#include "broadcast/lib/content/core/CoreContentPort.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "cms/browser/core/avid/AvidAccessInformation.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using bc::ClipParameter;
using cliptest::Mxf1080;
using cliptest::RoundTrip;

// The options a clip is opened with.
QString OpenOptions(const ClipParameter& clip)
{
    const bc::FileFormatOptionsSettings formats;
    return clip.BuildVideoOptions(false, formats, false, false, false);
}

TEST(ClipAvidAccess, CacheFollowsTheRecordPathAndLogsAMissingConfiguration)
{
    bc::UseCoreContentPort();
    ClipParameter clip;
    EXPECT_FALSE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), false));
    EXPECT_FALSE(clip.mAvidAccessInfo);

    clip.mRecordPaths << QStringLiteral("INTERPLAY:/wg1/projects/");
    EXPECT_TRUE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), false));
    ASSERT_TRUE(clip.mAvidAccessInfo);
    const auto first = clip.mAvidAccessInfo;
    EXPECT_TRUE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), false));
    EXPECT_EQ(clip.mAvidAccessInfo, first);
    EXPECT_TRUE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), true));
    EXPECT_NE(clip.mAvidAccessInfo, first);

    clip.mVideoEnabled = true;
    clip.mVideoNames << QStringLiteral("x.mxf");
    clip.mVideoFormat = QStringLiteral("AMTMXF");
    QemLog::Capture capture;
    EXPECT_FALSE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), false));
    EXPECT_TRUE(capture.Has("Did not find valid AMT configuration for given PathINTERPLAY:/wg1/projects/ and "
                            "IP.10.0.0.1"));
}

TEST(ClipAvidAccess, AccessOptionsOnlyForAvidFormats)
{
    bc::UseAvidAccessWriters();
    auto info = std::make_shared<cms::AvidAccessInformation>();
    info->SetSetting(QStringLiteral("amt_InterplayGroup"), QStringLiteral("wg1"));
    info->SetSetting(QStringLiteral("amt_InterplayUser"), QStringLiteral("editor"));
    ClipParameter clip = Mxf1080();
    clip.mVideoNames << QStringLiteral("x.mxf");
    clip.mAvidAccessInfo = info;
    EXPECT_FALSE(OpenOptions(clip).contains(QLatin1String("amt_")));
    clip.mVideoFormat = QStringLiteral("AMTMXF");
    EXPECT_TRUE(OpenOptions(clip).contains(QLatin1String(",amt_InterplayGroup=\"wg1\",amt_InterplayUser=\"editor\"")))
        << OpenOptions(clip).toStdString();
}

// A record that reaches a clip without its writers is left out of the
// engine options and the XML form, and the gap is logged, not hidden.
TEST(ClipAvidAccess, WithoutWritersTheRecordIsLeftOutAndLogged)
{
    bc::SetAvidAccessWriters(bc::AvidAccessWriters());
    auto info = std::make_shared<cms::AvidAccessInformation>();
    info->SetSetting(QStringLiteral("amt_InterplayGroup"), QStringLiteral("wg1"));
    ClipParameter clip = Mxf1080();
    clip.mVideoNames << QStringLiteral("x.mxf");
    clip.mVideoFormat = QStringLiteral("AMTMXF");
    clip.mAvidAccessInfo = info;
    QemLog::Capture capture;
    EXPECT_FALSE(OpenOptions(clip).contains(QLatin1String("amt_")));
    EXPECT_TRUE(capture.HasPart("no writer of Avid access records: the access options are left out"));
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    clip.ToXml(root);
    EXPECT_FALSE(settingstest::Text(root).contains(QLatin1String("wg1")));
    EXPECT_TRUE(capture.HasPart("no writer of Avid access records: the access settings are left out"));

    bc::UseAvidAccessWriters();
    EXPECT_TRUE(OpenOptions(clip).contains(QLatin1String("amt_InterplayGroup=\"wg1\"")));
}

TEST(ContentAvidAccess, DriveConversionAndXmlLeaveNoPasswordBehind)
{
    cms::AvidAccessInformation info;
    info.SetSetting(QStringLiteral("amt_InterplayGroup"), QStringLiteral("wg1"));
    info.SetSetting(QStringLiteral("amt_ISISPath"), QStringLiteral("//isis/ws"));
    info.SetSetting(QStringLiteral("amt_AdressWebService"), QStringLiteral("http://host.example:8080/services/Assets"));
    info.SetSetting(QStringLiteral("amt_InterplayUser"), QStringLiteral("editor"));
    info.SetSetting(QStringLiteral("amt_InterplayPass"), QStringLiteral("secret"));
    info.SetSetting(QStringLiteral("amt_LocalAafPath"), QStringLiteral("C:/aaf"));
    const awc::AmtDrive drive = info.GetAmtDrive();
    EXPECT_EQ(drive.mIpWebService, "host.example");
    EXPECT_EQ(drive.mPortWebService, 8080);
    EXPECT_EQ(drive.mPass, "secret");
    EXPECT_TRUE(drive.IsInterplay());

    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    info.WriteSettings(root);
    const QString text = settingstest::Text(root);
    EXPECT_TRUE(text.contains(QLatin1String("<amt_InterplayUser>editor</amt_InterplayUser>")));
    EXPECT_FALSE(text.contains(QLatin1String("secret")));
    EXPECT_FALSE(text.contains(QLatin1String("amt_InterplayPass")));

    cms::AvidAccessInformation bad;
    bad.SetSetting(QStringLiteral("amt_AdressWebService"), QStringLiteral("http://host:port/x"));
    EXPECT_EQ(bad.GetAmtDrive().mPortWebService, 0);
}

TEST(ClipXml, AvidAccessIsWrittenWithoutPasswordAndNotRead)
{
    bc::UseAvidAccessWriters();
    ClipParameter clip;
    auto info = std::make_shared<cms::AvidAccessInformation>();
    info->SetSetting(QStringLiteral("amt_InterplayUser"), QStringLiteral("editor"));
    info->SetSetting(QStringLiteral("amt_InterplayPass"), QStringLiteral("secret"));
    clip.mAvidAccessInfo = info;
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    clip.ToXml(root);
    const QString text = settingstest::Text(root);
    EXPECT_TRUE(text.contains(QLatin1String("<avid_quildo_settings><amt_InterplayUser>editor</amt_InterplayUser>"
                                            "</avid_quildo_settings>")));
    EXPECT_FALSE(text.contains(QLatin1String("secret")));
    EXPECT_FALSE(RoundTrip(clip).mAvidAccessInfo);
}

TEST(ContentPeerName, PeerNameOfAnUnknownAddressIsEmpty)
{
    // The content system knows no peers yet: the lookup says so and finds
    // none.
    bc::UseCoreContentPort();
    QemLog::Capture capture;
    EXPECT_EQ(bc::GetPeerNameByIp("10.0.0.5"), QString());
    EXPECT_TRUE(capture.HasPart("FindPeerByIp('10.0.0.5')"));
}

}  // namespace
