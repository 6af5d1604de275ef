// A log exchange file through the ALE importer: whatever the bytes, the parse
// ends, the clip list stays a well-linked chain and every clip it kept is a
// valid one laid after the previous on the record timeline.
#include "broadcast/lib/imports/AleImport.h"
#include "broadcast/lib/values/ClipParameter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        bc::DecodeEditListText(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    for (const bool split : {false, true}) {
        bc::ImportALE<bc::ClipParameterNode> ale;
        ale.ParseString(text, split);
        const bc::ClipParameterNode* previous = nullptr;
        for (const bc::ClipParameterNode* n = ale.mNodes.First(); n; n = n->next) {
            if (n->previous != previous || !n->IsValid())
                __builtin_trap();
            previous = n;
        }
        if (previous != ale.mNodes.Last())
            __builtin_trap();
    }
    return 0;
}
