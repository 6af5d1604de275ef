/*
 * Answers queries about the Avid clip format: its pixel types and audio sample sizes, one text
 * line per supported raster, and seven availability flags. The capability texts are built on first
 * use into a constant vector, which callers walk by index. The pixel types are copied under a lock
 * into a global table whose address is handed out. The answers are fixed in this code, so the
 * functions can be called in any order.
 */
#include "omek/avid/OmekMxfAmtCapabilityHelper.h"

#include "omek/avid/OmekAvidLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Held while the table below is filled, so two calls do not write it at once. Each refill stores
// the same values in the same order.
std::mutex gPixelTypesLock;
int gSupportedPixelTypes[32];

// Highest index GetCapability accepts. It does not follow the number of lines: 72 are built, so
// indexes 72 to 510 succeed with a null text.
constexpr int kLastCapabilityIndex = 510;

struct Raster {
    int pixel;
    int x;
    int y;
    const char* fps;
    int fields;  // 0: no fields key
};

std::string CapabilityLine(const Raster& r, const char* audio16, const char* audio24)
{
    // The first entry gives "cap pixel=96,x=1920,y=1080,fps=-1.0,fields=1,audio8=0x0" and so on, a
    // little over 100 characters, so 256 leaves room. snprintf would cut a longer line short
    // instead of overrunning the array.
    char line[256];
    char fields[16] = "";
    if (r.fields)
        std::snprintf(fields, sizeof fields, ",fields=%d", r.fields);
    std::snprintf(line, sizeof line, "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=%s,"
                  "audio32=0x0\n", r.pixel, r.x, r.y, r.fps, fields, audio16, audio24);
    return line;
}

// The capability lines, built once (thread-safe static initialisation).
const std::vector<std::string>& CapabilityLines()
{
    // The order of the add calls fixes the index of each line, so an entry inserted in the middle
    // shifts those after it. The rasters take indexes 0 to 70 and the ext_meta line takes 71.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        auto add = [&](std::initializer_list<Raster> rasters, const char* a16, const char* a24) {
            for (const Raster& r : rasters)
                out.push_back(CapabilityLine(r, a16, a24));
        };
        // DNxHD
        add({{96, 1920, 1080, "-1.0", 1}, {97, 1920, 1080, "-1.0", 1}, {98, 1920, 1080, "-1.0", 1},
             {106, 1920, 1080, "-1.0", 1}, {99, 1280, 720, "-1.0", 1}, {100, 1280, 720, "-1.0", 1},
             {101, 1280, 720, "-1.0", 1}},
            "0x8a", "0x8a");
        for (int pixel : {102, 103, 104})
            add({{pixel, 1920, 1080, "29.97", 2}, {pixel, 1920, 1080, "25.0", 2}}, "0x8a", "0x8a");
        // DV
        add({{129, 720, 576, "25.0", 2}, {129, 720, 486, "29.97", 2}}, "0x2", "0x0");
        add({{128, 720, 576, "25.0", 2}, {128, 720, 486, "29.97", 2}}, "0xa", "0x0");
        add({{127, 1920, 1080, "25.0", 2}, {127, 1920, 1080, "29.97", 2}, {127, 1280, 720, "50.0", 1},
             {127, 1280, 720, "59.94", 1}},
            "0x8a", "0x0");
        add({{133, 720, 576, "25.0", 2}, {133, 720, 486, "29.97", 2}}, "0x2", "0x0");
        // AVC-Intra
        for (int pixel : {142, 143})
            add({{pixel, 1920, 1080, "23.976", 1}, {pixel, 1920, 1080, "25.0", 1}, {pixel, 1920, 1080, "29.97", 1},
                 {pixel, 1920, 1080, "25.0", 2}, {pixel, 1920, 1080, "29.97", 2}, {pixel, 1280, 720, "23.976", 1},
                 {pixel, 1280, 720, "25.0", 1}, {pixel, 1280, 720, "29.97", 1}, {pixel, 1280, 720, "50.0", 1},
                 {pixel, 1280, 720, "59.94", 1}},
                "0x8a", "0x8a");
        // XDCAM HD and EX, IMX
        add({{126, 1920, 1080, "25.0", 0}, {126, 1920, 1080, "29.97", 0}, {126, 1920, 1080, "23.976", 1},
             {126, 1280, 720, "50.0", 1}, {126, 1280, 720, "59.94", 1}},
            "0x8a", "0x8a");
        // Pixel type 136 differs from 137 and 138 only in its audio24 value.
        for (int pixel : {136, 137, 138})
            add({{pixel, 1920, 1080, "25.0", 0}, {pixel, 1920, 1080, "29.97", 2}, {pixel, 1920, 1080, "24", 1}},
                "0x8a", pixel == 136 ? "0x0" : "0x8a");
        add({{166, 1920, 1080, "25.0", 0}, {166, 1920, 1080, "29.97", 0}, {166, 1920, 1080, "23.976", 1},
             {166, 1280, 720, "50.0", 1}, {166, 1280, 720, "59.94", 1}, {166, 1280, 720, "25.0", 1},
             {166, 1280, 720, "29.97", 1}, {166, 1280, 720, "23.976", 1}},
            "0x8a", "0x8a");
        for (int pixel : {122, 123, 124})
            add({{pixel, 720, 576, "25.0", 0}, {pixel, 720, 486, "29.97", 0}}, "0x8a", "0x8a");
        out.push_back("ext_meta tags=[TagAvidTapeName,TagAvidSoundRollName,TagAvidFilmManufacturer,TagAvidFilmModel,"
                      "TagAvidFilmName],default_tape_name=TagAvidTapeName\n");
        return out;
    }();
    return lines;
}

}  // namespace

