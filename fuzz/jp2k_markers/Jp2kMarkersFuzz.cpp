// The main-header marker walk of JPEG 2000 codestreams, with every item set
// that callers request.

#include "omek/image/OmekJp2k.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int requests[] = {1, 2, 3, 8, 11};
    for (int requested : requests) {
        OmekJpcCodestreamInfo info;
        OmekJpc::AnalyzeCodestream(data, static_cast<long long>(size), requested, info);
    }
    return 0;
}
