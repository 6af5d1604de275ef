// The byte stream of a MOS connection: the first two bytes say where it is
// split into reads, the rest is the stream. Whatever it holds, the
// documents come out in stream order, each cut where it ends (fed alone it
// gives itself again), and what is handed out never exceeds what came in;
// each document is parsed and decoded as the transport does.
#include "broadcast/lib/mos/MOSDocumentAssembler.h"
#include "broadcast/lib/mos/MOSText.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, static_cast<int>(size - 2));
    const int first = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);
    const int second = first + (stream.size() - first == 0 ? 0 : data[1] % (stream.size() - first + 1));

    bc::MOSDocumentAssembler assembler(4096);
    QList<QByteArray> documents;
    std::int64_t handedOut = 0;
    for (const QByteArray& read : {stream.left(first), stream.mid(first, second - first), stream.mid(second)}) {
        const bc::MOSDocumentAssembler::Output out = assembler.Append(read);
        documents += out.documents;
        for (std::int64_t dropped : out.droppedSizes) {
            if (dropped <= 4096)
                __builtin_trap();
            handedOut += dropped;
        }
    }
    int from = 0;
    for (const QByteArray& document : documents) {
        handedOut += document.size();
        const int at = stream.indexOf(document, from);
        if (document.isEmpty() || at < 0)
            __builtin_trap();
        from = at + document.size();
        bc::MOSDocumentAssembler alone(4096);
        const bc::MOSDocumentAssembler::Output again = alone.Append(document);
        if (again.documents.size() != 1 || again.documents.first() != document)
            __builtin_trap();
        QDomDocument parsed;
        parsed.setContent(document);
        // The text the transport logs of a document.
        bc::MOSDecodeText(document);
    }
    if (handedOut > stream.size())
        __builtin_trap();
    return 0;
}
