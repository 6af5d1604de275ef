#include "qemcore/XmlDocumentAssembler.h"

#include <algorithm>
#include <cstdint>

namespace QemCore {

namespace {

bool IsXmlSpace(std::uint16_t unit)
{
    return unit == 0x20 || unit == 0x09 || unit == 0x0A || unit == 0x0D;
}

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

// Whether the byte, after a one-byte '<', may begin a tag: the '<' of a
// UTF-8 message (ASCII names only) when the connection is UTF-16.
bool StartsTagByte(unsigned char byte)
{
    return IsAsciiNameStart(byte) || byte == '/' || byte == '!' || byte == '?';
}

const char kCDataOpen[] = "[CDATA[";
const int kCDataOpenLength = 7;

// Tag names are compared by their first units: enough to tell the elements
// of a real document apart, and a bound on what a long name costs.
const int kNameUnitsKept = 256;

} // namespace

// ---- The expected root's start tag, byte by byte

void XmlDocumentAssembler::RootWatch::Reset(const QByteArray& tag, int unit)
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

bool XmlDocumentAssembler::RootWatch::Feed(unsigned char byte, std::int64_t at)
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

std::int64_t XmlDocumentAssembler::RootWatch::PartialStart(std::int64_t next) const
{
    if (mTagStart >= 0)
        return mTagStart;
    return mMatched > 0 ? next - mMatched : -1;
}

// ---- The assembler

XmlDocumentAssembler::XmlDocumentAssembler(int maxSize, int maxDepth, const QString& expectedRoot)
    : mLimit(maxSize > 0 ? maxSize : 1), mMaxDepth(maxDepth > 0 ? maxDepth : 1),
      mExpectedRoot(expectedRoot.toLatin1())
{
}

const char* XmlDocumentAssembler::WidthName(Width width)
{
    switch (width) {
    case Width::Byte:
        return "UTF-8";
    case Width::Utf16Be:
        return "UTF-16BE";
    case Width::Utf16Le:
        return "UTF-16LE";
    case Width::Unknown:
        break;
    }
    return "unknown";
}

bool XmlDocumentAssembler::HasPending() const
{
    return mState != State::BetweenDocuments;
}

int XmlDocumentAssembler::UnitBytes(Width width)
{
    return width == Width::Utf16Le || width == Width::Utf16Be ? 2 : 1;
}

bool XmlDocumentAssembler::Wide(Width width)
{
    return width == Width::Utf16Le || width == Width::Utf16Be;
}

QList<XmlDocumentAssembler::SkippedRun> XmlDocumentAssembler::TakeSkippedRuns()
{
    QList<SkippedRun> runs;
    runs.swap(mSkippedRuns);
    return runs;
}

void XmlDocumentAssembler::Clear()
{
    mPending.clear();
    mHead = 0;
    mBase = 0;
    mScan = 0;
    mState = State::BetweenDocuments;
    mWidth = Width::Unknown;
    mDocWidth = Width::Unknown;
    ResetDocument();
    mQuote = 0;
    mPrevious = mPrevious2 = 0;
    mBangText.clear();
    mBracketDepth = 0;
    mName.clear();
    mNameLength = 0;
    mInName = false;
    mWatch = RootWatch();
    mDocWatch = RootWatch();
    mWatchFed = 0;
    mCutAt = -1;
    mAlignFrom = 0;
    mLastNul = -1;
    mTookNulEnd = -1;
    mEarlyAt = -1;
    mRun = Run();
    mSkippedRuns.clear();
}

void XmlDocumentAssembler::Drop(int count)
{
    if (count <= 0)
        return;
    // Only the head moves: the bytes before it go when the call ends, so
    // that the documents of one read cost no more than its length.
    mHead += count;
    mBase += count;
    mScan -= count;
    mCandidateStart -= count;
}

std::uint16_t XmlDocumentAssembler::UnitAt(int offset) const
{
    const auto byte = [this](int at) { return static_cast<std::uint16_t>(Byte(at)); };
    switch (mDocWidth) {
    case Width::Unknown:
    case Width::Byte:
        return byte(offset);
    case Width::Utf16Le:
        return static_cast<std::uint16_t>(byte(offset) | (byte(offset + 1) << 8));
    case Width::Utf16Be:
        return static_cast<std::uint16_t>((byte(offset) << 8) | byte(offset + 1));
    }
    return 0;
}

QByteArray XmlDocumentAssembler::RootTagBytes(Width width) const
{
    QByteArray tag;
    for (const char c : QByteArray("<") + mExpectedRoot) {
        if (width == Width::Utf16Be)
            tag.append('\0');
        tag.append(c);
        if (width == Width::Utf16Le)
            tag.append('\0');
    }
    return tag;
}

// ---- Between documents

XmlDocumentAssembler::Start XmlDocumentAssembler::StartAt(int at, Width& width) const
{
    const int size = Size();
    const auto b = [this](int i) { return Byte(i); };
    // "00 3C 00" and a byte that may begin a tag: a UTF-16BE '<' (told in
    // stages, so that a byte that rules it out needs no more bytes).
    const auto wideBigEndian = [&]() {
        if (at + 1 >= size)
            return Start::NeedMore;
        if (b(at + 1) != 0x3C)
            return Start::No;
        if (at + 2 >= size)
            return Start::NeedMore;
        if (b(at + 2) != 0x00)
            return Start::No;
        if (at + 3 >= size)
            return Start::NeedMore;
        width = Width::Utf16Be;
        return StartsTagByte(b(at + 3)) ? Start::OtherWidth : Start::No;
    };
    switch (mWidth) {
    case Width::Unknown:
        // The first document tells the width by its first '<'.
        if (b(at) == 0x00) {
            if (at + 2 >= size)
                return Start::NeedMore;
            if (b(at + 1) == 0x3C && b(at + 2) == 0x00) {
                width = Width::Utf16Be;
                return Start::Document;
            }
            // A NUL before a one-byte '<' is a stray byte.
            return Start::No;
        }
        if (b(at) != 0x3C)
            return Start::No;
        if (at + 1 >= size)
            return Start::NeedMore;
        width = b(at + 1) == 0x00 ? Width::Utf16Le : Width::Byte;
        return Start::Document;
    case Width::Byte:
        // A UTF-16BE message begins with its NUL byte, which is no news
        // before a one-byte '<'.
        if (b(at) == 0x00)
            return wideBigEndian();
        if (b(at) != 0x3C)
            return Start::No;
        if (at + 1 >= size)
            return Start::NeedMore;
        if (b(at + 1) != 0x00) {
            width = Width::Byte;
            return Start::Document;
        }
        width = Width::Utf16Le;
        return Start::OtherWidth;
    case Width::Utf16Be:
        if (b(at) == 0x00) {
            if (at + 2 >= size)
                return at + 1 < size && b(at + 1) != 0x3C ? Start::No : Start::NeedMore;
            if (b(at + 1) != 0x3C)
                return Start::No;
            // A NUL byte before a one-byte tag ("00 3C 6D 6F"): a stray
            // byte, and a UTF-8 message behind it.
            if (b(at + 2) != 0x00 && StartsTagByte(b(at + 2)) && at + 3 < size && b(at + 3) != 0x00)
                return Start::No;
            if (b(at + 2) != 0x00 && StartsTagByte(b(at + 2)) && at + 3 >= size)
                return Start::NeedMore;
            width = Width::Utf16Be;
            return Start::Document;
        }
        if (b(at) != 0x3C)
            return Start::No;
        if (at + 1 >= size)
            return Start::NeedMore;
        if (b(at + 1) != 0x00) {
            width = Width::Byte;
            return StartsTagByte(b(at + 1)) ? Start::OtherWidth : Start::No;
        }
        // 3C 00 with an ASCII tag character after it: UTF-16LE (no 00 before
        // the 3C, or it would have begun a UTF-16BE '<').
        if (at + 3 >= size)
            return Start::NeedMore;
        width = Width::Utf16Le;
        return b(at + 3) == 0x00 && StartsTagByte(b(at + 2)) ? Start::OtherWidth : Start::No;
    case Width::Utf16Le:
        // "00 3C 00 6D" is a UTF-16BE '<' or a stray NUL byte before a
        // UTF-16LE one: read as the latter, one byte late (see Late).
        if (b(at) != 0x3C)
            return Start::No;
        if (at + 1 >= size)
            return Start::NeedMore;
        if (b(at + 1) == 0x00) {
            width = Width::Utf16Le;
            return Start::Document;
        }
        width = Width::Byte;
        return StartsTagByte(b(at + 1)) ? Start::OtherWidth : Start::No;
    }
    return Start::No;
}

void XmlDocumentAssembler::CountSkipped(int from, int to, bool quiet)
{
    mRun.size += to - from;
    if (mRun.head.size() < kSkippedHead)
        mRun.head += mPending.mid(mHead + from, std::min(to - from, kSkippedHead - mRun.head.size()));
    if (!quiet) {
        mRun.noisy = true;
        mRun.mark = Width::Unknown;
    }
    if (mRun.size > mLimit) {
        // A run that does not end is still reported, once per bound's worth.
        mSkippedRuns.append(SkippedRun{mRun.size, mRun.head});
        mRun = Run();
    }
}

void XmlDocumentAssembler::ReportRun(bool beforeDocument, Width documentWidth)
{
    // White space and, right before a document, one byte-order mark of its
    // width are no news.
    const bool markFits = mRun.mark == Width::Unknown || (beforeDocument && mRun.mark == documentWidth);
    if (mRun.size > 0 && (mRun.noisy || !markFits))
        mSkippedRuns.append(SkippedRun{mRun.size, mRun.head});
    mRun = Run();
}

void XmlDocumentAssembler::BeginDocument(Width width)
{
    if (mWidth == Width::Unknown)
        mWidth = width;
    ResetDocument();
    mDocWidth = width;
    mScan = 0;
    mState = State::Content;
    mWatchFed = mBase;
    mDocWatch = RootWatch();
    if (!mExpectedRoot.isEmpty()) {
        mWatch.Reset(RootTagBytes(mWidth), UnitBytes(mWidth));
        if (width != mWidth)
            mDocWatch.Reset(RootTagBytes(width), UnitBytes(width));
    }
}

bool XmlDocumentAssembler::FindDocument(Output& out)
{
    const auto b = [this](int i) { return Byte(i); };
    int at = 0;
    while (at < Size()) {
        Width width = Width::Unknown;
        const Start start = StartAt(at, width);
        if (start == Start::NeedMore)
            break;
        if (start == Start::Document || start == Start::OtherWidth) {
            // A UTF-16LE document whose '<' comes one byte after where units
            // begin, right behind a NUL byte, or right behind the NUL a
            // document read so took from it.
            const std::int64_t offset = mBase + at;
            const bool late = width == Width::Utf16Le && mWidth == Width::Utf16Le &&
                              ((mLastNul == offset - 1 && (offset - mAlignFrom) % 2 != 0) || mTookNulEnd == offset);
            const bool early = width == Width::Utf16Be && mWidth == Width::Utf16Be && offset == mEarlyAt;
            ReportRun(true, width);
            Drop(at);
            BeginDocument(width);
            mLate = late;
            mEarly = early;
            if (start == Start::OtherWidth) {
                // Followed in its own width to its end without holding its
                // bytes, and refused there: what follows it is then told
                // from the first byte after it.
                mRefusal = Refusal::OtherWidth;
                mDocHead = mPending.mid(mHead, kSkippedHead);
            }
            return true;
        }
        // Skipped: white space and a byte-order mark (of any width, at any
        // alignment) quietly, anything else noted.
        int step = 1;
        bool quiet = false;
        Width mark = Width::Unknown;
        if (b(at) == 0xEF || b(at) == 0xFE || b(at) == 0xFF) {
            const int need = b(at) == 0xEF ? 3 : 2;
            if (at + need > Size())
                break;
            if (b(at) == 0xEF && b(at + 1) == 0xBB && b(at + 2) == 0xBF)
                mark = Width::Byte;
            else if (b(at) == 0xFE && b(at + 1) == 0xFF)
                mark = Width::Utf16Be;
            else if (b(at) == 0xFF && b(at + 1) == 0xFE)
                mark = Width::Utf16Le;
            if (mark != Width::Unknown) {
                step = need;
                quiet = true;
            }
        }
        if (mark == Width::Unknown) {
            if (Wide(mWidth)) {
                if (at + 1 >= Size())
                    break;
                const std::uint16_t unit = mWidth == Width::Utf16Be
                                               ? static_cast<std::uint16_t>((b(at) << 8) | b(at + 1))
                                               : static_cast<std::uint16_t>(b(at) | (b(at + 1) << 8));
                if (IsXmlSpace(unit)) {
                    step = 2;
                    quiet = true;
                }
            } else if (IsXmlSpace(b(at))) {
                quiet = true;
            }
        }
        // The NUL a message of the other byte order ended with, kept.
        if (b(at) == 0x00 && mBase + at == mEarlyAt) {
            step = 1;
            quiet = true;
        }
        if (mark != Width::Unknown && mRun.mark != Width::Unknown)
            quiet = false; // a second mark
        if (step == 1 && b(at) == 0x00)
            mLastNul = mBase + at;
        CountSkipped(at, at + step, quiet);
        if (mark != Width::Unknown)
            mRun.mark = mark;
        at += step;
        // A UTF-16 mark begins whole units.
        if (Wide(mark))
            mAlignFrom = mBase + at;
    }
    // Only what the next look needs is held.
    Drop(at);
    return false;
}

// ---- Documents

XmlDocumentAssembler::Output XmlDocumentAssembler::Append(const QByteArray& bytes)
{
    Output out;
    mPending.append(bytes);
    for (;;) {
        if (mState == State::BetweenDocuments && !FindDocument(out))
            break;
        const int unit = UnitSize();
        while (mState != State::BetweenDocuments && mScan + unit <= Size()) {
            if (mWatch.Active() && WatchUnit(mScan)) {
                CutAtRootStartTag(static_cast<int>(std::max<std::int64_t>(mCutAt - mBase, 0)), out);
                break;
            }
            std::uint16_t value = UnitAt(mScan);
            mScan += unit;
            // A UTF-16BE message read one byte late as UTF-16LE: its '>'
            // units take their high byte from the next character, and its
            // last one from whatever follows it (the NUL of a UTF-16BE
            // message: then it is read as UTF-16LE, whole). A '>' with
            // another byte after it that would end the document ends it
            // with the '>', and it is the UTF-16BE message refused.
            mLateEnding = mLate && (value & 0xFF) == '>' && (value >> 8) != 0 && GreaterThanEndsDocument();
            if (mLateEnding)
                value = '>';
            Step(value, out);
            mLateEnding = false;
            if (mState != State::BetweenDocuments && mState != State::Resync && mDocumentSize + mScan > mLimit) {
                // Too large: no longer followed, only its end or the next
                // document is looked for.
                if (mRefusal == Refusal::None)
                    mRefusal = Refusal::TooLarge;
                BeginResync(mScan);
            }
        }
        if (mState != State::BetweenDocuments)
            break;
    }
    int drop = 0;
    if (mState == State::Resync) {
        // Only a tag being matched is held.
        drop = mCandidate == Candidate::None ? mScan : mCandidateStart;
    } else if (HasPending() && mRefusal != Refusal::None) {
        // Refused: keep following the document but hold none of its bytes
        // (a partial unit at the end stays for the next read, and so does a
        // tag a comment's matcher reads).
        const bool matching = (mState == State::Comment || mState == State::ProcessingInstruction) &&
                              mCandidate != Candidate::None;
        drop = matching ? mCandidateStart : mScan;
    }
    drop = KeepWatched(drop);
    mDocumentSize += drop;
    Drop(drop);
    // What is held moves to the front once a call: each byte is moved at
    // most once more after it was scanned.
    mPending.remove(0, mHead);
    mHead = 0;
    // The room a large document took goes back once it is out.
    if (mPending.capacity() > 4 * std::max(mPending.size(), 64 * 1024))
        mPending.squeeze();
    return out;
}

int XmlDocumentAssembler::KeepWatched(int drop) const
{
    for (const RootWatch* watch : {&mWatch, &mDocWatch}) {
        if (!watch->Active())
            continue;
        const std::int64_t partial = watch->PartialStart(mWatchFed);
        if (partial >= 0)
            drop = std::min<int>(drop, static_cast<int>(partial - mBase));
    }
    // Whole units, so that what is held keeps the document's alignment.
    drop -= drop % UnitSize();
    return std::max(drop, 0);
}

bool XmlDocumentAssembler::WatchUnit(int at)
{
    const std::int64_t end = mBase + at + UnitSize();
    for (std::int64_t offset = std::max(mWatchFed, mBase + at); offset < end; ++offset) {
        mWatchFed = offset + 1;
        const unsigned char byte = Byte(static_cast<int>(offset - mBase));
        // The tag in the connection's width, and (in a message of another
        // width) the one in the message's width.
        for (RootWatch* watch : {&mWatch, &mDocWatch}) {
            if (!watch->Active() || !watch->Feed(byte, offset))
                continue;
            // The expected root's start tag ends the document unless it is
            // the tag the scanner reads as the document's root, in its
            // prolog.
            const bool documentWidth = watch == &mDocWatch || mDocWidth == mWidth;
            const bool ownRoot = documentWidth && mState == State::StartTag && !mRootKnown && mDepth == 0 &&
                                 (mRefusal == Refusal::None || mRefusal == Refusal::OtherWidth) &&
                                 watch->Found() == mTagBegin;
            if (!ownRoot) {
                mCutAt = watch->Found();
                // Text in one UTF-16 byte order holds the other's tags one
                // byte off ("3E 00 3C 00 6D 00" holds "00 3C 00 6D"): the
                // connection's tag found one byte beside the root start tag
                // of a message of the other byte order is that message's
                // root, read from here in the connection's width. It is no
                // message of its own, and its refusal is not handed out;
                // what came before its root was skipped.
                const std::int64_t rootTag = mState == State::StartTag && !mRootKnown && mDepth == 0 ? mTagBegin
                                             : mRootKnown && mDepth == 1 && mTagBegin == mRootTagBegin
                                                 ? mRootTagBegin
                                                 : -1;
                mCutIsRoot = watch == &mWatch && mRefusal == Refusal::OtherWidth && !mRefusalSent && Wide(mDocWidth) &&
                             Wide(mWidth) && rootTag >= 0 && (mCutAt == rootTag + 1 || mCutAt == rootTag - 1);
                return true;
            }
        }
    }
    return false;
}

void XmlDocumentAssembler::CutAtRootStartTag(int at, Output& out)
{
    if (mCutIsRoot) {
        mSkippedRuns.append(SkippedRun{mDocumentSize + at, mDocHead});
        // Read one byte early from here.
        mEarlyAt = mBase + at;
    } else if (!mRefusalSent) {
        Document document;
        document.refusal = mRefusal == Refusal::None ? Refusal::Unclosed : mRefusal;
        document.size = mDocumentSize + at;
        document.width = mDocWidth;
        out.append(document);
    }
    // The new document's first '<' is then at offset 0, in the width of the
    // tag found whatever the alignment it came at.
    Drop(at);
    mScan = 0;
    ResetDocument();
    mState = State::BetweenDocuments;
}

void XmlDocumentAssembler::EndDocument(Output& out)
{
    if (mLateEnding) {
        Document document;
        document.size = mDocumentSize + mScan - 1;
        document.refusal = Refusal::OtherWidth;
        document.width = Width::Utf16Be;
        out.append(document);
        Drop(mScan - 1);
        mScan = 0;
        ResetDocument();
        mState = State::BetweenDocuments;
        return;
    }
    const bool tookNul = mLate;
    // On a UTF-16BE connection, the NUL a UTF-16LE message ends with may
    // begin a UTF-16BE '<' ("3E 00 3C 00 6D" is also "00 3C 00 6D"): it is
    // kept for the next look, where a UTF-16BE document beginning with it
    // is read one byte early. Such a document ends one byte before the
    // message it reads, whose last NUL follows it.
    const bool keepNul = mRefusal == Refusal::OtherWidth && mDocWidth == Width::Utf16Le &&
                         mWidth == Width::Utf16Be && mScan > 0 && Byte(mScan - 1) == 0x00;
    if (keepNul)
        mScan -= 1;
    const bool early = mEarly;
    Document document;
    document.size = mDocumentSize + mScan;
    document.refusal = mRefusal;
    document.width = mDocWidth;
    if (document.refusal == Refusal::None && document.size > mLimit)
        document.refusal = Refusal::TooLarge;
    if (document.refusal == Refusal::None)
        document.bytes = mPending.mid(mHead, mScan);
    out.append(document);
    Drop(mScan);
    // Its last unit took its NUL from what follows: that begins one byte
    // into a unit.
    if (tookNul)
        mTookNulEnd = mBase;
    if (keepNul || early)
        mEarlyAt = mBase;
    ResetDocument();
    mState = State::BetweenDocuments;
}

void XmlDocumentAssembler::ResetDocument()
{
    mDocumentSize = 0;
    mRefusal = Refusal::None;
    mDepth = 0;
    mOpenNames.clear();
    mOpenStarts.clear();
    mOpenLengths.clear();
    mRootName.clear();
    mRootLength = 0;
    mRootKnown = false;
    mCandidate = Candidate::None;
    mCandidateStart = 0;
    mMatched = 0;
    mRefusalSent = false;
    mRootTagBegin = -1;
    mCutIsRoot = false;
    mLate = false;
    mEarly = false;
    mDocHead.clear();
    // Between documents, UTF-16 units are counted from where the last one
    // ended.
    mAlignFrom = mBase;
}

void XmlDocumentAssembler::RefuseMalformed(int at, Output& out)
{
    // A root start tag whose name was read is the root's even though it
    // never ended.
    if (!mRootKnown && mState == State::StartTag && mDepth == 0 && !mInName && !mName.isEmpty()) {
        mRootName = mName;
        mRootLength = mNameLength;
        mRootKnown = true;
    }
    // A message of another width keeps that refusal, which says more, and
    // is handed out where it ends (the connection's tag that ends it may
    // begin a byte before this '<').
    if (!mRefusalSent && mRefusal != Refusal::OtherWidth) {
        mRefusal = Refusal::Malformed;
        Document document;
        document.refusal = mRefusal;
        document.size = mDocumentSize + at;
        document.width = mDocWidth;
        out.append(document);
        mRefusalSent = true;
    }
    BeginResync(at);
    // The '<' itself may begin the root's end tag or the next document.
    mScan = 0;
}

void XmlDocumentAssembler::BeginResync(int from)
{
    const int drop = KeepWatched(from);
    mDocumentSize += drop;
    Drop(drop);
    mCandidate = Candidate::None;
    mCandidateStart = 0;
    mMatched = 0;
    mState = State::Resync;
}

void XmlDocumentAssembler::EndRefused(int end, Output& out)
{
    if (!mRefusalSent) {
        Document document;
        document.refusal = mRefusal == Refusal::None ? Refusal::TooLarge : mRefusal;
        document.size = mDocumentSize + end;
        document.width = mDocWidth;
        out.append(document);
    }
    Drop(end);
    mScan = 0;
    ResetDocument();
    mState = State::BetweenDocuments;
}

XmlDocumentAssembler::RootTag XmlDocumentAssembler::MatchRootTag(std::uint16_t unit, int at, bool endTags)
{
    const auto startOver = [&] {
        mCandidate = unit == '<' ? Candidate::LessThan : Candidate::None;
        mCandidateStart = at;
        mMatched = 0;
    };
    switch (mCandidate) {
    case Candidate::None:
        startOver();
        return RootTag::None;
    case Candidate::LessThan:
        if (unit == '/' && endTags) {
            mCandidate = Candidate::EndName;
            mMatched = 0;
            return RootTag::None;
        }
        if (!mRootKnown) {
            // Any start tag: a name after the '<'.
            if (Wide(mDocWidth) ? IsWideNameStart(unit) : IsAsciiNameStart(unit) || unit >= 0xC0)
                return RootTag::Start;
            startOver();
            return RootTag::None;
        }
        mCandidate = Candidate::StartName;
        mMatched = 0;
        break;
    case Candidate::AfterEndName:
        if (unit == '>')
            return RootTag::End;
        if (!IsXmlSpace(unit))
            startOver();
        return RootTag::None;
    case Candidate::StartName:
    case Candidate::EndName:
        break;
    }
    // A unit of the name, or what follows the name.
    const bool end = mCandidate == Candidate::EndName;
    if (mMatched == mRootLength) {
        if (!end && (IsXmlSpace(unit) || unit == '>' || unit == '/'))
            return RootTag::Start;
        if (end && unit == '>')
            return RootTag::End;
        if (end && IsXmlSpace(unit)) {
            mCandidate = Candidate::AfterEndName;
            return RootTag::None;
        }
        startOver();
        return RootTag::None;
    }
    const bool same = mMatched < mRootName.size() ? unit == mRootName[mMatched]
                                                   : !IsXmlSpace(unit) && unit != '>' && unit != '/' && unit != '<';
    if (same)
        ++mMatched;
    else
        startOver();
    return RootTag::None;
}

bool XmlDocumentAssembler::GreaterThanEndsDocument() const
{
    if (mState == State::StartTag)
        return mQuote == 0 && mDepth == 0 && mPrevious == '/';
    if (mState != State::EndTag || mDepth == 0 || mDepth > mOpenStarts.size())
        return false;
    // The end tag closes the innermost open element of its name.
    for (int level = mDepth - 1; level >= 0; --level)
        if (NameMatches(level))
            return level == 0;
    return false;
}

bool XmlDocumentAssembler::NameMatches(int level) const
{
    if (mOpenLengths[level] != mNameLength)
        return false;
    const int start = mOpenStarts[level];
    const int end = level + 1 < mOpenStarts.size() ? mOpenStarts[level + 1] : mOpenNames.size();
    if (end - start != mName.size())
        return false;
    return std::equal(mName.cbegin(), mName.cend(), mOpenNames.cbegin() + start);
}

void XmlDocumentAssembler::OpenElement(Output& out)
{
    const bool empty = mPrevious == '/';
    if (mDepth + 1 > mMaxDepth && mRefusal == Refusal::None)
        mRefusal = Refusal::TooDeep;
    if (mDepth == 0) {
        mRootName = mName;
        mRootLength = mNameLength;
        mRootKnown = true;
        mRootTagBegin = mTagBegin;
    }
    if (empty) {
        if (mDepth == 0)
            EndDocument(out);
        return;
    }
    ++mDepth;
    // Beyond the depth bound only the depth is counted: the document is
    // refused, and its end is found all the same.
    if (mDepth <= mMaxDepth) {
        mOpenStarts.append(mOpenNames.size());
        mOpenNames += mName;
        mOpenLengths.append(mNameLength);
    }
}

void XmlDocumentAssembler::CloseElement(Output& out)
{
    if (mDepth == 0) {
        // Nothing is open: a malformed document of its own.
        EndDocument(out);
        return;
    }
    if (mDepth > mOpenStarts.size()) {
        --mDepth;
        return;
    }
    for (int level = mDepth - 1; level >= 0; --level) {
        if (!NameMatches(level))
            continue;
        // The element closes, and whatever was left open inside it.
        mOpenNames.resize(mOpenStarts[level]);
        mOpenStarts.resize(level);
        mOpenLengths.resize(level);
        mDepth = level;
        if (mDepth == 0)
            EndDocument(out);
        return;
    }
    // No open element has that name: passed over.
}

void XmlDocumentAssembler::Step(std::uint16_t unit, Output& out)
{
    const auto addNameUnit = [this](std::uint16_t value) {
        if (mName.size() < kNameUnitsKept)
            mName.append(value);
        if (mNameLength < INT32_MAX)
            ++mNameLength;
    };
    // Offset of this unit in mPending.
    const int at = mScan - UnitSize();
    switch (mState) {
    case State::BetweenDocuments:
        break;
    case State::Resync:
        // A refused message of another width is passed over up to the next
        // start tag of the expected root in either width (the watches): a
        // tag of its own width read first could be the connection's next
        // message, one byte off.
        if (mDocWatch.Active())
            break;
        switch (MatchRootTag(unit, at, mRootKnown)) {
        case RootTag::Start:
            // The next document begins at this tag's '<'.
            EndRefused(mCandidateStart, out);
            break;
        case RootTag::End:
            EndRefused(mScan, out);
            break;
        case RootTag::None:
            break;
        }
        break;
    case State::Content:
        if (unit == '<') {
            mState = State::LessThan;
            mTagBegin = mBase + at;
        }
        break;
    case State::LessThan: {
        // After '<' only a name, '/', '!' or '?' may come ('<<', '< ',
        // '<>', '<1' are no tag).
        const bool wide = Wide(mDocWidth);
        const bool nameStart = wide ? IsWideNameStart(unit) : IsAsciiNameStart(unit) || unit >= 0xC0;
        if (!nameStart && unit != '?' && unit != '!' && unit != '/') {
            RefuseMalformed(at, out);
            break;
        }
        mPrevious = mPrevious2 = 0;
        mQuote = 0;
        mName.clear();
        mNameLength = 0;
        mInName = false;
        if (unit == '?') {
            mState = State::ProcessingInstruction;
            mCandidate = Candidate::None;
        } else if (unit == '!') {
            mBangText.clear();
            mState = State::Bang;
        } else if (unit == '/') {
            mInName = true;
            mState = State::EndTag;
        } else {
            mPrevious = unit;
            mState = State::StartTag;
            mInName = true;
            addNameUnit(unit);
        }
        break;
    }
    case State::Bang:
        mBangText.append(unit < 0x80 ? static_cast<char>(unit) : '?');
        if (mBangText == "--") {
            mState = State::Comment;
            mCandidate = Candidate::None;
        } else if (mBangText == "-") {
        } else if (QByteArray(kCDataOpen).startsWith(mBangText)) {
            if (mBangText.size() == kCDataOpenLength)
                mState = State::CData;
        } else if (mRootKnown) {
            // Declarations belong before the root element.
            RefuseMalformed(at - static_cast<int>(mBangText.size() + 1) * UnitSize(), out);
        } else {
            // A declaration (DOCTYPE and the like): the units read so far
            // hold no quote or bracket that matters but the last one.
            mState = State::Declaration;
            mBracketDepth = 0;
            mQuote = 0;
            Step(unit, out);
        }
        break;
    case State::Comment:
        // The root's own start tag: the comment never ended, and the next
        // document begins there.
        if (mRootKnown && MatchRootTag(unit, at, false) == RootTag::Start) {
            const int start = mCandidateStart;
            RefuseMalformed(start, out);
            EndRefused(0, out);
            break;
        }
        if (unit == '>' && mPrevious == '-' && mPrevious2 == '-')
            mState = State::Content;
        mPrevious2 = mPrevious;
        mPrevious = unit;
        break;
    case State::ProcessingInstruction:
        if (mRootKnown && MatchRootTag(unit, at, false) == RootTag::Start) {
            RefuseMalformed(mCandidateStart, out);
            EndRefused(0, out);
            break;
        }
        if (unit == '>' && mPrevious == '?')
            mState = State::Content;
        mPrevious = unit;
        break;
    case State::CData:
        if (unit == '>' && mPrevious == ']' && mPrevious2 == ']')
            mState = State::Content;
        mPrevious2 = mPrevious;
        mPrevious = unit;
        break;
    case State::Declaration:
        if (mQuote) {
            if (unit == mQuote)
                mQuote = 0;
        } else if (unit == '"' || unit == '\'') {
            mQuote = unit;
        } else if (unit == '[') {
            ++mBracketDepth;
        } else if (unit == ']') {
            --mBracketDepth;
        } else if (unit == '>' && mBracketDepth <= 0) {
            mState = State::Content;
        }
        break;
    case State::StartTag:
        if (unit == '<') {
            // Not allowed in a tag, nor in an attribute value.
            RefuseMalformed(at, out);
            break;
        }
        if (mInName) {
            if (!IsXmlSpace(unit) && unit != '/' && unit != '>') {
                addNameUnit(unit);
                mPrevious = unit;
                break;
            }
            mInName = false;
        }
        if (mQuote) {
            if (unit == mQuote)
                mQuote = 0;
        } else if (unit == '"' || unit == '\'') {
            mQuote = unit;
        } else if (unit == '>') {
            // The document may end here (an empty root element).
            mState = State::Content;
            OpenElement(out);
            break;
        }
        mPrevious = unit;
        break;
    case State::EndTag:
        if (unit == '<') {
            RefuseMalformed(at, out);
        } else if (unit == '>') {
            mState = State::Content;
            CloseElement(out);
        } else if (mInName) {
            if (IsXmlSpace(unit))
                mInName = false;
            else
                addNameUnit(unit);
        }
        break;
    }
}

} // namespace QemCore
