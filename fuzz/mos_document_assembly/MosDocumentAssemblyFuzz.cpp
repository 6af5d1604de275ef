// The byte stream of a MOS connection: the first two bytes say where it is
// split into reads, the rest is the stream. Whatever it holds, the
// documents and refusals come out in stream order, each cut where it ends
// (a document fed alone gives itself again), a refusal only beyond a bound,
// and what is handed out never exceeds what came in; each document is read
// within the transport's bounds and decoded as the transport does, and a
// document taken holds no lone surrogate. With the transport's expected
// root (mos), the reads give what the whole stream gives, and a heartbeat in
// the connection's width sent behind the stream always comes out whole.
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSText.h"
#include "qemcore/XmlBounds.h"
#include "qemcore/XmlDocumentAssembler.h"

#include <QByteArray>
#include <QDomDocument>
#include <QTextCodec>

#include <cstddef>
#include <cstdint>

namespace {

using QemCore::XmlDocumentAssembler;

// Small bounds, so that the fuzzer reaches both.
constexpr int kSize = 4096;
constexpr int kDepth = 16;

bool HasLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

bool Same(const XmlDocumentAssembler::Output& a, const XmlDocumentAssembler::Output& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].refusal != b[i].refusal || a[i].size != b[i].size ||
            a[i].width != b[i].width)
            return false;
    return true;
}

void CheckExpectedRoot(const QByteArray& stream, const QList<QByteArray>& reads)
{
    XmlDocumentAssembler split(kSize, kDepth, QStringLiteral("mos"));
    XmlDocumentAssembler::Output pieces;
    std::int64_t skipped = 0;
    for (const QByteArray& read : reads) {
        pieces += split.Append(read);
        if (split.PendingSize() > kSize + read.size())
            __builtin_trap();
        for (const XmlDocumentAssembler::SkippedRun& run : split.TakeSkippedRuns())
            skipped += run.size;
    }
    XmlDocumentAssembler whole(kSize, kDepth, QStringLiteral("mos"));
    if (!Same(whole.Append(stream), pieces))
        __builtin_trap();
    std::int64_t handedOut = skipped;
    for (const XmlDocumentAssembler::Document& piece : pieces)
        handedOut += piece.size;
    if (handedOut > stream.size())
        __builtin_trap();

    // A heartbeat behind whatever came: in the connection's width, or UTF-8
    // when no document told it yet.
    const QString heartbeat = QStringLiteral("<mos><heartbeat/></mos>");
    const XmlDocumentAssembler::Width width = split.ConnectionWidth() == XmlDocumentAssembler::Width::Unknown
                                                  ? XmlDocumentAssembler::Width::Byte
                                                  : split.ConnectionWidth();
    QTextCodec* codec = QTextCodec::codecForName(XmlDocumentAssembler::WidthName(width));
    QByteArray bytes = codec->fromUnicode(heartbeat);
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    const XmlDocumentAssembler::Output behind = split.Append(bytes);
    if (behind.isEmpty() || behind.last().refusal != XmlDocumentAssembler::Refusal::None ||
        !codec->toUnicode(behind.last().bytes).endsWith(heartbeat))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, static_cast<int>(size - 2));
    const int first = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);
    const int second = first + (stream.size() - first == 0 ? 0 : data[1] % (stream.size() - first + 1));
    const QList<QByteArray> reads = {stream.left(first), stream.mid(first, second - first), stream.mid(second)};

    XmlDocumentAssembler assembler(kSize, kDepth);
    XmlDocumentAssembler::Output pieces;
    for (const QByteArray& read : reads) {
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
        // Alone, in the width it was read in (told again by its first '<').
        XmlDocumentAssembler alone(kSize, kDepth);
        const XmlDocumentAssembler::Output again = alone.Append(piece.bytes);
        if (alone.ConnectionWidth() == piece.width && (again.size() != 1 || again.first().bytes != piece.bytes))
            __builtin_trap();
        QemCore::XmlBounds bounds;
        bounds.maxDepth = MOSConnectionSocket::kMaxDocumentDepth;
        bounds.maxSize = kSize;
        bounds.xmlCharactersOnly = true;
        QDomDocument parsed;
        // A document taken holds no lone surrogate, wherever it stood.
        if (QemCore::SetBoundedContent(parsed, piece.bytes, bounds) && HasLoneSurrogate(parsed.toString(-1)))
            __builtin_trap();
        // The text the transport logs of a document.
        bc::MOSDecodeText(piece.bytes);
    }
    if (handedOut > stream.size())
        __builtin_trap();
    CheckExpectedRoot(stream, reads);
    return 0;
}
