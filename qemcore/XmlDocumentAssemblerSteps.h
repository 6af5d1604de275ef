// QemCore::XmlAssembly: the steps of the document assembler's search
// (XmlDocumentAssembler.h), each one rule in a home of its own:
//   - the root detection of each connection width: where a document begins
//     between documents, in the connection's width or in another one;
//   - the junk skipping before a document: what one look passes over, and
//     whether that is news (white space and byte-order marks are not);
//   - the two UTF-16 byte orders read one byte off: when a document on a
//     UTF-16LE connection is read one byte late, and one on a UTF-16BE
//     connection one byte early;
//   - the watch for the expected root's next start tag, byte by byte at any
//     alignment, in a given width;
//   - the markup rules the scanner asks: what may begin a name, and what
//     "<!" begins.
// They are pure functions of the bytes held and a few facts the assembler
// keeps, so each can be tested on its own. For the assembler and its tests;
// no other code uses them.
#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>

namespace QemCore::XmlAssembly {

// The character width of a connection or a document (XmlDocumentAssembler::Width).
enum class Width { Unknown, Byte, Utf16Le, Utf16Be };

// Bytes a unit of the width takes: 2 for UTF-16, else 1.
int UnitBytes(Width width);
bool Wide(Width width);

// The bytes held between documents, by their offset from the first.
class Bytes {
public:
    Bytes(const char* data, int size) : mData(data), mSize(size) {}
    explicit Bytes(const QByteArray& bytes) : mData(bytes.constData()), mSize(bytes.size()) {}
    int Size() const { return mSize; }
    unsigned char operator[](int at) const { return static_cast<unsigned char>(mData[at]); }

private:
    const char* mData;
    int mSize;
};

// ---- Root detection per width

// What the bytes at an offset between documents are: not yet known (more
// bytes are needed), no document, the first '<' of a document read in the
// connection's width, or of a message of another width (refused, and
// followed to its end in its own width).
enum class Start { NeedMore, No, Document, OtherWidth };
struct Opening {
    Start start = Start::No;
    Width width = Width::Unknown; // the document's, for Document and OtherWidth
};

// Before the first document: its first '<' tells the connection's width
// (00 3C 00 UTF-16BE, 3C 00 UTF-16LE, 3C and anything else one byte a
// character); a NUL before a one-byte '<' is a stray byte.
Opening FirstDocumentAt(Bytes bytes, int at);
// On a one-byte connection: a UTF-16BE '<' begins with its NUL byte and a
// tag character follows it; 3C 00 is a UTF-16LE '<'.
Opening OnByteConnectionAt(Bytes bytes, int at);
// On a UTF-16BE connection: 00 3C is a '<' unless a one-byte tag follows it
// (a stray NUL before a UTF-8 message); 3C and a tag byte is UTF-8, 3C 00
// and an ASCII tag unit UTF-16LE.
Opening OnUtf16BeConnectionAt(Bytes bytes, int at);
// On a UTF-16LE connection: 3C 00 is a '<' (a UTF-16BE message comes out
// one byte late, see ReadsLate), 3C and a tag byte UTF-8.
Opening OnUtf16LeConnectionAt(Bytes bytes, int at);
// The rule of the connection's width.
Opening DocumentAt(Bytes bytes, int at, Width connection);

// ---- Junk skipping

// What one look passes over between documents, at an offset where no
// document begins: a byte-order mark of any width at any alignment, a unit
// of white space in the connection's width, or one byte (so that a stray
// byte before a UTF-16 message does not shift the rest). Quiet is what is
// no news: white space, a first mark of the run (a second one is news), and
// the NUL a message of the other byte order ended with, kept for the next
// look (keptNul).
struct Skip {
    bool needMore = false; // the bytes held cannot tell yet
    int step = 1;
    bool quiet = false;
    Width mark = Width::Unknown; // the byte-order mark passed over, if any
};
Skip SkipAt(Bytes bytes, int at, Width connection, bool keptNul, bool markInRun);

// Whether a skipped run is reported: one that held more than white space
// (noisy), or a mark that is not the one right before a document of its
// width (mark: the mark that ended the run, Unknown when none did).
bool RunIsNews(std::int64_t size, bool noisy, Width mark, bool beforeDocument, Width documentWidth);

// ---- The two UTF-16 byte orders, one byte off

// On a UTF-16LE connection, a UTF-16LE document read one byte late: its
// '<' (at stream offset) comes one byte after where whole units begin
// (alignFrom), right behind a NUL byte skipped (lastNul), or right where a
// document read so ended, having taken the NUL after its last '>'
// (tookNulEnd). It is a UTF-16BE message whose last '>' decides how it ends.
bool ReadsLate(Width width, Width connection, std::int64_t offset, std::int64_t lastNul, std::int64_t alignFrom,
               std::int64_t tookNulEnd);
// On a UTF-16BE connection, a UTF-16BE document read one byte early: it
// begins at the NUL byte a UTF-16LE message ended with, or that a document
// read so left behind (earlyAt).
bool ReadsEarly(Width width, Width connection, std::int64_t offset, std::int64_t earlyAt);

// ---- The watch for the next root

// The start tag's opening ("<" and the name) of an ASCII root in the width.
QByteArray RootTagBytes(const QByteArray& root, Width width);

// Finds a root's start tag in one width, byte by byte (at any alignment):
// the tag's bytes ("<mos" in that width), then one unit of white space, '>'
// or '/'.
class RootWatch {
public:
    // tag: RootTagBytes of the root in the width; unit: the width's
    // UnitBytes.
    void Reset(const QByteArray& tag, int unit);
    bool Active() const { return !mTag.isEmpty(); }
    // Feeds the byte at stream offset at; true when a start tag of the
    // root is complete with it (Found() is where it began).
    bool Feed(unsigned char byte, std::int64_t at);
    std::int64_t Found() const { return mFound; }
    // Where a match under way began; -1 when none is (next: the offset of
    // the byte after the last one fed).
    std::int64_t PartialStart(std::int64_t next) const;

private:
    QByteArray mTag;
    QVector<int> mFailure; // the matcher's failure function over mTag
    int mUnit = 1;
    int mMatched = 0;
    // After a whole tag: the bytes of the unit that must follow it.
    QByteArray mFollow;
    std::int64_t mTagStart = -1;
    std::int64_t mFound = -1;
};

// ---- Markup

bool IsXmlSpace(std::uint16_t unit);
// Whether the unit may begin a tag name in a document of the width: an
// XML 1.0 NameStartChar (a high surrogate for the planes above) in UTF-16;
// an ASCII one or the lead byte of a multi-byte character in one byte.
bool MayBeginName(std::uint16_t unit, Width width);
// Whether the byte, after a one-byte '<', may begin a tag: the '<' of a
// UTF-8 message (ASCII names only) when the connection is UTF-16.
bool StartsTagByte(unsigned char byte);

// What the units read after "<!" (ASCII, anything else as '?') begin: not
// yet told, a comment ("--"), a CDATA section ("[CDATA["), or a declaration
// (anything else).
enum class Bang { Undecided, Comment, CData, Declaration };
Bang BangKind(const QByteArray& text);

} // namespace QemCore::XmlAssembly
