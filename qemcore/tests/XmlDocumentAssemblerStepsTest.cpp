// The steps of the document assembler's search, each on its own: where a
// document begins on a connection of each width, what is skipped before
// it, the UTF-16 byte orders read one byte off, the watch for the expected
// root's start tag, and the markup rules the scanner asks.
#include "qemcore/XmlDocumentAssemblerSteps.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace QemCore::XmlAssembly;

// Bytes given as a string literal, NUL bytes included.
template <int N>
QByteArray B(const char (&bytes)[N])
{
    // N counts the NUL that ends every literal, so N - 1 drops that one and keeps those written
    // inside. B("<\0") gives the two bytes 3C 00; a QByteArray made from the bare pointer would
    // stop at the first NUL and hold just 3C.
    return QByteArray(bytes, N - 1);
}

// The text goes into traces and failure messages, so an expectation that fails shows a readable
// width instead of an enumerator's bytes or number.
const char* Name(Width width)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when Width gains one.
    switch (width) {
    case Width::Unknown:
        return "unknown";
    case Width::Byte:
        return "UTF-8";
    case Width::Utf16Be:
        return "UTF-16BE";
    case Width::Utf16Le:
        return "UTF-16LE";
    }
    // Reached when the value is none of the four enumerators; without it control could run off the
    // end of a function that returns a value.
    return "?";
}

