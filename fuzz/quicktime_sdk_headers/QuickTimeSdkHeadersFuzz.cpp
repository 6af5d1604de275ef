// The parts of the QuickTime SDK layer and its reader that read outside
// bytes: the movie header walk for edits and durations, the extension chain
// of a video sample description ('fiel', 'pasp', 'colr', 'Rnge'), the
// H.264 sample classification (as length-prefixed and as start-code NAL
// units) and saved compression settings (an atom container). The same bytes
// feed all; nothing may read outside them.
#include "omek/quicktime/QTSdkReader.h"
#include "platform/sdk/quicktime/QuickTimeCompression.h"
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

    for (int lengthSize = 0; lengthSize <= 4; ++lengthSize)
        QtLayer::IsOpenGopH264Sample(data, size, lengthSize);

    ComponentInstance sc = nullptr;
    if (OpenADefaultComponent(0x73636469u, 0x696D6167u, &sc) == noErr) {  // 'scdi', 'imag'
        std::vector<std::uint8_t> settings(data, data + size);
        ICMCompressionSessionOptionsRef options = nullptr;
        if (SCSetSettingsFromAtomContainer(sc, &settings) == noErr &&
            SCCopyCompressionSessionOptions(sc, &options) == noErr)
            ICMCompressionSessionOptionsRelease(options);
        CloseComponent(sc);
    }
    return 0;
}
