// An edit decision list through the EDL importer: whatever the bytes, the
// parse and the preparation end, and the clip list stays a well-linked chain
// whose prepared clips have ordered record points.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/imports/EdlImport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        bc::DecodeEditListText(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    for (const bool split : {false, true}) {
        bc::ImportEDL<bc::ClipParameterNode> edl;
        if (!edl.ParseString(text, QStringLiteral("fuzz.edl")))
            continue;
        edl.Prepare(split);
        const bc::ClipParameterNode* previous = nullptr;
        for (const bc::ClipParameterNode* n = edl.mNodes.First(); n; n = n->next) {
            if (n->previous != previous || n->mTimelineEnd < n->mTimelineStart)
                __builtin_trap();
            previous = n;
        }
        if (previous != edl.mNodes.Last())
            __builtin_trap();
    }
    return 0;
}