// Every connection width's rule for the bytes at an offset between
// documents: a document in the connection's width, a message of another
// width, no document, or not yet known; each rule told by as few bytes as
// tell it.
TEST(XmlDocumentAssemblerSteps, RootDetectionOfEachConnectionWidth)
{
    const struct {
        const char* name;
        // The same bytes mean different things by connection: 3C 00 begins a UTF-16LE document
        // while the width is Unknown or Utf16Le, but is a message of another width on Byte.
        Width connection;
        QByteArray bytes;
        // The bytes before this offset take no part in the answer: "x<m" is no document at 0,
        // where the 'x' stands, and a one-byte document at 1.
        int at;
        // NeedMore is an answer of its own, apart from No: a lone '<' may still become a tag, so
        // it must not be passed over before the next byte has come.
        Start start;
        Width width; // for Document and OtherWidth
    } cases[] = {
        // Before the first document its '<' tells the width.
        {"first: one-byte '<'", Width::Unknown, B("<m"), 0, Start::Document, Width::Byte},
        {"first: a '<' and a byte of any value", Width::Unknown, B("< "), 0, Start::Document, Width::Byte},
        {"first: 3C 00", Width::Unknown, B("<\0"), 0, Start::Document, Width::Utf16Le},
        {"first: 00 3C 00", Width::Unknown, B("\0<\0"), 0, Start::Document, Width::Utf16Be},
        {"first: a NUL before a one-byte '<'", Width::Unknown, B("\0<m"), 0, Start::No, Width::Unknown},
        {"first: a NUL and a byte", Width::Unknown, B("\0<"), 0, Start::NeedMore, Width::Unknown},
        {"first: a lone '<'", Width::Unknown, B("<"), 0, Start::NeedMore, Width::Unknown},
        {"first: other bytes", Width::Unknown, B("x<m"), 0, Start::No, Width::Unknown},
        {"first: at an offset", Width::Unknown, B("x<m"), 1, Start::Document, Width::Byte},
        // UTF-8.
        {"UTF-8: '<' and a name", Width::Byte, B("<m"), 0, Start::Document, Width::Byte},
        {"UTF-8: 3C 00", Width::Byte, B("<\0"), 0, Start::OtherWidth, Width::Utf16Le},
        {"UTF-8: 00 3C 00 and a tag byte", Width::Byte, B("\0<\0m"), 0, Start::OtherWidth, Width::Utf16Be},
        {"UTF-8: 00 3C 00 and '?'", Width::Byte, B("\0<\0?"), 0, Start::OtherWidth, Width::Utf16Be},
        {"UTF-8: 00 3C 00 and no tag byte", Width::Byte, B("\0<\0 "), 0, Start::No, Width::Unknown},
        {"UTF-8: 00 3C and a byte", Width::Byte, B("\0<m"), 0, Start::No, Width::Unknown},
        {"UTF-8: a NUL and no '<'", Width::Byte, B("\0x"), 0, Start::No, Width::Unknown},
        {"UTF-8: 00 3C 00, more needed", Width::Byte, B("\0<\0"), 0, Start::NeedMore, Width::Unknown},
        {"UTF-8: a lone NUL", Width::Byte, B("\0"), 0, Start::NeedMore, Width::Unknown},
        {"UTF-8: a lone '<'", Width::Byte, B("<"), 0, Start::NeedMore, Width::Unknown},
        // UTF-16BE.
        {"UTF-16BE: 00 3C 00", Width::Utf16Be, B("\0<\0"), 0, Start::Document, Width::Utf16Be},
        {"UTF-16BE: 00 3C and a byte no tag begins with", Width::Utf16Be, B("\0< "), 0, Start::Document,
         Width::Utf16Be},
        {"UTF-16BE: a NUL before a one-byte tag", Width::Utf16Be, B("\0<mo"), 0, Start::No, Width::Unknown},
        {"UTF-16BE: 00 3C 'm' 00", Width::Utf16Be, B("\0<m\0"), 0, Start::Document, Width::Utf16Be},
        {"UTF-16BE: 00 3C 'm', more needed", Width::Utf16Be, B("\0<m"), 0, Start::NeedMore, Width::Unknown},
        {"UTF-16BE: 00 and a byte", Width::Utf16Be, B("\0x"), 0, Start::No, Width::Unknown},
        {"UTF-16BE: 00 3C, more needed", Width::Utf16Be, B("\0<"), 0, Start::NeedMore, Width::Unknown},
        {"UTF-16BE: a lone NUL", Width::Utf16Be, B("\0"), 0, Start::NeedMore, Width::Unknown},
        {"UTF-16BE: a one-byte tag", Width::Utf16Be, B("<m"), 0, Start::OtherWidth, Width::Byte},
        {"UTF-16BE: a one-byte '<' and no tag byte", Width::Utf16Be, B("< "), 0, Start::No, Width::Unknown},
        {"UTF-16BE: a UTF-16LE tag", Width::Utf16Be, B("<\0m\0"), 0, Start::OtherWidth, Width::Utf16Le},
        {"UTF-16BE: 3C 00 and no tag unit", Width::Utf16Be, B("<\0 \0"), 0, Start::No, Width::Unknown},
        {"UTF-16BE: 3C 00 and a wide unit", Width::Utf16Be, B("<\0m\x01"), 0, Start::No, Width::Unknown},
        {"UTF-16BE: 3C 00, more needed", Width::Utf16Be, B("<\0m"), 0, Start::NeedMore, Width::Unknown},
        // UTF-16LE.
        {"UTF-16LE: 3C 00", Width::Utf16Le, B("<\0"), 0, Start::Document, Width::Utf16Le},
        {"UTF-16LE: a one-byte tag", Width::Utf16Le, B("<m"), 0, Start::OtherWidth, Width::Byte},
        {"UTF-16LE: a one-byte '<' and no tag byte", Width::Utf16Le, B("<1"), 0, Start::No, Width::Unknown},
        {"UTF-16LE: a UTF-16BE '<' is a NUL first", Width::Utf16Le, B("\0<\0m"), 0, Start::No, Width::Unknown},
        {"UTF-16LE: ... and a '<' one byte late", Width::Utf16Le, B("\0<\0"), 1, Start::Document, Width::Utf16Le},
        {"UTF-16LE: a lone '<'", Width::Utf16Le, B("<"), 0, Start::NeedMore, Width::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opening opening = DocumentAt(Bytes(c.bytes), c.at, c.connection);
        EXPECT_EQ(opening.start, c.start);
        // Rows for No and NeedMore hold Width::Unknown as a filler; the width of such an answer is
        // left unchecked, so the test does not bind what the function puts there.
        if (c.start == Start::Document || c.start == Start::OtherWidth) {
            EXPECT_EQ(opening.width, c.width) << Name(opening.width);
        }
        // Every byte that decides is needed: one fewer is not enough.
        if (c.start != Start::NeedMore && c.bytes.size() > c.at + 1) {
            // The last byte is cut off and the same question asked again. For example, 00 3C 00
            // 'm' on UTF-8 is a message of another width, and 00 3C 00 alone must still ask for
            // more. The size condition above keeps at least one byte at the offset, so "x<m" at 1
            // is retried as "x<", with the '<' in place.
            const bool shorter = DocumentAt(Bytes(c.bytes.left(c.bytes.size() - 1)), c.at, c.connection).start ==
                                 Start::NeedMore;
            // No is exempt because it may be settled before the row's last byte: "x<m" at 0 is
            // refused by its 'x', and "x<" gives No just the same. Document and OtherWidth rows
            // get no such allowance, so a row added with one byte too many fails here.
            EXPECT_TRUE(shorter || c.start == Start::No) << "decided before its last byte";
        }
    }
}

// One look between documents: a byte-order mark of any width, a unit of
// white space in the connection's width, else a single byte; what of it
// is no news.
TEST(XmlDocumentAssemblerSteps, JunkSkipping)
{
    const struct {
        const char* name;
        Width connection;
        QByteArray bytes;
        // True when the NUL at this place was kept back earlier. It then goes by itself and
        // quietly: 00 20 on UTF-16BE is one space of step 2 without the flag, but step 1 with it.
        // The flag excuses nothing but a NUL; an 'x' in that place is still noise.
        bool keptNul;
        // True when the run has already passed a mark. A mark met then is still stepped over whole
        // and named, but is no longer quiet: FF FE gives step 2, quiet false.
        bool markInRun;
        // Rows that set this carry 0, false and Unknown behind it as fillers, which are not
        // compared.
        bool needMore;
        // The bytes one look passes over, not the length of the run: for CR LF the answer is 1,
        // and the LF is left for the next look.
        int step;
        bool quiet;
        // The width the mark stands for, which may differ from the connection's: FE FF on a UTF-8
        // connection is reported as Utf16Be, and is quiet at this point. Whether it becomes news
        // is for RunIsNews to tell, once it is known what follows.
        Width mark;
    } cases[] = {
        {"a space", Width::Byte, B(" "), false, false, false, 1, true, Width::Unknown},
        {"CR LF, a byte at a time", Width::Byte, B("\r\n"), false, false, false, 1, true, Width::Unknown},
        {"a stray byte", Width::Byte, B("x"), false, false, false, 1, false, Width::Unknown},
        {"a NUL on UTF-8", Width::Byte, B("\0"), false, false, false, 1, false, Width::Unknown},
        {"the UTF-8 mark", Width::Byte, B("\xEF\xBB\xBF"), false, false, false, 3, true, Width::Byte},
        {"part of the UTF-8 mark", Width::Byte, B("\xEF\xBB"), false, false, true, 0, false, Width::Unknown},
        {"EF BB and another byte", Width::Byte, B("\xEF\xBBx"), false, false, false, 1, false, Width::Unknown},
        {"the UTF-16BE mark on UTF-8", Width::Byte, B("\xFE\xFF"), false, false, false, 2, true, Width::Utf16Be},
        {"a second mark", Width::Byte, B("\xFF\xFE"), false, true, false, 2, false, Width::Utf16Le},
        {"FF, more needed", Width::Byte, B("\xFF"), false, false, true, 0, false, Width::Unknown},
        {"FF FF", Width::Byte, B("\xFF\xFF"), false, false, false, 1, false, Width::Unknown},
        {"a UTF-16BE space", Width::Utf16Be, B("\0 "), false, false, false, 2, true, Width::Unknown},
        {"a UTF-16LE space on UTF-16BE", Width::Utf16Be, B(" \0"), false, false, false, 1, false, Width::Unknown},
        {"a NUL unit on UTF-16BE, a byte at a time", Width::Utf16Be, B("\0\0"), false, false, false, 1, false,
         Width::Unknown},
        {"a lone byte on UTF-16BE", Width::Utf16Be, B("\0"), false, false, true, 0, false, Width::Unknown},
        {"a UTF-16LE space", Width::Utf16Le, B(" \0"), false, false, false, 2, true, Width::Unknown},
        {"a UTF-16LE mark at any alignment", Width::Utf16Le, B("\xFF\xFE"), false, false, false, 2, true,
         Width::Utf16Le},
        {"the kept NUL", Width::Utf16Be, B("\0x"), true, false, false, 1, true, Width::Unknown},
        {"the kept NUL before a space unit", Width::Utf16Be, B("\0 "), true, false, false, 1, true, Width::Unknown},
        {"a kept place that is no NUL", Width::Utf16Be, B("x\0"), true, false, false, 1, false, Width::Unknown},
        {"before the first document", Width::Unknown, B("\0 "), false, false, false, 1, false, Width::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is looked at from offset 0, and the two flags stand in for what a caller
        // remembers from earlier looks.
        const Skip skip = SkipAt(Bytes(c.bytes), 0, c.connection, c.keptNul, c.markInRun);
        EXPECT_EQ(skip.needMore, c.needMore);
        // An undecided look has no step to take yet, so its other fields are left unchecked.
        if (c.needMore)
            continue;
        EXPECT_EQ(skip.step, c.step);
        EXPECT_EQ(skip.quiet, c.quiet);
        EXPECT_EQ(skip.mark, c.mark) << Name(skip.mark);
    }
}

// A run of skipped bytes is news when it held more than white space, or a
// mark that is not the one right before a document of the mark's width.
TEST(XmlDocumentAssemblerSteps, SkippedRunsThatAreNews)
{
    const struct {
        const char* name;
        std::int64_t size;
        // Noise alone makes news: the row of 4 bytes with a UTF-16LE mark before a UTF-16LE
        // document is news because of its stray bytes, though the mark fits.
        bool noisy;
        Width mark;
        // When false, a mark has no document to belong to, so it is news even where its width
        // equals documentWidth, as in the Utf16Le row.
        bool beforeDocument;
        Width documentWidth;
        bool news;
    } cases[] = {
        {"nothing skipped", 0, false, Width::Unknown, true, Width::Byte, false},
        {"white space", 3, false, Width::Unknown, true, Width::Byte, false},
        {"a stray byte", 1, true, Width::Unknown, true, Width::Byte, true},
        {"the document's mark", 2, false, Width::Utf16Be, true, Width::Utf16Be, false},
        {"a mark of another width", 2, false, Width::Utf16Be, true, Width::Byte, true},
        {"the UTF-8 mark before a UTF-8 document", 3, false, Width::Byte, true, Width::Byte, false},
        {"a mark where no document follows", 2, false, Width::Utf16Le, false, Width::Utf16Le, true},
        {"stray bytes and a mark", 4, true, Width::Utf16Le, true, Width::Utf16Le, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunIsNews(c.size, c.noisy, c.mark, c.beforeDocument, c.documentWidth), c.news);
    }
}

// The UTF-16 byte orders one byte off: on a UTF-16LE connection a document
// whose '<' comes one byte into a unit right behind a skipped NUL, or right
// where a document that took the NUL after it ended, is read late; on a
// UTF-16BE connection one that begins at the NUL kept is read early.
TEST(XmlDocumentAssemblerSteps, ByteOrdersReadOneByteOff)
{
    const struct {
        const char* name;
        Width width;
        Width connection;
        // Stream offsets, with -1 for none. Units are counted from alignFrom: a document at 11
        // with alignFrom 10 is one byte into a unit, and a NUL at 10 is right before it, so it is
        // late. At 12 the distance is 2, a whole unit, so the NUL at 11 changes nothing. With
        // tookNulEnd equal to the offset, as at 20, it is late without any NUL or odd distance.
        std::int64_t offset, lastNul, alignFrom, tookNulEnd;
        bool late;
    } lateCases[] = {
        {"behind a NUL, one byte into a unit", Width::Utf16Le, Width::Utf16Le, 11, 10, 10, -1, true},
        {"behind a NUL, on a unit's first byte", Width::Utf16Le, Width::Utf16Le, 12, 11, 10, -1, false},
        {"one byte into a unit, no NUL before", Width::Utf16Le, Width::Utf16Le, 11, 9, 10, -1, false},
        {"where a late document ended", Width::Utf16Le, Width::Utf16Le, 20, -1, 20, 20, true},
        {"not on a UTF-16LE connection", Width::Utf16Le, Width::Utf16Be, 11, 10, 10, -1, false},
        {"a message of another width", Width::Byte, Width::Utf16Le, 11, 10, 10, 11, false},
    };
    for (const auto& c : lateCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadsLate(c.width, c.connection, c.offset, c.lastNul, c.alignFrom, c.tookNulEnd), c.late);
    }
    const struct {
        const char* name;
        Width width;
        Width connection;
        // The two offsets must be equal: a document at 31 with the NUL kept at 30 is not early.
        // Here too -1 means that none was kept.
        std::int64_t offset, earlyAt;
        bool early;
    } earlyCases[] = {
        {"at the NUL kept", Width::Utf16Be, Width::Utf16Be, 30, 30, true},
        {"a byte after it", Width::Utf16Be, Width::Utf16Be, 31, 30, false},
        {"none kept", Width::Utf16Be, Width::Utf16Be, 30, -1, false},
        {"on a UTF-16LE connection", Width::Utf16Be, Width::Utf16Le, 30, 30, false},
        {"a message of another width", Width::Utf16Le, Width::Utf16Be, 30, 30, false},
    };
    for (const auto& c : earlyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadsEarly(c.width, c.connection, c.offset, c.earlyAt), c.early);
    }
}

