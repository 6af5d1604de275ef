// Broadcast-wave metadata read from a file: the input is the body of an
// iXML chunk (first byte even) or of a bext description (odd). The parsers
// stay inside the chunk, give back the byte they borrow for the terminator,
// and store names of at most 31 characters.
#include "omek/io/OmekIoExProp.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Clip : public OmekIoExProp {
public:
    const char* GetTypeKey() override { return "WAV"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    // The chunk lives in a buffer of exactly its size, so a read past it is
    // caught by the address checker.
    std::vector<char> chunk(data + 1, data + size);
    const std::vector<char> original = chunk;
    const int filled = static_cast<int>(chunk.size());
    Clip clip;
    char* bytes = chunk.empty() ? nullptr : chunk.data();
    if (data[0] % 2 == 0) {
        clip.ParseIXml(bytes, filled);
        double value = 0;
        if (bytes) {
            std::vector<char> text(chunk);
            text.push_back(0);
            OmekIo::GetIXmlValue(&value, text.data(), "<TIMECODE_RATE>");
            char out[8];
            if (OmekIo::GetIXmlValue(out, sizeof out, text.data(), "<"))
                Check(std::strlen(out) < sizeof out);
        }
    } else {
        clip.ParseBextDescription(bytes, filled);
    }
    Check(chunk == original);
    // The facts read correct a time reference.
    clip.mAudio.mFrequency = 48000;
    clip.mTimeReference = static_cast<std::int64_t>(size) * 1000003;
    clip.AdjustTimeReference();
    for (const char* key : { "BroadcastAudioSceneName", "BroadcastAudioTakeName", "BroadcastAudioTapeName" }) {
        std::string name;
        if (clip.GetProperty(key, name))
            Check(name.size() <= 31);
    }
    // What a clip writes with the facts it read fits its buffer.
    char ixml[512];
    int written = -1;
    const bool fits = clip.CreateIxml(ixml, &written, sizeof ixml);
    Check(written >= 0 && written < static_cast<int>(sizeof ixml));
    if (fits)
        Check(std::strlen(ixml) == static_cast<std::size_t>(written));
    return 0;
}
