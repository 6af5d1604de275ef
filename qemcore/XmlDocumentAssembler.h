// QemCore::XmlDocumentAssembler: cuts the byte stream of one connection into
// whole XML documents.
//
// Protocols that send bare XML documents over TCP (MOS, the command server)
// have no length prefix and no terminator: a message ends where its root
// element ends. The assembler scans each byte once, as it arrives, with a
// small markup scanner (tags, attribute quotes, comments, processing
// instructions, CDATA sections and the document type declaration) that keeps
// the names of the open elements; when the root element closes, the bytes up
// to there are one document and what follows starts the next. A read may so
// hold part of a message, one message, or several. The steps of the search
// between documents (root detection per width, junk skipping, the byte
// orders read one byte off, the watch for the next root) and the markup
// rules the scanner asks are pure functions, each tested on its own, in
// XmlDocumentAssemblerSteps.h.
//
// An end tag closes the innermost open element of its name, and with it the
// elements left open inside that one: a document that ends in its root's end
// tag is cut there even when an element inside was never closed, so one
// malformed message cannot swallow the messages behind it. An end tag that
// names no open element is passed over (at the top level, where nothing is
// open, it ends a malformed document of its own).
//
// Character width. The connection's width (UTF-8 or another ASCII-compatible
// encoding, UTF-16BE, UTF-16LE) is taken from its first document, as XML 1.0
// Appendix F tells it from the first '<': 00 3C is UTF-16BE, 3C 00 UTF-16LE,
// a '<' followed by anything else one byte a character. It is kept for the
// connection. Before each document, everything up to its first '<' is
// skipped, searched byte by byte so that a stray byte before a UTF-16
// message does not shift the rest: white space, NUL units (a string's
// terminator), byte-order marks of any width and any other bytes. A run of
// skipped bytes that holds more than white space and a byte-order mark of
// the document's width right before it is reported once (TakeSkippedRuns).
// A message that begins in another width (a UTF-16 '<' on a UTF-8
// connection, a UTF-8 or UTF-16LE tag on a UTF-16BE connection, a UTF-8 tag
// on a UTF-16LE connection) is followed in its own width to its end, like a
// document but without holding its bytes, and refused there, naming its
// width; so the message after it, in any width, is told from its own first
// bytes, and every message is read or refused once whatever the order of
// the widths. With an expected root, a start tag of that root in the
// connection's width, at any alignment, ends a refused message that never
// ended (a peer's message in the connection's width always comes out), and
// so does one in the message's own width after its own (which begins
// another message of that width, refused in turn); a message of another
// width passed its bounds or malformed is passed over up to one of these.
//
// The two UTF-16 byte orders. Text in one holds the other's characters one
// byte off ("3E 00 3C 00 6D 00" is also "00 3C 00 6D"), and a NUL byte
// before a message cannot be told from the first byte of one in the other
// order; a message in the connection's width behind anything must come out
// all the same. So on a UTF-16BE connection a UTF-16LE message whose '<'
// comes right behind a NUL byte (a stray one, the last byte of a UTF-16LE
// message before it, which is kept for that look, or the one a message read
// so leaves behind) is read one byte early as UTF-16BE, whole, and one whose
// root comes after a declaration has its root read so (the declaration is
// skipped). On a UTF-16LE connection a UTF-16BE message is read one byte
// late as UTF-16LE; its last '>' takes the byte after it as its high byte:
// when that is the NUL of another UTF-16BE message the message is read
// whole, otherwise it ends with the '>' and is refused as UTF-16BE. A
// byte-order mark settles the matter where it comes: a UTF-16LE message
// behind its mark is refused on a UTF-16BE connection.
//
// Cost. Each byte is scanned once; the documents that end within one call
// of Append are handed out without moving the bytes behind them, and what
// is held moves to the front once per call, so a call costs time in
// proportion to its bytes however many documents they hold.
//
// What one document may hold is bounded in bytes and in element nesting:
// beyond the depth bound its bytes are dropped while the scanner still
// follows it to its end (counting the depth only), and the document is handed
// out as refused, with its size, instead of its bytes. Beyond the size bound
// the scanner stops following it: it looks only for the end tag of the
// document's root element or for the next start tag of that name (which
// begins the next document), so that a document left open for good cannot
// hold the ones behind it. Memory stays within the size bound plus the names
// of the open elements up to the depth bound.
//
// XML allows '<' neither inside a tag (an attribute value included) nor
// right after another '<', and after '<' only a name, '/', '!' or '?': any
// other such '<' ends the malformed document at once, handed out as refused,
// and the scanner looks for the document's root end tag or next root start
// tag as above (the next start tag of any name when the root was not read
// yet); so does a declaration ("<!" other than a comment or CDATA section)
// after the root's start tag. A comment or processing instruction that holds
// a start tag of the document's root element is taken for one that never
// ended: the document is refused and that start tag begins the next one.
//
// The expected root. A user whose messages all have one root element (mos,
// command) names it. Then a start tag of that name, found byte by byte in
// the connection's width, ends at once whatever document is open when it
// comes: one of another root, one refused and not yet ended, one whose root
// never closed, or a comment, processing instruction, CDATA section or
// document type declaration that never ended. That document is handed out as
// refused and the start tag begins the next document; a start tag of the
// expected root in a document's prolog begins that document's root as
// usual. So no bytes a peer sends keep a well-formed message behind them
// from coming out once its own bytes have arrived.
//
// No well-formed document is cut otherwise than it was but one whose comment
// or processing instruction holds its own root's start tag, and, with an
// expected root, one that holds a start tag of that root anywhere after its
// prolog (nested, or in a CDATA section, comment or entity value).
#pragma once

