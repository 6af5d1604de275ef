#include "broadcast/lib/values/GangSettings.h"

#include "qemcore/XmlText.h"

#include <algorithm>
#include <cmath>

namespace bc {

namespace xml = settingsxml;

// --- GangSettings ------------------------------------------------------------------------------

const NameTables& GangSettings::ModeTables()
{
    static const NameTables tables = MakeNameTables({{Off, "off", "Off"},
                                                     {Master, "master", "Master"},
                                                     {Slave, "slave", "Slave"},
                                                     {SlaveLtc, "slave_ltc", "Slave, timecode chase LTC"},
                                                     {SlaveVitc, "slave_vitc", "Slave, timecode chase VITC"},
                                                     {SlaveDltc, "slave_dltc", "Slave, timecode chase DLTC"},
                                                     {SlaveDvitc, "slave_dvitc", "Slave, timecode chase DVITC"}});
    return tables;
}

const QemCore::NameTable& GangSettings::LinkNames()
{
    static const QemCore::NameTable table{{0, "Undefined"}, {1, "Ethernet"}, {2, "RS-422"}};
    return table;
}

GangSettings::GangSettings()
    : mMultiDeviceMode(Off), mTimecodeChaseOffset(0), mDeviceDelay(0), mTcpIpMode(false),
      mTcpIpAddr(QStringLiteral("127.0.0.1")), mTcpIpPort(4920)
{
}

bool GangSettings::operator==(const GangSettings& other) const
{
    return mMultiDeviceMode == other.mMultiDeviceMode && mTimecodeChaseOffset == other.mTimecodeChaseOffset &&
           mDeviceDelay == other.mDeviceDelay && mTcpIpMode == other.mTcpIpMode && mTcpIpAddr == other.mTcpIpAddr &&
           mTcpIpPort == other.mTcpIpPort;
}

void GangSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "multidevicemode", ModeTables().keys, mMultiDeviceMode);
    xml::WriteInt(element, "timecodechaseoffset", mTimecodeChaseOffset);
    xml::WriteInt(element, "devicedelay", mDeviceDelay);
    QDomElement tcpip = xml::FindOrCreate(element, "tcpip");
    xml::WriteBool(tcpip, "mode", mTcpIpMode);
    xml::WriteText(tcpip, "addr", mTcpIpAddr);
    xml::WriteInt(tcpip, "port", mTcpIpPort);
}

void GangSettings::FromXml(const QDomElement& element, const GangSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadKey(element, "multidevicemode", ModeTables().keys, Off, mMultiDeviceMode);
    xml::ReadInt(element, "timecodechaseoffset", mTimecodeChaseOffset, std::nullopt);
    xml::ReadInt(element, "devicedelay", mDeviceDelay, std::nullopt);
    const QDomElement tcpip = xml::Child(element, "tcpip");
    if (tcpip.isNull())
        return;
    xml::ReadBool(tcpip, "mode", mTcpIpMode);
    xml::ReadText(tcpip, "addr", mTcpIpAddr);
    xml::ReadInt(tcpip, "port", mTcpIpPort, std::nullopt);
}

// --- StillSettings -----------------------------------------------------------------------------

const QemCore::NameTable& StillSettings::ModeKeys()
{
    static const QemCore::NameTable table{{FirstFrame, "firstframe"}, {LastFrame, "lastframe"}, {BlackFrame, "blackframe"}};
    return table;
}

StillSettings::StillSettings() : mClipMode(LastFrame), mListMode(LastFrame), mBackToBackMode(LastFrame) {}

bool StillSettings::operator==(const StillSettings& other) const
{
    return mClipMode == other.mClipMode && mListMode == other.mListMode && mBackToBackMode == other.mBackToBackMode;
}

void StillSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    const std::pair<const char*, std::int32_t> modes[] = {
        {"clip", mClipMode}, {"list", mListMode}, {"backtoback", mBackToBackMode}};
    for (const auto& mode : modes) {
        QDomElement child = xml::FindOrCreate(element, mode.first);
        xml::WriteKey(child, "mode", ModeKeys(), mode.second);
    }
}

void StillSettings::FromXml(const QDomElement& element, const StillSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    const std::pair<const char*, std::int32_t*> modes[] = {
        {"clip", &mClipMode}, {"list", &mListMode}, {"backtoback", &mBackToBackMode}};
    for (const auto& mode : modes)
        xml::ReadKey(xml::Child(element, mode.first), "mode", ModeKeys(), LastFrame, *mode.second);
}

// --- InOutSettings -----------------------------------------------------------------------------

const QemCore::NameTable& InOutSettings::RecalcPointKeys()
{
    static const QemCore::NameTable table{{InPoint, "inpoint"}, {OutPoint, "outpoint"}};
    return table;
}

InOutSettings::InOutSettings() : mRecalcPoint(OutPoint) {}

bool InOutSettings::operator==(const InOutSettings& other) const
{
    return mRecalcPoint == other.mRecalcPoint;
}

void InOutSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "recalcpoint", RecalcPointKeys(), mRecalcPoint);
}

void InOutSettings::FromXml(const QDomElement& element, const InOutSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadKey(element, "recalcpoint", RecalcPointKeys(), OutPoint, mRecalcPoint);
}

// --- ZoomSettings --------------------------------------------------------------------------------

const NameTables& ZoomSettings::FilterTables()
{
    static const NameTables tables =
        MakeNameTables({{kAdaptive, "scalingfilteradaptive", "Adaptive filter"},
                        {kAdaptivePlus, "scalingfilteradaptiveplus", "Adaptive plus filter"}});
    return tables;
}

ZoomSettings::ZoomSettings() : mScaleFilterMode(kAdaptive), mScaleFilterAperture(0.0) {}

bool ZoomSettings::operator==(const ZoomSettings& other) const
{
    return mScaleFilterMode == other.mScaleFilterMode && mScaleFilterAperture == other.mScaleFilterAperture;
}

void ZoomSettings::SetScaleFilterAperture(double value)
{
    mScaleFilterAperture = std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
}

void ZoomSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "scalefiltermode", FilterTables().keys, mScaleFilterMode);
    xml::WriteText(element, "scalefilteraperture", xml::GeneralText(mScaleFilterAperture));
}

void ZoomSettings::FromXml(const QDomElement& element, const ZoomSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadKey(element, "scalefiltermode", FilterTables().keys, kAdaptive, mScaleFilterMode);
    double aperture = 0.0;
    if (xml::ReadDouble(element, "scalefilteraperture", aperture, 0.0))
        SetScaleFilterAperture(aperture);
}

// --- AudioMonitoringSettings ------------------------------------------------------------------------

namespace {

// The value of the child's first node, whatever kind it is.
QString FirstNodeValue(const QDomElement& child)
{
    return child.firstChild().nodeValue();
}

void ReadMask(const QDomElement& element, const char* name, std::uint32_t& value)
{
    const QDomElement child = xml::Child(element, name);
    if (child.isNull())
        return;
    const QString text = FirstNodeValue(child);
    if (!xml::ParseUInt(text, value))
        xml::LogUnreadable(child, text, "not a number, the mask is kept");
}

void ReadFlag(const QDomElement& element, const char* name, bool& value)
{
    const QDomElement child = xml::Child(element, name);
    if (!child.isNull())
        value = FirstNodeValue(child) == QLatin1String("true");
}

}  // namespace

AudioMonitoringSettings::AudioMonitoringSettings()
    : mLevelRange{-1000.0, 6.0}, mMuteMask(0), mLeftMask(0x5555), mRightMask(0xAAAA), mMuteOutMask(0),
      mDecibelOut{0.0, 0.0}, mLockOut(true), mAutoGainOut(true), mDisplayDbfs(0.0)
{
}

void AudioMonitoringSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteInt(element, "mutemask", mMuteMask);
    xml::WriteInt(element, "leftmask", mLeftMask);
    xml::WriteInt(element, "rightmask", mRightMask);
    xml::WriteInt(element, "muteoutmask", mMuteOutMask);
    for (int output = 0; output < 2; ++output) {
        QDomElement level = xml::Append(element, "decibelout");
        QemCore::xmlSetNodeText(level, xml::GeneralText(mDecibelOut[static_cast<std::size_t>(output)]));
        level.setAttribute(QStringLiteral("channel"), output);
    }
    xml::WriteBool(element, "lockout", mLockOut);
    xml::WriteBool(element, "autogainout", mAutoGainOut);
    xml::WriteText(element, "displaydbfs", xml::GeneralText(mDisplayDbfs));
}

void AudioMonitoringSettings::FromXml(const QDomElement& element, const AudioMonitoringSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    ReadMask(element, "mutemask", mMuteMask);
    ReadMask(element, "leftmask", mLeftMask);
    ReadMask(element, "rightmask", mRightMask);
    ReadMask(element, "muteoutmask", mMuteOutMask);
    for (QDomElement level = element.firstChildElement(QStringLiteral("decibelout")); !level.isNull();
         level = level.nextSiblingElement(QStringLiteral("decibelout"))) {
        double value = 0.0;
        std::int32_t output = -1;
        const QString text = FirstNodeValue(level);
        if (!xml::ParseDouble(text, value) ||
            !xml::ParseInt(level.attribute(QStringLiteral("channel")), output) || output < 0 || output > 1) {
            xml::LogUnreadable(level, text, "no level of output 0 or 1, the levels are kept");
            continue;
        }
        mDecibelOut[static_cast<std::size_t>(output)] = std::max(mLevelRange[0], std::min(mLevelRange[1], value));
    }
    ReadFlag(element, "lockout", mLockOut);
    ReadFlag(element, "autogainout", mAutoGainOut);
    xml::ReadDouble(element, "displaydbfs", mDisplayDbfs, 0.0);
}

}  // namespace bc
