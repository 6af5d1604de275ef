// Feeds bytes as the content packages of a body stream to the generic-
// container reader with the reader's system-item handler, and each system
// item read to the clip's timecode from the system metadata pack.
#include "libqemmxf/MxfDataHandlers.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/GCReader.h"
#include "platform/mxflib/MXFFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static const bool dictionary = QemMxf::LoadFreeMxfDictionary();
    if (!dictionary)
        return 0;
    static OmekFreeMxf clip;
    static FreeMxfImp imp(&clip, false);

    mxflib::DataChunkPtr bytes(new mxflib::DataChunk(size, data));
    mxflib::MXFFilePtr file(new mxflib::MXFFile());
    if (!file->OpenMemory(bytes))
        return 0;
    auto system = std::make_shared<mxflib::SystemItemDataHandler>();
    // The pack buffer is exactly one system metadata pack, as the reader's.
    std::uint8_t pack[FreeMxfImp::mSystemMetadataSize] = {};
    system->mpBuffer = pack;
    system->mBufferSize = sizeof pack;
    system->mStopAfterHandling = true;
    mxflib::GCReaderPtr reader(new mxflib::GCReader(file, system));
    imp.mpSystemItemDataHandler = system;
    bool ok = reader->ReadFromFile(0, 0, true);
    for (int guard = 0; ok && guard < 64 && !reader->AtEnd(); ++guard) {
        imp.SetTcFromSystemItem(clip);
        ok = reader->ReadFromFile(true);
    }
    imp.SetTcFromSystemItem(clip);
    imp.mpSystemItemDataHandler.reset();
    return 0;
}
