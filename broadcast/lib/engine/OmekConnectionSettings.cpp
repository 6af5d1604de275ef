// bc::OmekConnection: the channel's state pushed into the engine when it is
// set up and whenever playback or recording starts: buffer sizes, engine
// options, start effects, VTR emulation with the gang link and VDCP, the
// VTR emulation range and the still display mode.
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"
#include "qemcore/Timecode.h"

namespace bc {

namespace {

// Free buffer zone assumed when the engine reports none.
constexpr std::int64_t kDefaultFreeBuffer = 0x70C00000;
constexpr int kAudioMegs = 90;

// An option list of the encoder preset may go to the engine only when each
// of its items is one key=value pair free of control characters and quotes:
// the values come escaped, so a key that carries a separator or a line end
// is the only way such a text could add options or commands.
bool IsPlainOptionList(const QByteArray& text)
{
    if (text.isEmpty())
        return true;
    for (const QByteArray& item : text.split(',')) {
        if (item.count('=') != 1 || item.startsWith('='))
            return false;
        for (const char c : item) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || byte == '"')
                return false;
        }
    }
    return true;
}

// A folder text that stands as one option value: no separator, quote or
// control character.
bool IsPlainOptionValue(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == ',' || u == '"')
            return false;
    }
    return true;
}

int RoundedRate(double rate)
{
    return static_cast<int>(rate + 0.5);
}

}  // namespace

void OmekConnection::SendBufferSizes()
{
    std::int64_t total = -1, used = -1, free = -1, contiguous = -1, defaultSize = -1;
    if (IsConnected() && mpOmekClient->GetGlobalBufferZoneSize(total, used, free, contiguous, defaultSize)) {
        if (free == 0)
            free = kDefaultFreeBuffer;
        SendOption(QStringLiteral("audiomegs"), kAudioMegs);
        // The megabytes left for video; a zone smaller than the audio part
        // leaves none (never a negative size).
        std::int64_t megs = (free >> 20) - kAudioMegs;
        if (megs < 0)
            megs = 0;
        const int b = static_cast<int>(std::min<std::int64_t>(megs, 0x7FFFFFFF));
        if (mSetup.mTransformMode) {
            SendOption(QStringLiteral("buffermegs0"), (b / 16) * 7);
            SendOption(QStringLiteral("buffermegs1"), (b / 16) * 7);
        } else {
            SendOption(QStringLiteral("buffermegs0"), (b / 4) * 3);
            SendOption(QStringLiteral("buffermegs1"), b / 8);
        }
        SendOption(QStringLiteral("buffermegs2"), b / 8);
        SendOption(QStringLiteral("buffermegs3"), 0);
    }
    SendOption(QStringLiteral("limitmegs"), 68);
}

bool OmekConnection::SendEngineOptions()
{
    if (!IsConnected())
        return false;
    mSetup.mFlowMode = mServerVersion >= 0x02010001u && !mSetup.mFlowDisabled && !(mSetup.mSlaveMode && !mSetup.mFlowMultiDevice) &&
                !mSetup.mRecordMode && !mSetup.mTranscodeMode && !mSetup.mTransformMode;
    SendOption(QStringLiteral("flowmultidevice"), mSetup.mFlowMultiDevice);
    SendOption(QStringLiteral("flowmode"), mSetup.mFlowMode);
    SendOption(QStringLiteral("slave"), mSetup.mSlaveMode && !(mSetup.mFlowMode && mSetup.mFlowMultiDevice));
    SendOption(QStringLiteral("minframe"), mSetup.mMinFrame);
    SendOption(QStringLiteral("dropframetc"), 0);
    SendOption(QStringLiteral("dummyrecord"), (mSetup.mRecordMode || mSetup.mTranscodeMode) && !mSetup.mSlaveMode);
    SendOption(QStringLiteral("drops"), 0);
    SendOption(QStringLiteral("autocleardrops"), 0);
    SendAudioScrub();
    mpOmekClient->Option(QStringLiteral("vfade=%1").arg(mVFadeMs, 0, 'f', 3).toUtf8().constData());
    SendOption(QStringLiteral("swrendermaxmemory"), 1073741824);
    mpOmekClient->Option("swrenderutilization=0.2");
    const QByteArray jp2k = mSetup.mCodecJpeg2000.GetOptionString();
    if (IsPlainOptionList(jp2k))
        mpOmekClient->Option(jp2k.constData());
    else
        OMEKCONNECTION_LOG(QemCore::LogError,
                           "SendEngineOptions() - JPEG 2000 preset options refused: an item is not one key=value",
                           "bc::OmekConnection::SendEngineOptions");
    if (mSetup.mFlowMode) {
        SendOption(QStringLiteral("filethreads"), mFileThreads);
        SendOption(QStringLiteral("flowdisplaylag"), mFlowDisplayLag);
    } else {
        SendOption(QStringLiteral("filethreads"), 1);
    }
    if (!mSetup.mSlaveMode || !mSetup.mVdcpMode) {
        SendOption(QStringLiteral("vdcp"), 0);
        return true;
    }
    SendOption(QStringLiteral("vdcp"), 1);
    SendOption(QStringLiteral("vdcpsimplifiedclipname"), mSetup.mVdcpSettings.mSimplifiedClipName);
    if (IsPlainOptionValue(mSetup.mVdcpSettings.mOutputPath))
        mpOmekClient->Option((QStringLiteral("vdcproot=") + mSetup.mVdcpSettings.mOutputPath).toUtf8().constData());
    else
        OMEKCONNECTION_LOG(QemCore::LogError,
                           "SendEngineOptions() - VDCP root folder refused: it holds a separator or a line end",
                           "bc::OmekConnection::SendEngineOptions");
    return true;
}