bool OmekMxfAmtCapabilityHelper::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = {96,  97,  98,  99,  100, 101, 102, 103, 104, 106, 185, 105, 133,
                                129, 128, 127, 126, 138, 137, 136, 166, 122, 123, 124, 143, 142};
    constexpr int room = sizeof gSupportedPixelTypes / sizeof gSupportedPixelTypes[0];
    std::lock_guard<std::mutex> lock(gPixelTypesLock);
    int n = 0;
    // The 26 types fit the 32 slots. If the list outgrows the table, the surplus types are logged
    // and dropped, and the count covers only what was stored.
    for (int type : types) {
        if (n >= room) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MXF_AMT_CAPABILITY_SOURCE "OmekMxfAmtCapabilityHelper::SupportedPixelTypes - n >= "
                                                             "sizeof(mSupportedPixelTypes) / "
                                                             "sizeof(mSupportedPixelTypes[ 0 ])");
            continue;
        }
        gSupportedPixelTypes[n++] = type;
    }
    if (list)
        *list = n ? gSupportedPixelTypes : nullptr;
    if (count)
        *count = n;
    return true;
}

bool OmekMxfAmtCapabilityHelper::GetCapability(int index, const char** text)
{
    if (text)
        *text = nullptr;
    // The text is already null here, so a rejected index leaves no stale pointer with the caller.
    if (index < 0 || index > kLastCapabilityIndex)
        return false;
    const std::vector<std::string>& lines = CapabilityLines();
    // The pointer stays valid because the vector is static and is not changed after it is built.
    if (text && static_cast<std::size_t>(index) < lines.size())
        *text = lines[static_cast<std::size_t>(index)].c_str();
    return true;
}

bool OmekMxfAmtCapabilityHelper::SupportedAudioBits(const int** list, int* count)
{
    static const int bits[] = {16, 24};
    if (list)
        *list = bits;
    if (count)
        *count = 2;
    return true;
}

void OmekMxfAmtCapabilityHelper::InitAvailability(bool* available, bool* read, bool* write, bool* record,
                                                  bool* display, bool* hwsupport, bool* hwfinalize)
{
    // A caller may pass null for a flag it does not need.
    for (bool* flag : {available, read, write, record, display, hwsupport, hwfinalize}) {
        if (flag)
            *flag = true;
    }
}