#include "qemcore/XmlDocumentAssemblerSteps.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>

namespace QemCore {

class XmlDocumentAssembler {
public:
    enum class Refusal {
        None,
        TooLarge,  // more bytes than the size bound
        TooDeep,   // elements nested deeper than the depth bound
        Malformed, // a '<' where XML allows none, or a comment that never ended
        Unclosed,  // ended by the start tag of the expected root before it ended
        OtherWidth // in another character width than the connection's
    };
    using Width = XmlAssembly::Width;

    // One document, in arrival order: its bytes (from its first '<', with its
    // declaration, and without the bytes skipped before it), or, when
    // refused, none and the reason.
    struct Document {
        QByteArray bytes;
        Refusal refusal = Refusal::None;
        std::int64_t size = 0; // bytes the document took on the stream
        // The width it was read in; for OtherWidth the width it began in.
        Width width = Width::Unknown;
    };
    using Output = QList<Document>;

    // Bytes skipped before a document that were more than white space and
    // its byte-order mark: how many, and the first of them.
    struct SkippedRun {
        std::int64_t size = 0;
        QByteArray head; // at most kSkippedHead bytes
    };
    static constexpr int kSkippedHead = 16;

    // maxSize: the largest document held, in bytes; maxDepth: the deepest
    // element nesting taken, the root being at depth 1. expectedRoot: the
    // root element name of the connection's messages (ASCII), or empty.
    XmlDocumentAssembler(int maxSize, int maxDepth, const QString& expectedRoot = QString());

    int MaxSize() const { return mLimit; }
    int MaxDepth() const { return mMaxDepth; }
    // The connection's width; Unknown until its first document began.
    Width ConnectionWidth() const { return mWidth; }
    // "UTF-8" (for every one-byte width), "UTF-16BE", "UTF-16LE", "unknown".
    static const char* WidthName(Width width);

    // Scans the new bytes; the documents they complete are handed out.
    Output Append(const QByteArray& bytes);
    // The runs of skipped bytes reported since the last call, in order. A
    // run that goes on past the size bound is reported there and counted
    // anew.
    QList<SkippedRun> TakeSkippedRuns();
    // A document has begun and not yet ended (or been refused).
    bool HasPending() const;
    int PendingSize() const { return Size(); }
    // Forgets everything pending, the connection's width too.
    void Clear();

private:
    enum class State {
        BetweenDocuments, // skipped up to the next document's first '<'
        Content,          // character data
        LessThan,         // after '<'
        Bang,             // after "<!": comment, CDATA or declaration
        StartTag,
        EndTag,
        Comment,
        ProcessingInstruction,
        CData,
        Declaration,
        Resync // after a refusal: looking for the root's end or next start tag
    };
    // What the root-tag matcher is reading.
    enum class Candidate { None, LessThan, StartName, EndName, AfterEndName };
    // What the matcher found with the last unit.
    enum class RootTag { None, Start, End };
    using RootWatch = XmlAssembly::RootWatch;
    using Opening = XmlAssembly::Opening;
    using Start = XmlAssembly::Start;
    using Skip = XmlAssembly::Skip;
    using Bang = XmlAssembly::Bang;