bool OmekConnection::SendStartEffects()
{
    if (!IsConnected() || !WaitForEngineRunning())
        return false;
    mpOmekClient->SetTimedOperation(1);
    if (mSetup.mSlaveMode && !mSetup.mVdcpMode && mSetup.mGangSettings.mTcpIpMode) {
        const int mode = mSetup.mGangSettings.mMultiDeviceMode;
        if (mode == GangSettings::Master || mode == GangSettings::Slave) {
            if (IsPlainOptionValue(mSetup.mGangSettings.mTcpIpAddr))
                AsyncEffect(QStringLiteral("tcpipconfig"), QStringLiteral("addr=%1,port=%2")
                                                               .arg(mSetup.mGangSettings.mTcpIpAddr)
                                                               .arg(mSetup.mGangSettings.mTcpIpPort));
            else
                OMEKCONNECTION_LOG(QemCore::LogError,
                                   "SendStartEffects() - gang address refused: it holds a separator or a line end",
                                   "bc::OmekConnection::SendStartEffects");
            AsyncEffect(QStringLiteral("tcpipmode"), QStringLiteral("mode=%1").arg(mode));
        }
    }
    return true;
}

bool OmekConnection::SendVtrEmulationSettings()
{
    if (!IsConnected() || !WaitForEngineRunning())
        return false;
    const int m = mSetup.mGangSettings.mMultiDeviceMode;
    const int delay = mSetup.mGangSettings.mDeviceDelay;
    const int offset = mSetup.mGangSettings.mTimecodeChaseOffset;
    const bool tcp = mSetup.mGangSettings.mTcpIpMode;
    const auto enable = [](int value) { return QStringLiteral("enable=%1").arg(value); };
    const QString master = QStringLiteral("vtremulationmultidevicemaster");
    const QString slave = QStringLiteral("vtremulationmultideviceslave");
    const QString editLag = QStringLiteral("vtremulationeditlag");
    const QString chase = QStringLiteral("vtremulationtimecodechase");
    const QString chaseOffset = QStringLiteral("vtremulationtimecodechaseoffset");
    if (!mSetup.mSlaveMode || mSetup.mVdcpMode || m <= 0) {
        AsyncEffect(master, enable(0));
        AsyncEffect(slave, enable(0));
        AsyncEffect(chase, QStringLiteral("chase=%1").arg(0));
        AsyncEffect(chaseOffset, QStringLiteral("offset=0"));
        AsyncEffect(editLag, QStringLiteral("editlag=%1").arg(7));
    } else {
        int chaseValue = 0;
        switch (m) {
        case GangSettings::SlaveLtc: chaseValue = 2; break;
        case GangSettings::SlaveVitc: chaseValue = 3; break;
        case GangSettings::SlaveDltc: chaseValue = 5; break;
        case GangSettings::SlaveDvitc: chaseValue = 4; break;
        default: break;
        }
        AsyncEffect(master, enable(m == GangSettings::Master ? (tcp ? 4 : 2) : 0));
        AsyncEffect(slave, enable(m == GangSettings::Slave ? (tcp ? 4 : 2) : 0));
        AsyncEffect(editLag, QStringLiteral("editlag=%1").arg(delay + 7));
        AsyncEffect(chase, QStringLiteral("chase=%1").arg(chaseValue));
        AsyncEffect(chaseOffset, m == GangSettings::Master ? QStringLiteral("offset=0")
                                                           : QStringLiteral("offset=%1").arg(offset));
    }
    const QByteArray vtrEditLag = mSetup.mCodecJpeg2000.GetEffectOptionString("vtreditlag");
    if (IsPlainOptionList(vtrEditLag))
        mpOmekClient->AsyncEffect("vtreditlag", vtrEditLag.constData());
    else
        OMEKCONNECTION_LOG(QemCore::LogError,
                           "SendVtrEmulationSettings() - vtreditlag preset options refused: an item is not one "
                           "key=value",
                           "bc::OmekConnection::SendVtrEmulationSettings");
    AsyncEffect(QStringLiteral("vdcpnotimecodedelay"), enable(mSetup.mVdcpSettings.mNoTimecodeDelay ? 1 : 0));
    AsyncEffect(QStringLiteral("vdcpstilloncue"), enable(mSetup.mVdcpSettings.mStillOnCue ? 1 : 0));
    const QString portA = QStringLiteral("vtrportmodea");
    const QString portB = QStringLiteral("vtrportmodeb");
    const auto mode = [](int value) { return QStringLiteral("mode=%1").arg(value); };
    AsyncEffect(portA, mode(16));
    AsyncEffect(portB, mode(16));
    const int g = mSetup.mVdcpMode ? 68 : 52;
    std::int32_t board = -1;
    if (mpOmekClient->GetRs422InterfaceBoardVersion(board) && (board == 4 || board == 5)) {
        AsyncEffect(portA, mode(35));
        AsyncEffect(portB, mode(g));
    } else {
        const bool s = m != 0 ? m == GangSettings::Slave : mSetup.mSlaveMode;
        AsyncEffect(portA, mode(s ? g : 35));
    }
    mpOmekClient->SetVtrEmulationLocal(mSetup.mSlaveMode ? 0 : 1);
    mpOmekClient->SetVtrEmulationFramerate(RoundedRate(mSetup.mFrameRate), mSetup.mDropFrame ? 1 : 0, 1);
    mpOmekClient->SetVtrEmulationMinFrame(0);
    mpOmekClient->SetVtrEmulationMaxFrame(2147483647);
    AsyncEffect(QStringLiteral("videovitcline"), QStringLiteral("line=%1").arg(255));
    const bool preroll = mSetup.mSlaveMode && !mSetup.mVdcpMode && !mSetup.mRecordMode && mSetup.mMinFrame >= 1;
    AsyncEffect(QStringLiteral("vtremulationprerollrange"),
                QStringLiteral("range=%1").arg(preroll ? RoundedRate(mSetup.mFrameRate) * 10 : 0));
    SetStillDisplay(mStillDisplay, true);
    SetVtrRange(mVtrMinFrame, mVtrMaxFrame, mSetup.mFrameRate, mSetup.mDropFrame);
    return true;
}

