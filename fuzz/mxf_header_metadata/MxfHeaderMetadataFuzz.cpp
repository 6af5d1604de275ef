// MXF bytes from outside: the file structure (run-in, partition packs, the
// random index pack, a footer found by scanning), the header metadata read
// through the primer, parsed into packages (descriptive-metadata tracks and
// their frameworks included) and taken over by the object
// model, the first partition taken back into the writer's partition model,
// and a KLV walk over the whole input.
#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfPartition.h"
#include "platform/mxflib/MXFFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = QemMxf::LoadFreeMxfDictionary();
    if (!loaded)
        return 0;
    mxflib::DataChunkPtr buffer(new mxflib::DataChunk(size, data));

    mxflib::MXFFilePtr file(new mxflib::MXFFile());
    if (file->OpenMemory(buffer)) {
        mxflib::PartitionPtr master = file->ReadMasterPartition();
        if (master && master->ReadMetadata() > 0) {
            mxflib::MetadataPtr metadata = master->ParseMetadata();
            QemMxf::MxfMetadata model;
            model.Parse(metadata);
        }
        // The first partition as the writer takes an existing one back.
        file->Seek(0);
        mxflib::PartitionPtr first = file->ReadPartition();
        if (first) {
            QemMxf::MxfPartition parsed(0, 0, 0, 1);
            parsed.Parse(first);
        }
        file->Seek(0);
        mxflib::UL key;
        mxflib::DataChunk value;
        for (int i = 0; i < 10000 && file->ReadKLV(&key, &value); ++i) {
        }
    }

    // The same bytes as header metadata on their own.
    mxflib::Partition partition{mxflib::MDObjectPtr()};
    if (partition.ReadMetadata(data, size) > 0) {
        QemMxf::MxfMetadata model;
        model.Parse(partition.ParseMetadata());
    }
    return 0;
}
