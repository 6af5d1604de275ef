// An AVC-Intra sample of a movie put into its standard form: the first two
// bytes choose the frame size, the rest is the sample. Whatever it holds,
// the answer is a refusal with its reason, the sample as it is, or a form
// of the frame size (with the 512-byte block in front, which begins with a
// start code), and that form is its own standard form.
#include "omek/quicktime/QTDecoder.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const std::int32_t frameSize = 1 + ((data[0] | data[1] << 8) & 0x3FFF);
    const std::uint8_t* sample = data + 2;
    const std::int32_t bytes = static_cast<std::int32_t>(size - 2);
    QemCore::Blob out;
    const char* refusal = nullptr;
    const std::int32_t r = QemQuickTime::StandardAvcIntraSample(sample, bytes, frameSize, out, &refusal);
    if (r < 0) {
        Check(r == -1 && refusal && *refusal);
        return 0;
    }
    if (r == 0)
        return 0;
    Check(r == frameSize || r == frameSize + 512);
    Check(out.allocated >= r);
    const auto* form = reinterpret_cast<const std::uint8_t*>(out.data);
    if (r == frameSize + 512)
        Check(form[0] == 0 && form[1] == 0 && form[2] == 0 && form[3] == 1);
    // The standard form stays as it is, or comes out the same again.
    QemCore::Blob again;
    refusal = nullptr;
    const std::int32_t s = QemQuickTime::StandardAvcIntraSample(form, r, frameSize, again, &refusal);
    Check(s == 0 || (s == r && std::memcmp(again.data, form, static_cast<std::size_t>(r)) == 0));
    return 0;
}