    // The bytes held, and one of them by its offset from the first.
    int Size() const { return mPending.size() - mHead; }
    unsigned char Byte(int offset) const { return static_cast<unsigned char>(mPending[mHead + offset]); }
    XmlAssembly::Bytes Held() const { return XmlAssembly::Bytes(mPending.constData() + mHead, Size()); }
    // Bytes a unit of the open document's width needs; its value.
    int UnitSize() const { return XmlAssembly::UnitBytes(mDocWidth); }
    std::uint16_t UnitAt(int offset) const;

    // Between documents: skips up to the next document's first '<', which
    // is then at offset 0 (a message of another width begins there as
    // refused, and is followed); false when more bytes are needed.
    bool FindDocument();
    // The document found at offset at begins there.
    void BeginFoundDocument(int at, const Opening& opening);
    void BeginDocument(Width width);
    // Passes over what one look skipped at offset at.
    void SkipBytes(int at, const Skip& skip);
    // Counts the skipped bytes [from, to) in the current run.
    void CountSkipped(int from, int to, bool quiet);
    void ReportRun(bool beforeDocument, Width documentWidth);

    // Scans the open document's units held; stops between documents, or
    // when more bytes are needed.
    void ScanDocument(Output& out);
    // How many of the bytes scanned need not be held after the call.
    int ScannedToDrop() const;
    // One unit of the markup scanner, by the state it is in.
    void Step(std::uint16_t unit, Output& out);
    void StepResync(std::uint16_t unit, int at, Output& out);
    void StepLessThan(std::uint16_t unit, int at, Output& out);
    void StepBang(std::uint16_t unit, int at, Output& out);
    void StepComment(std::uint16_t unit, int at, Output& out);
    void StepProcessingInstruction(std::uint16_t unit, int at, Output& out);
    // In a comment or processing instruction: a start tag of the root that
    // the unit completes means it never ended (refused, and the next
    // document begins at the tag); true when it did.
    bool RootStartEndsMarkup(std::uint16_t unit, int at, Output& out);
    void StepCData(std::uint16_t unit);
    void StepDeclaration(std::uint16_t unit);
    void StepStartTag(std::uint16_t unit, int at, Output& out);
    void StepEndTag(std::uint16_t unit, int at, Output& out);
    // A unit of the tag name being read.
    void AddNameUnit(std::uint16_t unit);
    void OpenElement(Output& out);
    void CloseElement(Output& out);
    void EndDocument(Output& out);
    // A UTF-16BE message read one byte late whose '>' now, with another
    // byte than a NUL after it, would end the document (see EndDocument).
    bool LateEndingAt(std::uint16_t unit) const;
    // Whether a '>' now would end the document (an empty root element, or
    // the end tag of the root).
    bool GreaterThanEndsDocument() const;
    // Whether the name of the open element at level (0: the root) is the
    // one just read.
    bool NameMatches(int level) const;
    // Feeds the unit at offset at to the matcher of the root's tags (end
    // tags only when asked).
    RootTag MatchRootTag(std::uint16_t unit, int at, bool endTags);

    // Feeds the bytes of the unit at offset at to the expected root's
    // watches; true when the document open must end at the start tag found
    // (at mCutAt).
    bool WatchUnit(int at);
    // The watch's tag found is the start tag the scanner reads as the open
    // document's root, in its prolog (in the document's width).
    bool FoundOwnRoot(const RootWatch& watch, bool documentWidth) const;
    // The connection's tag found at offset cutAt is the root of the message
    // of the other UTF-16 byte order it cuts, one byte off.
    bool FoundOtherOrderRoot(std::int64_t cutAt) const;
    // Ends the open document at the expected root's start tag that begins at
    // offset at (handed out as refused unless it was already).
    void CutAtRootStartTag(int at, Output& out);
    // Ends the document as malformed at offset at (handed out now) and looks
    // for the next document from there.
    void RefuseMalformed(int at, Output& out);
    // Drops the bytes before offset from and goes on in Resync.
    void BeginResync(int from);
    // The refused document ends at offset end: handed out unless it was
    // already, and what follows is between documents.
    void EndRefused(int end, Output& out);
    void ResetDocument();
    // Drops the first count bytes held, moving the offsets into them.
    void Drop(int count);
    // At most drop, so that a start tag the watch is reading stays held, in
    // whole units.
    int KeepWatched(int drop) const;

