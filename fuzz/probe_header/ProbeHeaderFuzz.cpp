// Header detection: the input is a file's first bytes, offered to the
// header probes of every registered module in their order (two small
// readers stand in for the BMP and WAVE readers) and to the GXF module's
// probe. The answer is one of the probes' type keys or none, and GXF agrees
// with IsGxfHeader.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"
#include "testing/mediaio/ScriptedReaders.h"
#include "testing/mediaio/StubClip.h"

#include <cstdint>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

template <const char* Magic>
class MagicReader : public StubClip<> {
public:
    MagicReader() : StubClip(Magic) {}
    bool AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*) override
    {
        const std::size_t n = std::strlen(Magic);
        if (!header || filled < static_cast<int>(n) || std::memcmp(header, Magic, n) != 0) {
            mpErrorMessage = "not this format";
            return false;
        }
        return true;
    }
};

constexpr char kBmpMagic[] = "BM";
constexpr char kWaveMagic[] = "RIFF";

bool Register()
{
    OmekFormats::RegisterAll();
    static OmekFormatModule bmpRank;
    bmpRank.probeRank = 1;
    // Registered for the rest of the process.
    static scripted::ScopedFormat bmp("bmp", OmekCreate<MagicReader<kBmpMagic>>, "BMP", &bmpRank);
    static scripted::ScopedFormat wave("wav", OmekCreate<MagicReader<kWaveMagic>>, "WAVE");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = Register();
    (void)registered;
    QemCore::Blob blob;
    if (size > 0 && !blob.Request(static_cast<int>(size)))
        return 0;
    if (size > 0)
        std::memcpy(blob.data, data, size);
    blob.size = static_cast<int>(size);

    OmekErrorList errors;
    const char* key = OmekIo::ProbeHeader(blob, &errors);
    const bool gxf = OmekIo::IsGxfHeader(data, static_cast<int>(size));
    if (!key) {
        Check(!gxf);
    } else {
        // Any registered reader may claim the bytes; it names its type.
        Check(key[0] != '\0');
        Check(std::strcmp(key, "GXF") != 0 || gxf);
    }
    for (const OmekErrorList::Entry& entry : errors.mEntries)
        Check(entry.stage == 0 && entry.message && entry.typeKey);
    return 0;
}
