// The readers of a clip's option text that take settings for later stages:
// the colour format ("pcf_*", read while the clip facts are completed) and
// the JPEG 2000 encoder settings ("jp2k_*"). Whatever the text, the reader
// ends, keeps the other settings at their defaults and leaves the clip
// usable; a colour format is taken only when all six IDs are there.
#include "omek/io/OmekImageUtils.h"
#include "omek/io/OmekUtilities.h"
#include "omek/io/omek_io.h"
#include "testing/mediaio/StubClip.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* options = text.c_str();  // stops at the first NUL, as option texts do

    OmekJp2kSettings settings;
    settings.Init(options);
    OmekJp2kSettings defaults;
    if (!std::strstr(options, "jp2k_")) {
        Check(settings.waveletLevels == defaults.waveletLevels && settings.lossless == defaults.lossless &&
              settings.componentSize == defaults.componentSize);
        Check(std::memcmp(settings.absSteps, defaults.absSteps, sizeof settings.absSteps) == 0);
    }

    StubClip<> clip;
    Omek::StringDupe(clip.mOptions, options);
    clip.mX = 1920;
    clip.mY = 1080;
    clip.mPixel = OmekTypeYuv8;
    clip.PatchHeader();
    const ProcessingCoreFramework::ColorFormat unknown;
    if (!std::strstr(options, "pcf_"))
        Check(clip.mColorformatIn == unknown);
    return 0;
}
