#include "qemcore/XmlDocumentAssembler.h"

#include <algorithm>
#include <cstdint>

namespace QemCore {

namespace {

// Tag names are compared by their first units: enough to tell the elements
// of a real document apart, and a bound on what a long name costs.
const int kNameUnitsKept = 256;

} // namespace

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

// ---- Between documents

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
    if (XmlAssembly::RunIsNews(mRun.size, mRun.noisy, mRun.mark, beforeDocument, documentWidth))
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
        mWatch.Reset(XmlAssembly::RootTagBytes(mExpectedRoot, mWidth), XmlAssembly::UnitBytes(mWidth));
        if (width != mWidth)
            mDocWatch.Reset(XmlAssembly::RootTagBytes(mExpectedRoot, width), XmlAssembly::UnitBytes(width));
    }
}

bool XmlDocumentAssembler::FindDocument()
{
    int at = 0;
    while (at < Size()) {
        const Opening opening = XmlAssembly::DocumentAt(Held(), at, mWidth);
        if (opening.start == Start::NeedMore)
            break;
        if (opening.start != Start::No) {
            BeginFoundDocument(at, opening);
            return true;
        }
        // Skipped: white space and a byte-order mark (of any width, at any
        // alignment) quietly, anything else noted.
        const Skip skip = XmlAssembly::SkipAt(Held(), at, mWidth, mBase + at == mEarlyAt, mRun.mark != Width::Unknown);
        if (skip.needMore)
            break;
        SkipBytes(at, skip);
        at += skip.step;
    }
    // Only what the next look needs is held.
    Drop(at);
    return false;
}

void XmlDocumentAssembler::BeginFoundDocument(int at, const Opening& opening)
{
    const std::int64_t offset = mBase + at;
    const bool late = XmlAssembly::ReadsLate(opening.width, mWidth, offset, mLastNul, mAlignFrom, mTookNulEnd);
    const bool early = XmlAssembly::ReadsEarly(opening.width, mWidth, offset, mEarlyAt);
    ReportRun(true, opening.width);
    Drop(at);
    BeginDocument(opening.width);
    mLate = late;
    mEarly = early;
    if (opening.start == Start::OtherWidth) {
        // Followed in its own width to its end without holding its bytes,
        // and refused there: what follows it is then told from the first
        // byte after it.
        mRefusal = Refusal::OtherWidth;
        mDocHead = mPending.mid(mHead, kSkippedHead);
    }
}

void XmlDocumentAssembler::SkipBytes(int at, const Skip& skip)
{
    if (skip.step == 1 && Byte(at) == 0x00)
        mLastNul = mBase + at;
    CountSkipped(at, at + skip.step, skip.quiet);
    if (skip.mark != Width::Unknown)
        mRun.mark = skip.mark;
    // A UTF-16 mark begins whole units.
    if (XmlAssembly::Wide(skip.mark))
        mAlignFrom = mBase + at + skip.step;
}

// ---- Documents

XmlDocumentAssembler::Output XmlDocumentAssembler::Append(const QByteArray& bytes)
{
    Output out;
    mPending.append(bytes);
    for (;;) {
        if (mState == State::BetweenDocuments && !FindDocument())
            break;
        ScanDocument(out);
        if (mState != State::BetweenDocuments)
            break;
    }
    const int drop = KeepWatched(ScannedToDrop());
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

void XmlDocumentAssembler::ScanDocument(Output& out)
{
    const int unit = UnitSize();
    while (mState != State::BetweenDocuments && mScan + unit <= Size()) {
        if (mWatch.Active() && WatchUnit(mScan)) {
            CutAtRootStartTag(static_cast<int>(std::max<std::int64_t>(mCutAt - mBase, 0)), out);
            return;
        }
        std::uint16_t value = UnitAt(mScan);
        mScan += unit;
        mLateEnding = LateEndingAt(value);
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
}

bool XmlDocumentAssembler::LateEndingAt(std::uint16_t unit) const
{
    // A UTF-16BE message read one byte late as UTF-16LE: its '>' units take
    // their high byte from the next character, and its last one from
    // whatever follows it (the NUL of a UTF-16BE message: then it is read
    // as UTF-16LE, whole). A '>' with another byte after it that would end
    // the document ends it with the '>', and it is the UTF-16BE message
    // refused.
    return mLate && (unit & 0xFF) == '>' && (unit >> 8) != 0 && GreaterThanEndsDocument();
}

int XmlDocumentAssembler::ScannedToDrop() const
{
    // In Resync only a tag being matched is held.
    if (mState == State::Resync)
        return mCandidate == Candidate::None ? mScan : mCandidateStart;
    if (!HasPending() || mRefusal == Refusal::None)
        return 0;
    // Refused: keep following the document but hold none of its bytes (a
    // partial unit at the end stays for the next read, and so does a tag a
    // comment's matcher reads).
    const bool matching =
        (mState == State::Comment || mState == State::ProcessingInstruction) && mCandidate != Candidate::None;
    return matching ? mCandidateStart : mScan;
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
            // the tag the scanner reads as the document's root.
            if (FoundOwnRoot(*watch, watch == &mDocWatch || mDocWidth == mWidth))
                continue;
            mCutAt = watch->Found();
            mCutIsRoot = watch == &mWatch && FoundOtherOrderRoot(mCutAt);
            return true;
        }
    }
    return false;
}

