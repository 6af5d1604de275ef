// The native QuickTime parser over outside bytes: once as a whole movie file
// and once as the atoms of one track's sample table. Whatever the parse
// leaves in the record is then queried sample by sample; every answer must
// stay inside the tables and every offset inside what the tables say.
#include "omek/quicktime/QTNativeWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace QemQuickTime;

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Atom(const char* type, const std::string& body)
{
    return Be32(std::uint32_t(8 + body.size())) + std::string(type, 4) + body;
}

const std::string& TempPath()
{
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string([] {
        std::string name = ScratchFolder() + "/fuzz_quicktime_XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(TempPath().c_str()); });
        return name;
    }());
    return path;
}

void ParseAndQuery(const std::string& bytes)
{
    FILE* file = std::fopen(TempPath().c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    Native::FileData d;
    Native::Parser parser;
    parser.SetFileData(&d);
    parser.Parse(TempPath().c_str());
    Check(d.mTrackCount >= 0 && d.mTrackCount <= QEM_QUICKTIME_TRACK_LIMIT);
    for (int id = 1; id <= d.mTrackCount; ++id) {
        double rate = 0;
        d.DetermineMediaRate(&rate, id);
        std::int64_t count = 0;
        d.DetermineSampleCount(&count, id);
        std::string path;
        d.GetRemoteEssencePathFromAlis(&path, id, "/movies/m.mov");
        Check(path.find("..") == std::string::npos);
        const std::int64_t total = d.mStbl[id].mStts.mTotalSamples;
        const std::int64_t last = total < 64 ? total : 64;
        for (std::int64_t n = 1; n <= last; ++n) {
            std::int64_t chunk = 0;
            std::int32_t left = 0, index = 0;
            if (d.GetMediaSampleFileOffset(&chunk, &left, &index, id, n, 1) == 0)
                Check(index >= 0);
            std::int32_t size = 0;
            d.GetMediaSampleSize(&size, nullptr, id, n, 1);
            std::int32_t description = 0;
            if (d.GetMediaSampleDescriptionIndex(&description, id, n) == 0)
                Check(description >= -1);
            std::int64_t sync = 0;
            d.GetNearestSyncSample(&sync, id, n);
        }
        // And a request from the end backwards.
        for (std::int64_t n = last; n >= 1; n -= 7) {
            std::int64_t chunk = 0;
            std::int32_t left = 0, index = 0;
            d.GetMediaSampleFileOffset(&chunk, &left, &index, id, n, 1);
        }
        std::int64_t first = 0;
        std::int32_t entry = 0;
        for (int i = 0; i < d.mStbl[id].mStsd.mEntries && i < 4; ++i)
            d.GetFirstMediaSampleByDescriptionIndex(&first, &entry, id, i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ParseAndQuery(bytes);
    // The same bytes as the sample table of a video and of a sound track.
    const std::string tkhd = Atom("tkhd", std::string(16, '\0') + Be32(1) + std::string(64, '\0'));
    for (const char* header : {"vmhd", "smhd"}) {
        const std::string track =
            Atom("trak", tkhd + Atom("mdia", Atom("minf", Atom(header, std::string(12, '\0')) +
                                                               Atom("stbl", bytes))));
        ParseAndQuery(Atom("moov", track));
    }
    return 0;
}
