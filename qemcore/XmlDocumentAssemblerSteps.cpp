#include "qemcore/XmlDocumentAssemblerSteps.h"

namespace QemCore::XmlAssembly {

namespace {

bool IsAsciiNameStart(std::uint16_t unit)
{
    return unit == ':' || unit == '_' || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

// Whether a 16-bit unit may begin a name (XML 1.0 NameStartChar; a high
// surrogate for the planes above).
bool IsWideNameStart(std::uint16_t unit)
{
    if (unit < 0x80)
        return IsAsciiNameStart(unit);
    return (unit >= 0xC0 && unit <= 0xD6) || (unit >= 0xD8 && unit <= 0xF6) || (unit >= 0xF8 && unit <= 0x2FF) ||
           (unit >= 0x370 && unit <= 0x37D) || (unit >= 0x37F && unit <= 0x1FFF) || unit == 0x200C ||
           unit == 0x200D || (unit >= 0x2070 && unit <= 0x218F) || (unit >= 0x2C00 && unit <= 0x2FEF) ||
           (unit >= 0x3001 && unit <= 0xDB7F) || (unit >= 0xF900 && unit <= 0xFDCF) ||
           (unit >= 0xFDF0 && unit <= 0xFFFD);
}

constexpr Opening kNeedMore{Start::NeedMore, Width::Unknown};
constexpr Opening kNo{Start::No, Width::Unknown};

// "00 3C 00" and a byte that may begin a tag: a UTF-16BE '<' of another
// width, told in stages so that a byte that rules it out needs no more.
Opening OtherBigEndianAt(Bytes b, int at)
{
    const int size = b.Size();
    if (at + 1 >= size)
        return kNeedMore;
    if (b[at + 1] != 0x3C)
        return kNo;
    if (at + 2 >= size)
        return kNeedMore;
    if (b[at + 2] != 0x00)
        return kNo;
    if (at + 3 >= size)
        return kNeedMore;
    return StartsTagByte(b[at + 3]) ? Opening{Start::OtherWidth, Width::Utf16Be} : kNo;
}

// A byte-order mark at the offset (any width); Unknown when none, and
// needMore when the bytes held cannot tell yet.
Width MarkAt(Bytes b, int at, bool& needMore)
{
    needMore = false;
    if (b[at] != 0xEF && b[at] != 0xFE && b[at] != 0xFF)
        return Width::Unknown;
    const int need = b[at] == 0xEF ? 3 : 2;
    if (at + need > b.Size()) {
        needMore = true;
        return Width::Unknown;
    }
    if (b[at] == 0xEF && b[at + 1] == 0xBB && b[at + 2] == 0xBF)
        return Width::Byte;
    if (b[at] == 0xFE && b[at + 1] == 0xFF)
        return Width::Utf16Be;
    if (b[at] == 0xFF && b[at + 1] == 0xFE)
        return Width::Utf16Le;
    return Width::Unknown;
}

} // namespace

int UnitBytes(Width width)
{
    return Wide(width) ? 2 : 1;
}

bool Wide(Width width)
{
    return width == Width::Utf16Le || width == Width::Utf16Be;
}

// ---- Root detection per width

Opening FirstDocumentAt(Bytes b, int at)
{
    const int size = b.Size();
    if (b[at] == 0x00) {
        if (at + 2 >= size)
            return kNeedMore;
        if (b[at + 1] == 0x3C && b[at + 2] == 0x00)
            return {Start::Document, Width::Utf16Be};
        return kNo;
    }
    if (b[at] != 0x3C)
        return kNo;
    if (at + 1 >= size)
        return kNeedMore;
    return {Start::Document, b[at + 1] == 0x00 ? Width::Utf16Le : Width::Byte};
}

Opening OnByteConnectionAt(Bytes b, int at)
{
    // A UTF-16BE message begins with its NUL byte, which is no news before
    // a one-byte '<'.
    if (b[at] == 0x00)
        return OtherBigEndianAt(b, at);
    if (b[at] != 0x3C)
        return kNo;
    if (at + 1 >= b.Size())
        return kNeedMore;
    if (b[at + 1] != 0x00)
        return {Start::Document, Width::Byte};
    return {Start::OtherWidth, Width::Utf16Le};
}

Opening OnUtf16BeConnectionAt(Bytes b, int at)
{
    const int size = b.Size();
    if (b[at] == 0x00) {
        if (at + 2 >= size)
            return at + 1 < size && b[at + 1] != 0x3C ? kNo : kNeedMore;
        if (b[at + 1] != 0x3C)
            return kNo;
        // A NUL byte before a one-byte tag ("00 3C 6D 6F"): a stray byte,
        // and a UTF-8 message behind it.
        if (b[at + 2] != 0x00 && StartsTagByte(b[at + 2])) {
            if (at + 3 >= size)
                return kNeedMore;
            if (b[at + 3] != 0x00)
                return kNo;
        }
        return {Start::Document, Width::Utf16Be};
    }
    if (b[at] != 0x3C)
        return kNo;
    if (at + 1 >= size)
        return kNeedMore;
    if (b[at + 1] != 0x00)
        return StartsTagByte(b[at + 1]) ? Opening{Start::OtherWidth, Width::Byte} : kNo;
    // 3C 00 with an ASCII tag character after it: UTF-16LE (no 00 before
    // the 3C, or it would have begun a UTF-16BE '<').
    if (at + 3 >= size)
        return kNeedMore;
    return b[at + 3] == 0x00 && StartsTagByte(b[at + 2]) ? Opening{Start::OtherWidth, Width::Utf16Le} : kNo;
}

Opening OnUtf16LeConnectionAt(Bytes b, int at)
{
    // "00 3C 00 6D" is a UTF-16BE '<' or a stray NUL byte before a UTF-16LE
    // one: read as the latter, one byte late (ReadsLate).
    if (b[at] != 0x3C)
        return kNo;
    if (at + 1 >= b.Size())
        return kNeedMore;
    if (b[at + 1] == 0x00)
        return {Start::Document, Width::Utf16Le};
    return StartsTagByte(b[at + 1]) ? Opening{Start::OtherWidth, Width::Byte} : kNo;
}

Opening DocumentAt(Bytes bytes, int at, Width connection)
{
    switch (connection) {
    case Width::Unknown:
        return FirstDocumentAt(bytes, at);
    case Width::Byte:
        return OnByteConnectionAt(bytes, at);
    case Width::Utf16Be:
        return OnUtf16BeConnectionAt(bytes, at);
    case Width::Utf16Le:
        return OnUtf16LeConnectionAt(bytes, at);
    }
    return kNo;
}

// ---- Junk skipping

Skip SkipAt(Bytes b, int at, Width connection, bool keptNul, bool markInRun)
{
    Skip skip;
    skip.mark = MarkAt(b, at, skip.needMore);
    if (skip.needMore)
        return skip;
    if (skip.mark != Width::Unknown) {
        skip.step = skip.mark == Width::Byte ? 3 : 2;
        // A second mark in one run is news.
        skip.quiet = !markInRun;
        return skip;
    }
    if (Wide(connection)) {
        if (at + 1 >= b.Size()) {
            skip.needMore = true;
            return skip;
        }
        const std::uint16_t unit = connection == Width::Utf16Be ? static_cast<std::uint16_t>((b[at] << 8) | b[at + 1])
                                                                : static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
        if (IsXmlSpace(unit)) {
            skip.step = 2;
            skip.quiet = true;
        }
    } else if (IsXmlSpace(b[at])) {
        skip.quiet = true;
    }
    // The NUL a message of the other byte order ended with, kept.
    if (keptNul && b[at] == 0x00) {
        skip.step = 1;
        skip.quiet = true;
    }
    return skip;
}

bool RunIsNews(std::int64_t size, bool noisy, Width mark, bool beforeDocument, Width documentWidth)
{
    // White space and, right before a document, one byte-order mark of its
    // width are no news.
    const bool markFits = mark == Width::Unknown || (beforeDocument && mark == documentWidth);
    return size > 0 && (noisy || !markFits);
}

// ---- The two UTF-16 byte orders, one byte off

bool ReadsLate(Width width, Width connection, std::int64_t offset, std::int64_t lastNul, std::int64_t alignFrom,
               std::int64_t tookNulEnd)
{
    if (width != Width::Utf16Le || connection != Width::Utf16Le)
        return false;
    return (lastNul == offset - 1 && (offset - alignFrom) % 2 != 0) || tookNulEnd == offset;
}

bool ReadsEarly(Width width, Width connection, std::int64_t offset, std::int64_t earlyAt)
{
    return width == Width::Utf16Be && connection == Width::Utf16Be && offset == earlyAt;
}

// ---- The watch for the next root

QByteArray RootTagBytes(const QByteArray& root, Width width)
{
    QByteArray tag;
    for (const char c : QByteArray("<") + root) {
        if (width == Width::Utf16Be)
            tag.append('\0');
        tag.append(c);
        if (width == Width::Utf16Le)
            tag.append('\0');
    }
    return tag;
}

void RootWatch::Reset(const QByteArray& tag, int unit)
{
    mTag = tag;
    mUnit = unit;
    mMatched = 0;
    mFollow.clear();
    mTagStart = -1;
    mFound = -1;
    // The failure function of the tag's bytes (the longest proper prefix
    // that ends at each position): a UTF-16 tag repeats its NUL bytes.
    mFailure.fill(0, mTag.size());
    for (int i = 1, k = 0; i < mTag.size(); ++i) {
        while (k > 0 && mTag[i] != mTag[k])
            k = mFailure[k - 1];
        if (mTag[i] == mTag[k])
            ++k;
        mFailure[i] = k;
    }
}

bool RootWatch::Feed(unsigned char byte, std::int64_t at)
{
    bool found = false;
    if (mTagStart >= 0) {
        // The unit after the name: white space, '>' or '/' ends the name.
        mFollow.append(static_cast<char>(byte));
        if (mFollow.size() == mUnit) {
            const auto b0 = static_cast<unsigned char>(mFollow[0]);
            std::uint16_t unit = b0;
            if (mUnit == 2) {
                const auto b1 = static_cast<unsigned char>(mFollow[1]);
                // The tag's first byte is 0 in UTF-16BE ("00 3C").
                unit = mTag[0] == '\0' ? static_cast<std::uint16_t>((b0 << 8) | b1)
                                       : static_cast<std::uint16_t>(b0 | (b1 << 8));
            }
            if (IsXmlSpace(unit) || unit == '>' || unit == '/') {
                mFound = mTagStart;
                found = true;
            }
            mTagStart = -1;
            mFollow.clear();
        }
    }
    // The tag begins with '<', which its name does not hold, so two matches
    // never overlap.
    while (mMatched > 0 && static_cast<unsigned char>(mTag[mMatched]) != byte)
        mMatched = mFailure[mMatched - 1];
    if (static_cast<unsigned char>(mTag[mMatched]) == byte)
        ++mMatched;
    if (mMatched == mTag.size()) {
        mTagStart = at - mTag.size() + 1;
        mFollow.clear();
        mMatched = mFailure[mMatched - 1];
    }
    return found;
}

std::int64_t RootWatch::PartialStart(std::int64_t next) const
{
    if (mTagStart >= 0)
        return mTagStart;
    return mMatched > 0 ? next - mMatched : -1;
}

// ---- Markup

bool IsXmlSpace(std::uint16_t unit)
{
    return unit == 0x20 || unit == 0x09 || unit == 0x0A || unit == 0x0D;
}

bool MayBeginName(std::uint16_t unit, Width width)
{
    return Wide(width) ? IsWideNameStart(unit) : IsAsciiNameStart(unit) || unit >= 0xC0;
}

bool StartsTagByte(unsigned char byte)
{
    return IsAsciiNameStart(byte) || byte == '/' || byte == '!' || byte == '?';
}

Bang BangKind(const QByteArray& text)
{
    static const QByteArray cdataOpen = QByteArrayLiteral("[CDATA[");
    if (text == "--")
        return Bang::Comment;
    if (text == "-")
        return Bang::Undecided;
    if (cdataOpen.startsWith(text))
        return text.size() == cdataOpen.size() ? Bang::CData : Bang::Undecided;
    return Bang::Declaration;
}

} // namespace QemCore::XmlAssembly