bool XmlDocumentAssembler::FoundOwnRoot(const RootWatch& watch, bool documentWidth) const
{
    return documentWidth && mState == State::StartTag && !mRootKnown && mDepth == 0 &&
           (mRefusal == Refusal::None || mRefusal == Refusal::OtherWidth) && watch.Found() == mTagBegin;
}

bool XmlDocumentAssembler::FoundOtherOrderRoot(std::int64_t cutAt) const
{
    // Text in one UTF-16 byte order holds the other's tags one byte off
    // ("3E 00 3C 00 6D 00" holds "00 3C 00 6D"): the connection's tag found
    // one byte beside the root start tag of a message of the other byte
    // order is that message's root, read from here in the connection's
    // width. It is no message of its own, and its refusal is not handed
    // out; what came before its root was skipped.
    if (mRefusal != Refusal::OtherWidth || mRefusalSent || !XmlAssembly::Wide(mDocWidth) || !XmlAssembly::Wide(mWidth))
        return false;
    const std::int64_t rootTag = mState == State::StartTag && !mRootKnown && mDepth == 0 ? mTagBegin
                                 : mRootKnown && mDepth == 1 && mTagBegin == mRootTagBegin ? mRootTagBegin
                                                                                            : -1;
    return rootTag >= 0 && (cutAt == rootTag + 1 || cutAt == rootTag - 1);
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
            if (XmlAssembly::MayBeginName(unit, mDocWidth))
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
        if (!XmlAssembly::IsXmlSpace(unit))
            startOver();
        return RootTag::None;
    case Candidate::StartName:
    case Candidate::EndName:
        break;
    }
    // A unit of the name, or what follows the name.
    const bool end = mCandidate == Candidate::EndName;
    if (mMatched == mRootLength) {
        if (!end && (XmlAssembly::IsXmlSpace(unit) || unit == '>' || unit == '/'))
            return RootTag::Start;
        if (end && unit == '>')
            return RootTag::End;
        if (end && XmlAssembly::IsXmlSpace(unit)) {
            mCandidate = Candidate::AfterEndName;
            return RootTag::None;
        }
        startOver();
        return RootTag::None;
    }
    const bool nameGoesOn = !XmlAssembly::IsXmlSpace(unit) && unit != '>' && unit != '/' && unit != '<';
    const bool same = mMatched < mRootName.size() ? unit == mRootName[mMatched] : nameGoesOn;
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

// ---- The markup scanner, a state at a time

void XmlDocumentAssembler::Step(std::uint16_t unit, Output& out)
{
    // Offset of this unit in mPending.
    const int at = mScan - UnitSize();
    switch (mState) {
    case State::BetweenDocuments:
        break;
    case State::Resync:
        StepResync(unit, at, out);
        break;
    case State::Content:
        if (unit == '<') {
            mState = State::LessThan;
            mTagBegin = mBase + at;
        }
        break;
    case State::LessThan:
        StepLessThan(unit, at, out);
        break;
    case State::Bang:
        StepBang(unit, at, out);
        break;
    case State::Comment:
        StepComment(unit, at, out);
        break;
    case State::ProcessingInstruction:
        StepProcessingInstruction(unit, at, out);
        break;
    case State::CData:
        StepCData(unit);
        break;
    case State::Declaration:
        StepDeclaration(unit);
        break;
    case State::StartTag:
        StepStartTag(unit, at, out);
        break;
    case State::EndTag:
        StepEndTag(unit, at, out);
        break;
    }
}

