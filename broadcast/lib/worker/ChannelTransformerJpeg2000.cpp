// The JPEG 2000 encoder set-up before a recording or transcode writes a
// JPEG 2000 pixel type: raster, field order and bit depth of the record
// format, and the rate control and colour transform of the encoder preset.
//
// The engine's answers to the single set-up calls are checked: a refused
// call is logged with its value, so that a recording that goes on with a
// wrong encoder set-up leaves a trace of which value the engine did not
// take. The colour space goes to the engine as the selector of its code; a
// code that no selector sends (the Y'CbCr space 561) is logged, not sent as
// another colour space.
#include "broadcast/lib/worker/ChannelTransformer.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

#include <array>
#include <functional>

namespace bc {

namespace {

struct Jp2kFormat {
    int pixelType;
    unsigned colorSpace;
    bool subsampling;
    unsigned bitDepth;
};

// The JPEG 2000 pixel types the encoder writes (type 205 is not set up).
constexpr std::array<Jp2kFormat, 6> kJp2kFormats = {{
    {44, 0x131, false, 8},    // 8 bit RGB
    {59, 0x131, false, 10},   // 10 bit RGB
    {45, 0x131, false, 12},   // 12 bit RGB
    {47, 0x141, false, 12},   // 12 bit XYZ
    {164, 0x231, true, 8},    // 8 bit YUV
    {165, 0x231, true, 10},   // 10 bit YUV
}};

constexpr std::array<double, 16> kQuantisationSteps = {
    0.000058, 0.000057, 0.000057, 0.000056, 0.000114, 0.000114, 0.000112, 0.000229,
    0.000229, 0.000227, 0.000467, 0.000467, 0.00047,  0.000978, 0.000978, 0.001009,
};

// The engine command layer takes a colour-space selector and sends the code
// it stands for (0: 305, 1: 321, 3: 385, 7: 4353); -1 for a code that no
// selector sends.
int ColorSpaceSelector(unsigned code)
{
    switch (code) {
    case 0x131: return 0;
    case 0x141: return 1;
    case 0x181: return 3;
    case 0x1101: return 7;
    default: return -1;
    }
}

void RefusedLog(bool accepted, const QString& call)
{
    if (accepted)
        return;
    const QString text = QStringLiteral("JPEG2000 setup refused: %1").arg(call);
    CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), "bc::ClientCore::ApplyJP2KSettings");
}

}  // namespace

