// MXF files from outside, cut and garbled, opened as "freemxf" clips: the
// header analysis (picture and sound facts, index, wrapping), then the
// first frames as stored and decoded, and the file opened as sound with
// some of its samples loaded (decoded and as undecoded edit units; AAC
// through the decoding thread, loads that follow on and one elsewhere),
// the timed-text document and ancillary resources of subtitle files.
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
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

// One file of the process, removed at its end.
struct TempFile {
    std::string path;
    TempFile()
    {
        std::string name = ScratchFolder() + "/freemxf_clip_fuzz_XXXXXX.mxf";
        const int fd = mkstemps(name.data(), 4);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

void ReadFrames(OmekIo& clip)
{
    if (!clip.HasVideo() || clip.mDataSize <= 0 || clip.mDataSize > (64 << 20))
        return;
    std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize) + (1 << 20));
    for (bool stored : { true, false }) {
        clip.mVideo.mBypassCodec = stored;
        for (int k : { 0, 1, 3 }) {
            if (!clip.OpenFrame(k))
                continue;
            int ho, hs, dof, ds;
            clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds);
        }
    }
}

void LoadSound(OmekIo& clip)
{
    const int channels = clip.mAudio.mChannels;
    if (!clip.HasAudio() || channels <= 0 || channels > 64)
        return;
    std::vector<char> buffer(static_cast<std::size_t>(channels) * 4 * 4000 + 8192);
    const std::int64_t total = clip.mAudio.mTotalFrames;
    for (std::int64_t first : { std::int64_t(0), std::int64_t(1000), total - 100 }) {
        int offset = 0, filled = 0;
        clip.LoadAudioFrames(first, 3000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled);
    }
    OmekSound sound(buffer.data(), static_cast<int>(buffer.size()), OmekSoundProps(), OmekSoundProps());
    for (int unit : { 0, 2 })
        clip.GetAudioEditUnit(sound, 0, unit, 0);
    // A load that follows on from the one before (the AAC thread goes on).
    int offset = 0, filled = 0;
    clip.LoadAudioFrames(total - 100 + 3000, 500, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled);
}

void ReadTimedText(OmekIo& clip)
{
    std::string document;
    clip.GetTimedTextResource(document);
    std::vector<char> out(1 << 16);
    unsigned length = 0;
    for (const char* id : { "", "urn:uuid:", "0" })
        clip.GetAncillaryResource(out.data(), &length, static_cast<int>(out.size()), id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        OmekFormatRegistry::Register(OmekFreeMxfFormat());
        // A footerless input is judged written no more (and cut to the
        // edit units it holds) after the look interval of the growth
        // judgement (OmekIo::IsModified), 2 s by default: 2 ms here. An
        // opening that still sees the file rewritten for the input judges
        // it growing (no cut).
        GlobalOmekIoSettings().cacheRefreshBeforeEof = 0.002;
        GlobalOmekIoSettings().cacheRefreshAtEof = 0.002;
        return true;
    }();
    (void)registered;
    static TempFile temp;
    FILE* f = std::fopen(temp.path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char* options : { "count=-1", "audio=1,count=-1" }) {
        std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
        if (clip && clip->OpenSequence(temp.path.c_str(), options, false)) {
            ReadFrames(*clip);
            LoadSound(*clip);
            ReadTimedText(*clip);
        }
    }
    return 0;
}