void XmlDocumentAssembler::StepResync(std::uint16_t unit, int at, Output& out)
{
    // A refused message of another width is passed over up to the next
    // start tag of the expected root in either width (the watches): a tag
    // of its own width read first could be the connection's next message,
    // one byte off.
    if (mDocWatch.Active())
        return;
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
}

void XmlDocumentAssembler::StepLessThan(std::uint16_t unit, int at, Output& out)
{
    // After '<' only a name, '/', '!' or '?' may come ('<<', '< ', '<>',
    // '<1' are no tag).
    if (!XmlAssembly::MayBeginName(unit, mDocWidth) && unit != '?' && unit != '!' && unit != '/') {
        RefuseMalformed(at, out);
        return;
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
        AddNameUnit(unit);
    }
}

void XmlDocumentAssembler::StepBang(std::uint16_t unit, int at, Output& out)
{
    mBangText.append(unit < 0x80 ? static_cast<char>(unit) : '?');
    switch (XmlAssembly::BangKind(mBangText)) {
    case Bang::Undecided:
        break;
    case Bang::Comment:
        mState = State::Comment;
        mCandidate = Candidate::None;
        break;
    case Bang::CData:
        mState = State::CData;
        break;
    case Bang::Declaration:
        if (mRootKnown) {
            // Declarations belong before the root element.
            RefuseMalformed(at - static_cast<int>(mBangText.size() + 1) * UnitSize(), out);
            break;
        }
        // A declaration (DOCTYPE and the like): the units read so far hold
        // no quote or bracket that matters but the last one.
        mState = State::Declaration;
        mBracketDepth = 0;
        mQuote = 0;
        StepDeclaration(unit);
        break;
    }
}

bool XmlDocumentAssembler::RootStartEndsMarkup(std::uint16_t unit, int at, Output& out)
{
    if (!mRootKnown || MatchRootTag(unit, at, false) != RootTag::Start)
        return false;
    RefuseMalformed(mCandidateStart, out);
    EndRefused(0, out);
    return true;
}

void XmlDocumentAssembler::StepComment(std::uint16_t unit, int at, Output& out)
{
    // The root's own start tag: the comment never ended, and the next
    // document begins there.
    if (RootStartEndsMarkup(unit, at, out))
        return;
    if (unit == '>' && mPrevious == '-' && mPrevious2 == '-')
        mState = State::Content;
    mPrevious2 = mPrevious;
    mPrevious = unit;
}

void XmlDocumentAssembler::StepProcessingInstruction(std::uint16_t unit, int at, Output& out)
{
    if (RootStartEndsMarkup(unit, at, out))
        return;
    if (unit == '>' && mPrevious == '?')
        mState = State::Content;
    mPrevious = unit;
}

void XmlDocumentAssembler::StepCData(std::uint16_t unit)
{
    if (unit == '>' && mPrevious == ']' && mPrevious2 == ']')
        mState = State::Content;
    mPrevious2 = mPrevious;
    mPrevious = unit;
}

void XmlDocumentAssembler::StepDeclaration(std::uint16_t unit)
{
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
}

void XmlDocumentAssembler::StepStartTag(std::uint16_t unit, int at, Output& out)
{
    if (unit == '<') {
        // Not allowed in a tag, nor in an attribute value.
        RefuseMalformed(at, out);
        return;
    }
    if (mInName) {
        if (!XmlAssembly::IsXmlSpace(unit) && unit != '/' && unit != '>') {
            AddNameUnit(unit);
            mPrevious = unit;
            return;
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
        return;
    }
    mPrevious = unit;
}

void XmlDocumentAssembler::StepEndTag(std::uint16_t unit, int at, Output& out)
{
    if (unit == '<') {
        RefuseMalformed(at, out);
    } else if (unit == '>') {
        mState = State::Content;
        CloseElement(out);
    } else if (mInName) {
        if (XmlAssembly::IsXmlSpace(unit))
            mInName = false;
        else
            AddNameUnit(unit);
    }
}

void XmlDocumentAssembler::AddNameUnit(std::uint16_t unit)
{
    if (mName.size() < kNameUnitsKept)
        mName.append(unit);
    if (mNameLength < INT32_MAX)
        ++mNameLength;
}

} // namespace QemCore