    int mLimit;
    int mMaxDepth;
    QByteArray mExpectedRoot; // ASCII
    // The document so far (kept only within the bounds): the bytes of
    // mPending from mHead on; the ones before it were dropped during the
    // call of Append under way.
    QByteArray mPending;
    int mHead = 0;
    std::int64_t mBase = 0;   // stream offset of mPending[0]
    int mScan = 0;            // next offset of mPending to scan
    std::int64_t mDocumentSize = 0;
    Refusal mRefusal = Refusal::None;
    State mState = State::BetweenDocuments;
    Width mWidth = Width::Unknown; // the connection's
    // The width the open (or last) document is read in: the connection's,
    // or another one for a message refused as such.
    Width mDocWidth = Width::Unknown;
    // The first bytes of a message of another width (for the report when
    // it turns out to be skipped).
    QByteArray mDocHead;
    // Where whole UTF-16 units begin between documents (a stream offset):
    // the end of the last document, or a UTF-16 byte-order mark.
    std::int64_t mAlignFrom = 0;
    int mDepth = 0;                // open elements
    std::uint16_t mQuote = 0;      // open attribute quote in a tag, else 0
    std::uint16_t mPrevious = 0;   // last unit inside the current construct
    std::uint16_t mPrevious2 = 0;  // the unit before it
    QByteArray mBangText;          // units after "<!" read to tell the kind (ASCII)
    int mBracketDepth = 0;         // '[' nesting of a declaration
    // The tag name being read (its first units) and whether it still goes on.
    QVector<std::uint16_t> mName;
    int mNameLength = 0;
    bool mInName = false;
    // Names of the open elements up to the depth bound, one after the other
    // (their first units), with where each starts and its full length.
    QVector<std::uint16_t> mOpenNames;
    QVector<int> mOpenStarts;
    QVector<int> mOpenLengths;
    // The root element's name (its first units and full length) once read.
    QVector<std::uint16_t> mRootName;
    int mRootLength = 0;
    bool mRootKnown = false;
    // The root-tag matcher: where its '<' is in mPending and how much of the
    // name matched.
    Candidate mCandidate = Candidate::None;
    int mCandidateStart = 0;
    int mMatched = 0;
    bool mRefusalSent = false; // the refused document was handed out already
    // The expected root's start tag in the connection's width; while a
    // message of another width is followed, also in that width (each one
    // after the message's own begins the next message, refused in turn);
    // the stream offset up to which they were fed, and where the tag that
    // ends the open document began.
    RootWatch mWatch;
    RootWatch mDocWatch;
    std::int64_t mWatchFed = 0;
    std::int64_t mCutAt = -1;
    // The tag found is the root of the message of another width it cuts,
    // one byte off.
    bool mCutIsRoot = false;
    // Stream offset of the '<' of the root's start tag, -1 before it.
    std::int64_t mRootTagBegin = -1;
    // On a UTF-16LE connection: the open document may be a UTF-16BE
    // message read one byte late (its '<' came right behind a NUL byte
    // where no unit begins, or behind the NUL the last such document took
    // from it), and its '>' under way ends it so; the stream offset of the
    // last NUL byte skipped, and where such a document that took the NUL
    // after it ended.
    bool mLate = false;
    bool mLateEnding = false;
    std::int64_t mLastNul = -1;
    std::int64_t mTookNulEnd = -1;
    // On a UTF-16BE connection: where a UTF-16BE document beginning there
    // reads a UTF-16LE message one byte early (the NUL a message of that
    // width ended with, kept, or the one such a document left behind), and
    // whether the open document does.
    std::int64_t mEarlyAt = -1;
    bool mEarly = false;
    std::int64_t mTagBegin = -1; // stream offset of the '<' of the tag being read
    // The run of bytes skipped before the next document.
    struct Run {
        std::int64_t size = 0;
        QByteArray head;
        bool noisy = false;             // more than white space and a mark
        Width mark = Width::Unknown;    // the byte-order mark that ended it
    } mRun;
    QList<SkippedRun> mSkippedRuns;
};

} // namespace QemCore
