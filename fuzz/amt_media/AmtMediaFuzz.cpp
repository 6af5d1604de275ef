// The Avid media properties text readers and writer, and the toolkit
// layer's readers of its AAF files and of OP-Atom files, and the duration
// patch of the toolkit's AAF: the first byte picks the reader, the rest is
// its input. Nothing read may fail badly, and the patch never writes
// outside the buffer.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtProperties.h"
#include "platform/sdk/amt/amt.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string TempPath(const char* name)
{
    return ScratchFolder() + "/amt_media_fuzz_" + std::to_string(getpid()) + "_" + name;
}

bool Store(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void ReadClip(const std::string& aaf)
{
    AmtSession session;
    if (OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0) != AMT_OK)
        return;
    std::int64_t duration = 0;
    if (OpenAmtTrack(&session, 0, 0) == AMT_OK && GetAmtTrackDuration(&session, 0, &duration) == AMT_OK) {
        for (std::int64_t s : {std::int64_t(0), duration - 1, duration, std::int64_t(-1)}) {
            const unsigned char* data = nullptr;
            std::int32_t size = 0;
            ReadAmtTrackSample(&session, 0, s, &data, &size);
        }
    }
    if (OpenAmtTrack(&session, 1, 1) == AMT_OK && GetAmtTrackDuration(&session, 1, &duration) == AMT_OK) {
        const unsigned char* data = nullptr;
        std::int32_t size = 0;
        ReadAmtTrackSample(&session, 1, duration / 2, &data, &size);
    }
    CloseAmtFile(&session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        using namespace OmekMxfAmtProperties;
        int pixel = 0, value = 0;
        double real = 0;
        std::string between;
        DeterminePixelType(text, 1920, 2, 1440, pixel);
        DeterminePixelType(text, 720, 1, 720, pixel);
        IntAfter(text, "<audioTracks>", value);
        RealAfter(text, "<framesPerSecond>", real);
        if (TextBetween(text, "<timecode>", "</timecode>", between))
            ParseTimecodeText(between);
        OmekMxfAmtFacts facts;
        facts.pixel = 104;
        facts.x = 1920;
        facts.y = 1080;
        facts.fields = 2;
        facts.frameRate = 25;
        facts.options = text;
        facts.reelName = text.substr(0, 31);
        std::string out;
        BuildCompressedMediaProperties(facts, out);
        break;
    }
    case 1: {
        // An AAF of the layer whose track files do not exist.
        const std::string aaf = TempPath("clip.AAF");
        if (Store(aaf, text))
            ReadClip(aaf);
        std::remove(aaf.c_str());
        break;
    }
    case 3: {
        // Exactly the input's bytes, so that a write past them is seen.
        static OmekMxfAmt clip;
        clip.mFrameRate = 30000.0 / 1001;
        clip.mAudio.mFrequency = 48000;
        std::vector<unsigned char> bytes(text.begin(), text.end());
        if (!bytes.empty())
            clip.PatchAafDuration(bytes.data(), static_cast<std::int64_t>(bytes.size()), 180000);
        break;
    }
    default: {
        // An OP-Atom file as the video and audio track of a made AAF.
        const std::string mxf = TempPath("media.mxf");
        const std::string aaf = TempPath("made.AAF");
        const std::string properties = "<framesPerSecond>25</framesPerSecond><audioBitRate>48000</audioBitRate>";
        const amt::AafTrack tracks[] = {{0, 0, mxf.c_str()}, {1, 1, mxf.c_str()}};
        if (Store(mxf, text) && amt::WriteAaf(aaf.c_str(), properties.c_str(), tracks, 2))
            ReadClip(aaf);
        std::remove(mxf.c_str());
        std::remove(aaf.c_str());
    }
    }
    return 0;
}
