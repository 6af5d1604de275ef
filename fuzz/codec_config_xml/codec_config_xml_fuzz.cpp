// Encoder presets as the channel settings store them: a "codec" element read
// by every kind of codec configuration, which then writes its XML form and
// its option strings.
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigFFMedia.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

namespace {

// Everything produced here comes from the state that fromXml leaves in the configuration, so
// reading must come first. The caller passes a fresh object and may go on using it afterwards, as
// the extra calls for single codecs do.
void ReadAndWrite(QemCore::CodecConfig& config, const QDomElement& element)
{
    config.fromXml(element, nullptr);
    QDomDocument out;
    QDomElement codec = out.createElement("codec");
    out.appendChild(codec);
    config.toXml(codec);
    (void)out.toByteArray();
    (void)config.GetOptionString();
    // keys() returns a list of its own, which the loop keeps alive even if GetEffects() hands back
    // a temporary.
    for (const QByteArray& effect : config.GetEffects().keys())
        (void)config.GetEffectOptionString(effect);
}

}  // namespace

// The same root element goes to six kinds of configuration, so a preset meant for one codec is
// also read by the other five.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement element = document.documentElement();
    QemCore::CodecConfigMPEG2 mpeg2;
    ReadAndWrite(mpeg2, element);
    (void)mpeg2.GetPresetIndex();
    (void)mpeg2.GetGopStructureText();
    QemCore::CodecConfigMOV mov;
    ReadAndWrite(mov, element);
    QemCore::CodecConfigJPEG2000 jpeg2000;
    ReadAndWrite(jpeg2000, element);
    // Feeds the rate just read back through the setter, so the setter meets whatever value the
    // document led to; the user preset of ffmedia below is treated likewise.
    jpeg2000.SetFrameRate(jpeg2000.GetFrameRate());
    QemCore::CodecConfigH264 h264;
    ReadAndWrite(h264, element);
    QemCore::CodecConfigAS11 as11;
    ReadAndWrite(as11, element);
    QemCore::CodecConfigFFMedia ffmedia;
    ReadAndWrite(ffmedia, element);
    ffmedia.ApplyUserPreset(ffmedia.GetUserPreset());
    return 0;
}
