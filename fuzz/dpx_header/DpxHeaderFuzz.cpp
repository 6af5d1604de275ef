// DPX header analysis: the input is a frame file's first bytes. The pure
// analysis must agree with itself and leave the bytes alone; a clip then
// analyses the same bytes as its own (through a file cache), which turns a
// found extension header into this machine's byte order in place, and for
// ARRI packed Bayer frames the unpacker runs over what the bytes hold.
#include "omek/image/OmekDpx.h"
#include "omek/io/OmekFileCache.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int filled = static_cast<int>(size);
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);  // never read: the analysis stays within filled
    const OmekDpxHeaderFacts facts = AnalyzeDpxHeader(bytes.data(), filled, 0, nullptr);
    Check(std::memcmp(bytes.data(), data, size) == 0);
    const int pixel = 21;
    const OmekDpxHeaderFacts withOption = AnalyzeDpxHeader(bytes.data(), filled, 0, &pixel);
    (void)withOption;
    if (facts.accepted) {
        Check(facts.x > 0 && facts.y > 0 && facts.linePitch > 0 && facts.dataSize >= 0 && facts.dataOffset >= 0);
        Check(facts.extensionOffset < 0 ||
              static_cast<std::int64_t>(facts.extensionOffset) + facts.extensionSize <= filled);
    }

    OmekDpx clip;
    OmekFileCache cache(bytes.data(), 0, filled > 0 ? filled : 1, 8);
    const bool accepted = clip.AnalyzeHeader(bytes.data(), 0, filled, filled > 0 ? &cache : nullptr);
    Check(accepted == facts.accepted);
    if (accepted && clip.mPixel == 159 && clip.mX <= 8192 && clip.mDataOffset + clip.mLinePitch * 2LL <= filled) {
        int height = static_cast<int>((filled - clip.mDataOffset) / clip.mLinePitch);
        height = height > 16 ? 16 : height;
        std::vector<char> out(static_cast<std::size_t>(clip.mX) * 2 * (height > 0 ? height : 1));
        OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(
            out.data(), static_cast<int>(out.size()), clip.mX * 2, bytes.data() + clip.mDataOffset,
            static_cast<int>(filled - clip.mDataOffset), clip.mX, height, false, nullptr);
    }
    return 0;
}
