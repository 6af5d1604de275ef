// The byte stream of a MOS connection: the first two bytes say where it is
// split into reads, the rest is the stream. Whatever it holds, the
// documents and refusals come out in stream order, each cut where it ends
// (a document fed alone gives itself again), a refusal only beyond a bound,
// and what is handed out never exceeds what came in; each document is read
// within the transport's bounds and decoded as the transport does.
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSText.h"
#include "qemcore/XmlBounds.h"
#include "qemcore/XmlDocumentAssembler.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

namespace {

// Small bounds, so that the fuzzer reaches both.
constexpr int kSize = 4096;
constexpr int kDepth = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using QemCore::XmlDocumentAssembler;
    if (size < 2)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, static_cast<int>(size - 2));
    const int first = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);
    const int second = first + (stream.size() - first == 0 ? 0 : data[1] % (stream.size() - first + 1));

    XmlDocumentAssembler assembler(kSize, kDepth);
    XmlDocumentAssembler::Output pieces;
    for (const QByteArray& read : {stream.left(first), stream.mid(first, second - first), stream.mid(second)}) {
        pieces += assembler.Append(read);
        if (assembler.PendingSize() > kSize + read.size())
            __builtin_trap();
    }
    std::int64_t handedOut = 0;
    int from = 0;
    for (const XmlDocumentAssembler::Document& piece : pieces) {
        handedOut += piece.size;
        if (piece.refusal == XmlDocumentAssembler::Refusal::TooLarge && piece.size <= kSize)
            __builtin_trap();
        if (piece.refusal != XmlDocumentAssembler::Refusal::None) {
            if (!piece.bytes.isEmpty())
                __builtin_trap();
            continue;
        }
        const int at = stream.indexOf(piece.bytes, from);
        if (piece.bytes.isEmpty() || at < 0 || piece.size != piece.bytes.size())
            __builtin_trap();
        from = at + piece.bytes.size();
        XmlDocumentAssembler alone(kSize, kDepth);
        const XmlDocumentAssembler::Output again = alone.Append(piece.bytes);
        if (again.size() != 1 || again.first().bytes != piece.bytes)
            __builtin_trap();
        QemCore::XmlBounds bounds;
        bounds.maxDepth = MOSConnectionSocket::kMaxDocumentDepth;
        bounds.maxSize = kSize;
        QDomDocument parsed;
        QemCore::SetBoundedContent(parsed, piece.bytes, bounds);
        // The text the transport logs of a document.
        bc::MOSDecodeText(piece.bytes);
    }
    if (handedOut > stream.size())
        __builtin_trap();
    return 0;
}