void OmekConnection::SetVtrRange(long long minFrame, long long maxFrame, double frameRate, bool dropFrame)
{
    if (!IsConnected())
        return;
    mSetup.mFrameRate = frameRate;
    mVtrMinFrame = minFrame;
    mVtrMaxFrame = maxFrame;
    mSetup.mDropFrame = dropFrame;
    if (mSetup.mFlowMultiDevice) {
        mpOmekClient->SetVtrEmulationMinFrame(static_cast<int>(static_cast<std::uint32_t>(minFrame)));
        mpOmekClient->SetVtrEmulationMaxFrame(static_cast<int>(static_cast<std::uint32_t>(maxFrame)));
    } else if (mSetup.mSlaveMode) {
        const std::int32_t rate = static_cast<std::int32_t>(frameRate * 1000.0);
        const auto send = [&](long long frame, bool in) {
            std::uint32_t bcd = 0;
            const QString text = QemCore::FramesToTimecodeString(frame, rate, dropFrame);
            if (!QemCore::ParseBcdTimecode(text, bcd))
                return;
            const unsigned char bytes[4] = {static_cast<unsigned char>(bcd), static_cast<unsigned char>(bcd >> 8),
                                            static_cast<unsigned char>(bcd >> 16),
                                            static_cast<unsigned char>(bcd >> 24)};
            if (in)
                SlaveSetInPoint(bytes);
            else
                SlaveSetOutPoint(bytes);
        };
        send(minFrame, true);
        send(maxFrame, false);
    } else if (!mSetup.mRecordMode && !mSetup.mTranscodeMode) {
        mpOmekClient->SetTlInOut(static_cast<std::int32_t>(minFrame), static_cast<std::int32_t>(maxFrame));
    }
}

void OmekConnection::SetStillDisplay(bool enable, bool send)
{
    mStillDisplay = enable;
    if (!send)
        return;
    const bool output = !mSetup.mRecordMode && !mSetup.mTranscodeMode;
    SendOption(QStringLiteral("fieldjog"), (mSetup.mSlaveMode || mSetup.mFlowMode) && output && enable);
    AsyncEffect(QStringLiteral("vtremulationstilldisplaymode"),
                QStringLiteral("mode=%1").arg(mSetup.mSlaveMode && output && mStillDisplay ? 1 : 0));
    AsyncEffect(QStringLiteral("videostilldisplaymode"),
                QStringLiteral("stilldisplaymode=%1").arg(!mSetup.mSlaveMode && output && mStillDisplay ? 1 : 0));
}

}  // namespace bc