// Widens each char to one unit whose high byte is NUL, so it is exact for ASCII text. "<m" becomes
// 00 3C 00 6D as UTF-16BE and 3C 00 6D 00 as UTF-16LE; for Width::Byte neither branch applies and
// the text stays as it is.
QByteArray Wide16(const char* text, Width width)
{
    QByteArray out;
    for (const char* c = text; *c; ++c) {
        if (width == Width::Utf16Be)
            out.append('\0');
        out.append(*c);
        if (width == Width::Utf16Le)
            out.append('\0');
    }
    return out;
}

// The watch for the expected root's start tag, fed a byte at a time from
// stream offset 100: where each tag it finds began, at any alignment, and
// where a match still under way at the end began.
TEST(XmlDocumentAssemblerSteps, WatchForTheNextRoot)
{
    // A base other than 0 tells stream offsets apart from counts of bytes fed: a watch that
    // counted from its own first byte would fail every row that finds a tag.
    const std::int64_t base = 100;
    const struct {
        const char* name;
        Width width;
        QByteArray bytes;
        QList<std::int64_t> found; // offsets from base
        // A whole name at the end is still partial, since the next byte decides: "xx<mos" is held
        // from 2, because an 'x' would make it another element and a '>' the root.
        std::int64_t partial;     // from base, -1 none
    } cases[] = {
        {"a start tag", Width::Byte, "<mos>", {0}, -1},
        {"an empty one, and one with attributes", Width::Byte, "<mos/><mos\tx='1'>", {0, 6}, -1},
        {"a longer name is another element", Width::Byte, "<mosx><mos >", {6}, -1},
        {"an end tag is none", Width::Byte, "</mos>", {}, -1},
        {"a '<' inside a match starts over", Width::Byte, "<mo<mos>", {3}, -1},
        {"the name at the end: the tag is held", Width::Byte, "xx<mos", {}, 2},
        {"part of the name at the end", Width::Byte, "x<m", {}, 1},
        {"UTF-16BE", Width::Utf16Be, Wide16("<mos>", Width::Utf16Be), {0}, -1},
        {"UTF-16BE behind a stray byte", Width::Utf16Be, "x" + Wide16("<mos/>", Width::Utf16Be), {1}, -1},
        {"UTF-16BE, another unit after the name", Width::Utf16Be, Wide16("<mosx>", Width::Utf16Be), {}, -1},
        {"UTF-16BE, half of the unit after the name", Width::Utf16Be, Wide16("<mos", Width::Utf16Be) + B("\0"), {},
         0},
        {"UTF-16LE", Width::Utf16Le, Wide16("<mos ", Width::Utf16Le), {0}, -1},
        // "3E 00 3C 00 6D 00 6F 00 73 00 3E 00" holds "00 3C 00 6D 00 6F 00 73 00 3E".
        // Its last NUL may begin another "00 3C".
        {"UTF-16BE one byte into UTF-16LE text", Width::Utf16Be, Wide16("><mos>", Width::Utf16Le), {1}, 11},
        {"UTF-8 in UTF-16LE text: none", Width::Byte, Wide16("<mos>", Width::Utf16Le), {}, -1},
        {"UTF-16LE in UTF-8 text: none", Width::Utf16Le, "<mos>", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootWatch watch;
        // A new watch has nothing to look for until Reset gives it the tag's bytes.
        EXPECT_FALSE(watch.Active());
        // The unit size tells how many bytes after the name must come before the match is settled.
        // In UTF-16BE the row with a lone 00 behind the name has half a unit, so no tag is found
        // and the match stays open from 0.
        watch.Reset(RootTagBytes("mos", c.width), UnitBytes(c.width));
        ASSERT_TRUE(watch.Active());
        QList<std::int64_t> found;
        // Found is read as soon as Feed returns true, since one row can hold several tags:
        // "<mos/><mos\tx='1'>" must give 0 and then 6.
        for (int i = 0; i < c.bytes.size(); ++i)
            if (watch.Feed(static_cast<unsigned char>(c.bytes[i]), base + i))
                found << watch.Found() - base;
        EXPECT_EQ(found, c.found);
        // The argument is the offset just behind the last byte fed, which is where a next read
        // would begin.
        const std::int64_t partial = watch.PartialStart(base + c.bytes.size());
        // Any negative answer is folded to -1 before base is taken off; otherwise an answer of -1
        // would turn into -101 and match no row.
        EXPECT_EQ(partial < 0 ? -1 : partial - base, c.partial);
    }
    // The tag's bytes end with the name, without '>', so that "<mos>", "<mos/>" and "<mos " share
    // one pattern and the unit after it is judged separately.
    EXPECT_EQ(RootTagBytes("mos", Width::Byte), QByteArray("<mos"));
    EXPECT_EQ(RootTagBytes("mos", Width::Utf16Be), B("\0<\0m\0o\0s"));
    EXPECT_EQ(RootTagBytes("mos", Width::Utf16Le), B("<\0m\0o\0s\0"));
}

// What may begin a tag name, and what "<!" begins.
TEST(XmlDocumentAssemblerSteps, MarkupRules)
{
    const struct {
        // One unit in the given width: a byte for Width::Byte, a 16-bit unit otherwise. So 0xC3
        // passes as the first byte of a longer UTF-8 sequence and 0xBF, a continuation byte, does
        // not; 0xD83D passes as the first half of a surrogate pair and 0xDC00, a second half, does
        // not.
        std::uint16_t unit;
        Width width;
        bool nameStart;
    } names[] = {
        {'m', Width::Byte, true},     {'_', Width::Byte, true},       {':', Width::Byte, true},
        {'1', Width::Byte, false},    {'-', Width::Byte, false},      {' ', Width::Byte, false},
        {0xC3, Width::Byte, true},    {0xBF, Width::Byte, false},     {'m', Width::Utf16Be, true},
        {0xE9, Width::Utf16Le, true}, {0xD7, Width::Utf16Be, false},  {0x4E2D, Width::Utf16Be, true},
        {0xD83D, Width::Utf16Le, true}, {0xDC00, Width::Utf16Le, false}, {0xFFFE, Width::Utf16Be, false},
    };
    for (const auto& c : names) {
        // The unit is traced in decimal, so a failure for 0xC3 reads "195 in UTF-8".
        SCOPED_TRACE(std::to_string(c.unit) + " in " + Name(c.width));
        EXPECT_EQ(MayBeginName(c.unit, c.width), c.nameStart);
    }
    const struct {
        // The text behind "<!", perhaps cut short by the end of a read. "[CDATA" stays Undecided,
        // as one more '[' would complete it, while "[CDATX" has already left that path and is a
        // Declaration.
        const char* text;
        Bang kind;
    } bangs[] = {
        {"-", Bang::Undecided},       {"--", Bang::Comment},           {"-x", Bang::Declaration},
        {"[", Bang::Undecided},       {"[CDATA", Bang::Undecided},     {"[CDATA[", Bang::CData},
        {"[CDATX", Bang::Declaration}, {"D", Bang::Declaration},       {"?", Bang::Declaration},
    };
    for (const auto& c : bangs) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BangKind(c.text), c.kind);
    }
    // Plain char may be signed, hence the cast: it keeps a byte value in 0 to 255 whatever the
    // platform's char is.
    for (const char byte : {'m', '/', '!', '?', '_'})
        EXPECT_TRUE(StartsTagByte(static_cast<unsigned char>(byte))) << byte;
    // A failure prints these as numbers, because a NUL or a space would not show in the message.
    for (const char byte : {' ', '1', '<', '\0', '>'})
        EXPECT_FALSE(StartsTagByte(static_cast<unsigned char>(byte))) << static_cast<int>(byte);
}

} // namespace
