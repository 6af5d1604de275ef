// Header detection: the input is a file's first bytes, offered to the
// header readers in their order (two small readers stand in for the image
// modules) and to the GXF test. The answer is one of the probe's type keys
// or none, and GXF agrees with IsGxfHeader.
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/omek_io.h"
#include "omek/io/tests/StubClip.h"
#include "qemcore/Blob.h"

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

template <class T>
OmekIo* Create(const OmekCreateContext&)
{
    return new T;
}

bool Register()
{
    OmekFileFormat* record = nullptr;
    if (OmekFileFormat::Find("bmp", &record))
        record->create = Create<MagicReader<kBmpMagic>>;
    if (OmekFileFormat::Find("wave", &record))
        record->create = Create<MagicReader<kWaveMagic>>;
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
        Check(std::strcmp(key, "BMP") == 0 || std::strcmp(key, "WAVE") == 0 || std::strcmp(key, "GXF") == 0);
        Check(std::strcmp(key, "GXF") != 0 || gxf);
    }
    for (const OmekErrorList::Entry& entry : errors.mEntries)
        Check(entry.stage == 0 && entry.message && entry.typeKey);
    return 0;
}
