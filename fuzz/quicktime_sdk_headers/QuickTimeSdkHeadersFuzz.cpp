// The parts of the QuickTime SDK layer and its reader that read outside
// bytes: the movie header walk for edits and durations, and the extension
// chain of a video sample description ('fiel', 'pasp', 'colr', 'Rnge').
// The same bytes feed both; nothing may read outside them.
#include "omek/quicktime/QTSdkReader.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QtLayer::MovieHeaderInfo info;
    QtLayer::ParseMovieHeader(data, size, &info);
    for (const QtLayer::EditInfo& e : info.tracks)
        if (e.editCount < 0)
            __builtin_trap();

    // A description handle holds exactly the bytes; its stated size is the
    // first word in native order, as the run time stores it.
    std::vector<std::uint8_t> description(data, data + size);
    if (description.size() >= 4) {
        std::uint32_t stated = 0;
        std::memcpy(&stated, description.data(), 4);
        if (stated & 1)  // half of the inputs state their true size
            stated = std::uint32_t(description.size());
        std::memcpy(description.data(), &stated, 4);
    }
    QemQuickTime::Sdk::QTReader reader;
    QemQuickTime::Sdk::QTReader::OutputStream output;
    reader.ProcessImageDescriptionExtensions(&description, output);
    if (output.mFieldCount < 0 || output.mFieldCount > 255)
        __builtin_trap();
    return 0;
}
