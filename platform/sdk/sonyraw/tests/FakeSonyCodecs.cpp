// A scripted stand-in for the maker's two decoder libraries, loaded by the
// wrappers with dlopen like the real ones. The test steers it through
// FakeSonyScript (a key and a value) and reads what the wrappers handed
// over through FakeSonyLast.
#include "platform/sdk/sonyraw/SonyCodecLibrary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

// One script for the whole library: every fake object reads it at call time, so a key set after a
// wrapper was constructed still takes effect.
std::map<std::string, int> gScript;
unsigned char gRawParameters[56];
unsigned char gSrParameters[76];
int gKelvin = 0;

// The failure keys rely on the default fallback of 0, so with an empty script every call reports
// success.
int Value(const char* key, int fallback = 0)
{
    const auto found = gScript.find(key);
    return found == gScript.end() ? fallback : found->second;
}

void Put32(void* at, int value)
{
    std::memcpy(at, &value, 4);
}

class FakeRaw : public sony_raw_dev::SonyRawDev {
public:
    int getBitstreamType(const void*, std::uint32_t, std::uint32_t* type) override
    {
        *type = static_cast<std::uint32_t>(Value("bitstream", 0x10));
        return Value("fail_getBitstreamType");
    }
    int getAttribute(const void* parameters, void* attributes) override
    {
        // Copies a fixed 56 bytes, so the caller's record must be at least that long.
        std::memcpy(gRawParameters, parameters, sizeof gRawParameters);
        auto* a = static_cast<unsigned char*>(attributes);
        // With the defaults, 4096 pixels of 6 bytes give a line of 24576 bytes and, over 2160
        // lines, a frame of 53084160.
        Put32(a + 8, Value("width", 4096));
        Put32(a + 20, Value("height", 2160));
        Put32(a + 32, Value("bpp", 6));
        return Value("fail_getAttribute");
    }
    int initialize(const void*) override
    {
        const int failure = Value("fail_initialize");
        // A scripted failure also clears the flag of an object that was initialised before.
        initialized = failure == 0;
        return failure;
    }
    bool isInitialized() override { return initialized; }
    int develop(const void*, std::uint32_t, void* output) override
    {
        auto* record = static_cast<sony_raw_dev::OutputRecord*>(output);
        // One marker byte shows that the caller's buffer was reached; the rest keeps its content.
        // It is written even when fail_develop makes the call report an error.
        if (record->buffer && record->size > 0)
            std::memset(record->buffer, 0x5A, 1);
        return Value("fail_develop");
    }
    int setKelvin(int kelvin, int) override
    {
        // Stored before the scripted result is looked up, so a refused call leaves its value here
        // too.
        gKelvin = kelvin;
        return Value("fail_setKelvin");
    }
    const char* getErrorText(char* text, int size) override
    {
        std::strncpy(text, "fake raw error", static_cast<std::size_t>(size));
        return text;
    }
    void release() override { initialized = false; }

    bool initialized = false;
};

class FakeSr : public sony_bprl_mp4stp_decoder::CDecoderMP4_API {
public:
    int Initialise(const void* parameters, const void*, int, void* information, int) override
    {
        std::memcpy(gSrParameters, parameters, sizeof gSrParameters);
        auto* info = static_cast<unsigned char*>(information);
        // The two sizes are 16-bit values at offsets 22 and 24 of the information block. The
        // defaults of 1920 and 1080 lead to the 12441600 and 8294400 byte frames the tests expect.
        const std::uint16_t d0 = static_cast<std::uint16_t>(Value("sr_d0", 1920));
        const std::uint16_t d1 = static_cast<std::uint16_t>(Value("sr_d1", 1080));
        std::memcpy(info + 22, &d0, 2);
        std::memcpy(info + 24, &d1, 2);
        const int failure = Value("sr_fail_init");
        // Setting sr_initialised to 0 makes Initialise return 0 while IsInitialised still answers
        // false, a case apart from a plain error code.
        initialised = failure == 0 && Value("sr_initialised", 1) != 0;
        return failure;
    }
    // Leaves the output buffer alone, so a test may pass one far smaller than a frame.
    int DecodePicture(const void*, int, void*, int, int, int, int, int, int, int, int) override
    {
        return Value("sr_fail_decode");
    }
    std::string GetErrorText() override { return "fake sr error"; }
    void Release() override { initialised = false; }
    bool IsInitialised() override { return initialised; }

    bool initialised = false;
};

}  // namespace

extern "C" {

// C linkage and default visibility keep this name findable by dlsym. The object comes from this
// library's allocator and goes back through the matching Destroy function.
__attribute__((visibility("default"))) sony_raw_dev::SonyRawDev* SonyRawDevCreate()
{
    return new FakeRaw;
}
__attribute__((visibility("default"))) void SonyRawDevDestroy(sony_raw_dev::SonyRawDev* object)
{
    delete object;
}
__attribute__((visibility("default"))) sony_bprl_mp4stp_decoder::CDecoderMP4_API* CDecoderMP4_APICreate()
{
    return new FakeSr;
}
__attribute__((visibility("default"))) void CDecoderMP4_APIDestroy(sony_bprl_mp4stp_decoder::CDecoderMP4_API* object)
{
    delete object;
}
// A null key empties the whole script and ignores the value; otherwise a key keeps its value until
// it is set again or the script is emptied.
__attribute__((visibility("default"))) void FakeSonyScript(const char* key, int value)
{
    if (!key)
        gScript.clear();
    else
        gScript[key] = value;
}
// "raw": the last RAW parameter record, "sr": the last SR one, "kelvin":
// the last colour temperature as 4 bytes.
__attribute__((visibility("default"))) void FakeSonyLast(const char* what, unsigned char* out, int size)
{
    // A shorter buffer gets only the start of a record. Every name other than "raw" and "sr"
    // yields the colour temperature, and nothing is written for it below 4 bytes.
    const std::string w = what;
    if (w == "raw")
        std::memcpy(out, gRawParameters, static_cast<std::size_t>(std::min<int>(size, 56)));
    else if (w == "sr")
        std::memcpy(out, gSrParameters, static_cast<std::size_t>(std::min<int>(size, 76)));
    else if (size >= 4)
        Put32(out, gKelvin);
}
}