void ChannelTransformer::ApplyJP2KSettings()
{
    const RecordSettings& record = mCtx.settings.mRecord;
    const QemCore::Raster raster = record.GetRaster();
    const unsigned interlace = raster.fmode != 2 ? 0u : (mCtx.settings.mOutput.mFieldDominance == 2 ? 21u : 12u);

    const QemCore::CodecConfigJPEG2000 config = mCtx.settings.mCodecJpeg2000;
    const auto value = [&config](const char* effect, const char* key) { return config.GetEffectOption(effect, key); };
    // One plain call of the engine client: false, with nothing sent, while
    // the engine is not connected.
    const auto send = [this](const std::function<bool(OmekClient&)>& call) { return mCtx.omek.WithClient(call); };
    bool transform = value("jp2kmctransform", "transform").toUInt() != 0;
    const int lossless = value("jp2kratecontrol", "lossless").toInt();
    const int codestreamSize = value("jp2kratecontrol", "codestreamsize").toInt();
    const int componentSize = value("jp2kratecontrol", "componentsize").toInt();

    const int pixelType = record.GetFileFormatFlag(record.GetFileFormatId()) ? record.mVideoCodec : record.mVideoType;
    const Jp2kFormat* format = nullptr;
    for (const Jp2kFormat& f : kJp2kFormats)
        if (f.pixelType == pixelType)
            format = &f;
    if (!format)
        return;
    // The Y'CbCr colour spaces are coded without the component transform.
    if (((format->colorSpace >> 8) & 0xF) == 2)
        transform = false;

    const int selector = ColorSpaceSelector(format->colorSpace);
    if (selector >= 0) {
        const unsigned code = static_cast<unsigned>(selector);
        RefusedLog(send([code](OmekClient& c) { return c.SetJp2kEncodeColorspace(code); }),
                   QStringLiteral("SetJp2kEncodeColorspace(%1)").arg(format->colorSpace));
    } else {
        // Sending any selector would set another colour space.
        const QString text = QStringLiteral("JPEG2000 setup: the engine takes no colour space %1, "
                                            "SetJp2kEncodeColorspace() not sent")
                                 .arg(format->colorSpace);
        CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), "bc::ClientCore::ApplyJP2KSettings");
    }
    RefusedLog(send([](OmekClient& c) { return c.SetJp2kRenderSpeed(0.75); }),
               QStringLiteral("SetJp2kRenderSpeed(0.75)"));
    // Every profile bit set.
    RefusedLog(send([](OmekClient& c) { return c.SetJp2kInit(-1); }), QStringLiteral("SetJp2kInit(0xFFFFFFFF)"));
    const unsigned width = static_cast<unsigned>(raster.width);
    const unsigned height = static_cast<unsigned>(raster.height);
    RefusedLog(send([&raster](OmekClient& c) { return c.SetJp2kImagesize(raster.width, raster.height); }),
               QStringLiteral("SetJp2kImagesize(%1, %2)").arg(width).arg(height));
    RefusedLog(send([format](OmekClient& c) { return c.SetJp2kBitdepth(static_cast<int>(format->bitDepth)); }),
               QStringLiteral("SetJp2kBitdepth(%1)").arg(format->bitDepth));
    RefusedLog(send([format](OmekClient& c) { return c.SetJp2kSubsampling(format->subsampling ? 1 : 0); }),
               QStringLiteral("SetJp2kSubsampling(%1)").arg(format->subsampling ? 1 : 0));
    RefusedLog(send([interlace](OmekClient& c) { return c.SetJp2kInterlaced(static_cast<int>(interlace)); }),
               QStringLiteral("SetJp2kInterlaced(%1)").arg(interlace));
    RefusedLog(send([](OmekClient& c) { return c.SetJp2kLevels(5); }), QStringLiteral("SetJp2kLevels(5)"));
    RefusedLog(send([transform](OmekClient& c) { return c.SetJp2kMCTransform(transform); }),
               QStringLiteral("SetJp2kMCTransform(%1)").arg(transform ? 1 : 0));
    if (lossless != 0)
        RefusedLog(send([](OmekClient& c) { return c.SetJp2kWavelet(2); }), QStringLiteral("SetJp2kWavelet(2)"));
    else
        RefusedLog(mCtx.omek.SetJp2kQsteps(0xFFFFFFFFu, kQuantisationSteps.data(),
                                       static_cast<unsigned>(kQuantisationSteps.size())),
                   QStringLiteral("SetJp2kQsteps(0xFFFFFFFF, 16 steps)"));
    const int components[3] = {componentSize, componentSize, componentSize};
    RefusedLog(send([&](OmekClient& c) { return c.SetJp2kRatecontrol(lossless != 0, codestreamSize, components); }),
               QStringLiteral("SetJp2kRatecontrol(%1, %2, %3)").arg(lossless).arg(codestreamSize).arg(componentSize));
    RefusedLog(send([](OmekClient& c) { return c.SetJp2kEnd(3); }), QStringLiteral("SetJp2kEnd(3)"));

    int status = 0;
    if (!mCtx.omek.GetJp2kStatus(status)) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "JPEG2000 setup: GetJp2kStatus() failed",
                       "bc::ClientCore::ApplyJP2KSettings");
    } else if (status != 1) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "Illegal JPEG2000 Setup", "bc::ClientCore::ApplyJP2KSettings");
    }
}

}  // namespace bc
