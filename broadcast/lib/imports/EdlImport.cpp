/*
 * Turns the text of an edit decision list into a list of clip nodes. LoadFile decodes the file,
 * ParseString sends its lines to the event or the note parser, and Prepare then corrects the
 * finished list. The parsers share mNodes and depend on line order: a note acts on nodes already
 * in the list, and a frame rate from the title line counts only for timecodes read after it.
 * Prepare needs the whole list, because it compares neighbours and carries a clip name from one
 * node to the next. Columns that cannot be read are collected as messages and do not stop the
 * reading.
 */
#include "broadcast/lib/imports/EdlImport.h"

#include "broadcast/lib/values/ClipParameter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

namespace bc {

namespace {

// Translations are found by context and source text together, so changing either one here loses
// the translated message.
QString EdlTr(const char* text)
{
    return QCoreApplication::translate("bc::ImportEDL", text);
}


std::int32_t ClampToInt32(std::int64_t value)
{
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// An index past the end gives an empty string, so a line with too few words fails the later number
// check instead of reading outside the list.
QString FieldAt(const QStringList& fields, int index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

// Video range of a node from its source points.
template <typename T>
void SetRangeFromSource(T* node)
{
    // The source points stay absolute while the range starts at 0: points 90000 and 90125 give the
    // range 0 to 125. The subtraction runs in 64 bits because two extreme 32-bit points could
    // overflow.
    node->SetInOut(0, ClampToInt32(static_cast<std::int64_t>(node->mVtrOutpoint) - node->mVtrInpoint));
}

}  // namespace

// ---- Free functions

QString MapEdlChannelCode(const QString& code)
{
    // Codes are compared without regard to case, but an unlisted code such as "V" or "A2" is
    // returned exactly as it was written.
    const QString upper = code.toUpper();
    if (upper == QLatin1String("NONE"))
        return QString();
    if (upper == QLatin1String("A"))
        return QStringLiteral("A1");
    if (upper == QLatin1String("AA"))
        return QStringLiteral("A12");
    if (upper == QLatin1String("A/V") || upper == QLatin1String("A1/V") || upper == QLatin1String("B"))
        return QStringLiteral("A1V");
    if (upper == QLatin1String("AA/V"))
        return QStringLiteral("A12V");
    if (upper == QLatin1String("A2/V"))
        return QStringLiteral("A2V");
    return code;
}

// Works on the compact form, where the digits follow one "A" and a "V" may end the string. It
// therefore has to run before Prepare replaces that form with the comma list.
QString MergeAdditionalAudioChannels(const QString& channels, const QString& digits)
{
    static const QRegularExpression audioOnly(QStringLiteral("A\\d+$"));
    static const QRegularExpression audioVideo(QStringLiteral("A.+(V)$"));
    static const QRegularExpression videoOnly(QStringLiteral("^V$"));
    if (digits.isEmpty())
        return channels;
    // "A1" with digits "34" becomes "A134".
    if (audioOnly.match(channels).hasMatch())
        return channels + digits;
    const QRegularExpressionMatch av = audioVideo.match(channels);
    if (av.hasMatch()) {
        QString result(channels);
        // The digits go in just before the closing V, so "A12V" with "34" becomes "A1234V" and the
        // V stays last.
        result.insert(av.capturedStart(1), digits);
        return result;
    }
    if (channels.isEmpty())
        return QStringLiteral("A%1").arg(digits);
    if (videoOnly.match(channels).hasMatch())
        return QStringLiteral("A%1V").arg(digits);
    return channels;
}

QString ToChannelList(const QString& channels)
{
    QString result;
    if (channels.contains(QLatin1Char('V')))
        result += QLatin1String("V,");
    // Digits are looked up one by one in a fixed order, so "A21V" and "A12V" both give "V,A1,A2"
    // and a repeated digit adds nothing. A finished list passed in again comes out unchanged.
    for (const char digit : {'1', '2', '3', '4'})
        if (channels.contains(QLatin1Char(digit)))
            result += QStringLiteral("A%1,").arg(QLatin1Char(digit));
    if (result.endsWith(QLatin1Char(',')))
        result.chop(1);
    return result;
}

bool IsEventNumber(const QString& text)
{
    // Digits only, with no sign. The length is not limited here, so the caller still has to check
    // the conversion to int.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
    return pattern.match(text).hasMatch();
}

bool IsNonEmpty(const QString& text)
{
    return !text.isEmpty();
}

bool IsEffectDuration(const QString& text)
{
    // Accepts an optional sign and digits that may be broken up by separators, so both "025" and
    // "00:00:01:00" pass. Only the first of these converts with toInt.
    static const QRegularExpression pattern(QStringLiteral("^(?:\\+|\\-)?[0-9]+((?::|;|,|\\.)?[0-9]?)+$"));
    return pattern.match(text).hasMatch();
}

bool IsTimecode(const QString& text)
{
    // Four pairs of digits, with any of the four separators in each gap, so "01:00:00;12" passes.
    // The last pair may carry a star; the values are not range-checked, and "99:99:99:99" passes
    // too.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9][0-9][:;.,])([0-9][0-9][:;.,])([0-9][0-9][:;.,])([0-9][0-9]\\*?)$"));
    return pattern.match(text).hasMatch();
}

QString SyntaxErrorMessage(const QString& element, int lineNumber, const QString& syntax)
{
    // The element name is itself translated, so the names passed in by ParseEDLLine double as
    // translation keys.
    return EdlTr("Error while reading the %1\nLine number: %2\nSyntax: %3")
        .arg(QCoreApplication::translate("bc::ImportEDL", element.toUtf8().constData()))
        .arg(lineNumber)
        .arg(syntax);
}

// ---- Reading and parsing

template <typename T>
ImportEDL<T>::~ImportEDL()
{
    mNodes.Clear();
}

template <typename T>
bool ImportEDL<T>::LoadFile(const QString& path, bool split)
{
    // Nodes, text and messages of an earlier load go first, so that a failed load cannot leave old
    // clips behind.
    mNodes.Clear();
    mFileText.clear();
    mMessages.clear();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AddMessage(EdlTr("The file %1 could not be opened.").arg(path));
        Log(0, QStringLiteral("ImportEDL::LoadFile, Error, file: %1 could not be opened.").arg(path));
        return false;
    }
    const QString decoded = DecodeEditListText(file.readAll());
    file.close();
    QString text;
    if (!decoded.isEmpty()) {
        text = decoded;
        // Ending the text with a line feed gives every line the same ending; the empty last entry
        // this adds to the split is skipped by ParseString.
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    }
    if (text.isEmpty()) {
        AddMessage(EdlTr("The file: %1 is empty.").arg(path));
        Log(0, QStringLiteral("ImportEDL::LoadFile, Error, file: %1 is empty.").arg(path));
        return false;
    }
    mFileText = text;
    if (!ParseString(mFileText, path)) {
        AddMessage(EdlTr("The EDL file %1 is not valid.").arg(path));
        Log(0, QStringLiteral("ImportEDL::LoadFile, Error, file: %1 is not valid.").arg(path));
        return false;
    }
    // Prepare may only run once all lines are read, since speed, rename and comment lines change
    // events that came before them.
    Prepare(split);
    if (mNodes.IsEmpty()) {
        Log(0, QStringLiteral("ImportEDL::LoadFile, Error, list is empty or invalid. File: %1.").arg(path));
        return false;
    }
    // One valid node is enough for success. A list can be non-empty and still hold nothing
    // playable, for example when AppendComment made a node just to keep leading notes.
    for (const T* node = mNodes.First(); node; node = node->next)
        if (node->IsValid())
            return true;
    return false;
}

template <typename T>
bool ImportEDL<T>::ParseString(const QString& rString, const QString& path)
{
    // Empty lines are kept in the split, so that a message names the line
    // as the file counts it (from 1).
    const QStringList lines = rString.split(QLatin1Char('\n'));
    bool anyLine = false;
    for (const QString& line : lines)
        anyLine = anyLine || !line.isEmpty();
    if (!anyLine) {
        AddMessage(EdlTr("The file %1 is empty.").arg(path));
        Log(0, QStringLiteral("ImportEDL::ParseString, Error: rString is empty, file: %1").arg(path));
        return false;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty())
            continue;
        QStringList columns = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!columns.isEmpty()) {
            const QString last = columns.last().toUpper();
            // A closing R or * is not one of the columns the event parser knows. Left in place it
            // would shift the count, which decides both the parser used here and the layout in
            // ParseEDLLine.
            if (last == QLatin1String("R") || last == QLatin1String("*"))
                columns.removeLast();
        }
        const int n = columns.size();
        // The smallest event has 8 columns: number, reel, channels, transition and four timecodes.
        // An extra column, a duration, or an "O" with its duration bring it up to 11. The result
        // of either parser is ignored, so one bad line does not end the import.
        if (n >= 8 && n <= 11)
            ParseEDLLine(columns, i + 1, path, line);
        else
            ParseNoteLine(columns, path, line);
    }
    return true;
}

template <typename T>
bool ImportEDL<T>::ParseEDLLine(const QStringList& columns, int lineNumber, const QString& path,
                                const QString& line)
{
    const int n = columns.size();
    bool ok = false;
    // ok stays false both for a first word that is not a number and for a number too large for
    // int; either way the line is handled as a note.
    const int eventNumber = n > 0 && IsEventNumber(columns.at(0)) ? columns.at(0).toInt(&ok, 10) : 0;
    if (!ok) {
        // Not an event after all: a note that happens to have as many words.
        ParseNoteLine(columns, path, line);
        return false;
    }
    // The node belongs to this function until it is appended, so each early return through fail
    // destroys the half-filled node and the list never sees it.
    auto node = std::make_unique<T>(0);
    node->mRecordFileName = path;
    node->mEventNumber = eventNumber;

    auto fail = [&](const char* element, const QString& column, const char* logText) {
        AddMessage(SyntaxErrorMessage(QString::fromLatin1(element), lineNumber, column));
        Log(2, QString::fromLatin1(logText));
        return false;
    };

    // Reel.
    const QString reel = FieldAt(columns, 1);
    if (!IsNonEmpty(reel))
        return fail("Reel", reel, "ImportEDL::ParseEDLLine, Error: parsing Reel element.");
    node->mReel = reel;

    // An extra column (an edit-system field) stands before the channels
    // unless column 2 already reads as a channel code.
    int extra = 0;
    if (n > 2) {
        const QString column = columns.at(2);
        QChar first;
        for (const QChar c : column)
            if (c.isLetterOrNumber()) {
                // The first letter or digit decides, so punctuation before it is ignored. A column
                // "1" counts as the extra field and moves the channels to column 3, while "A2/V"
                // is taken as the channels at once.
                first = c.toUpper();
                break;
            }
        const QString upper = column.toUpper();
        const bool channelCode = first.isNull() || first == QLatin1Char('A') || first == QLatin1Char('V') ||
                                 upper == QLatin1String("B") || upper == QLatin1String("NONE");
        extra = channelCode ? 0 : 1;
    }

    int index = 2 + extra;
    if (index < n) {
        const QString channels = columns.at(index);
        if (!IsNonEmpty(channels))
            return fail("Channels", channels, "ImportEDL::ParseEDLLine, Error: parsing channels.");
        node->SetChannels(MapEdlChannelCode(channels).toUtf8().constData());
    }
    ++index;
    if (index < n) {
        const QString transition = columns.at(index);
        if (!IsNonEmpty(transition))
            return fail("Transition", transition, "ImportEDL::ParseEDLLine, Error: parsing transition element.");
    }
    ++index;
    // Nine columns without the extra one mean that a duration stands between transition and
    // timecodes. It is checked but not stored, and a bad one only adds a message: the event is
    // kept and reading goes on with the next column.
    if (n - extra == 9 && index < n) {
        const QString duration = columns.at(index);
        if (IsEffectDuration(duration)) {
            bool isNumber = false;
            duration.toInt(&isNumber, 10);
            if (!isNumber)
                Log(0, QStringLiteral("Error: unable to get effect duration: %1").arg(duration));
        } else {
            AddMessage(SyntaxErrorMessage(QStringLiteral("EffectDuration"), lineNumber, duration));
            Log(2, QStringLiteral("ImportEDL::ParseEDLLine, Error: parsing effect duration element."));
        }
        ++index;
    } else if (n - extra == 10 && index < n && columns.at(index).toUpper() == QLatin1String("O")) {
        // Skips the "O" and the column after it. In "001 AX V K O 010" followed by four timecodes,
        // index moves from 4 to 6, the source-in column.
        index += 2;
    }

    struct Point {
        const char* element;
        const char* logText;
    };
    static const Point points[] = {
        {"SourceIn", "ImportEDL::ParseEDLLine, Error: parsing SourceIn element."},
        {"SourceOut", "ImportEDL::ParseEDLLine, Error: parsing SourceOut element."},
        {"RecordIn", "ImportEDL::ParseEDLLine, Error: parsing RecordIn element."},
        {"RecordOut", "ImportEDL::ParseEDLLine, Error: parsing RecordOut element."},
    };
    for (int p = 0; p < 4; ++p, ++index) {
        // A missing column leaves its point as the new node had it; only a column that is present
        // but unreadable drops the event.
        if (index >= n)
            continue;
        const QString column = columns.at(index);
        if (!IsTimecode(column))
            return fail(points[p].element, column, points[p].logText);
        // Uses the rate set so far, which is the default of the base class until a title line
        // names another one.
        const std::int32_t frames = TimecodeColumnToFrames(column, mFramerate, mDropframe);
        switch (p) {
        // The range is recomputed after each source point. It is provisional after the first and
        // final after the second.
        case 0: node->mVtrInpoint = frames; SetRangeFromSource(node.get()); break;
        case 1: node->mVtrOutpoint = frames; SetRangeFromSource(node.get()); break;
        case 2: node->mTimelineStart = frames; break;
        default: node->mTimelineEnd = frames; break;
        }
    }
    if (node->mKeying)
        return false;
    // Ownership passes to the list here, and from now on mNodes.Last() gives later notes this
    // event.
    return mNodes.Append(std::move(node));
}

template <typename T>
bool ImportEDL<T>::ParseNoteLine(const QStringList& rColumns, const QString& path, const QString& line)
{
    if (rColumns.isEmpty()) {
        Log(0, QStringLiteral("ImportEDL::ParseNoteLine, Error: rColumns is Empty."));
        return false;
    }
    // This check comes first because an AUD line changes the channels of the last event and must
    // not end up in its comment.
    if (IsAdditionalAudioChannels(rColumns))
        return true;

    // Only the first title with any text counts; once mTitle is set, later TITLE lines are plain
    // comments and cannot change the rate in the middle of the list.
    if (mTitle.isEmpty() && rColumns.at(0).left(5).toUpper() == QLatin1String("TITLE")) {
        for (int c = 1; c < rColumns.size(); ++c) {
            const QString& column = rColumns.at(c);
            if (!column.right(3).toUpper().endsWith(QLatin1String("FPS")))
                continue;
            const QString rate = column.left(column.size() - 3);
            if (rate == QLatin1String("24") || rate == QLatin1String("25") || rate == QLatin1String("30")) {
                // Rates are kept in thousandths of a frame per second, so "25FPS" gives 25000. The
                // suffix may be in either case, but "30df" has to be written in lower case.
                SetFramerate(rate.toInt() * 1000);
                SetDropframe(false);
            } else if (rate == QLatin1String("30df")) {
                SetFramerate(29970);
                SetDropframe(true);
            }
        }
        // The words are joined with underscores and a rate word stays in the title: "TITLE: MY
        // SHOW 25FPS" gives "MY_SHOW_25FPS". The line then runs on and is also kept as a comment.
        SetTitle(rColumns.mid(1).join(QLatin1Char('_')));
    }

    const QString text = rColumns.join(QLatin1Char(' ')).simplified();
    // Lines with these beginnings are used up here even when no speed can be read from them, so
    // they do not appear in the comment.
    if (text.left(1).toUpper() == QLatin1String("M") || text.left(3).toUpper() == QLatin1String("PEG")) {
        ParseSpeedLine(text);
        return true;
    }
    if (text.contains(QLatin1String("*DS type=source"), Qt::CaseInsensitive)) {
        ParseSourceRename(text);
        return true;
    }
    // These notes are dropped without a message. The match needs the exact case and no space after
    // the star; "* ASC_SAT" goes into the comment.
    if (text.startsWith(QLatin1String("*ASC_SOP")) || text.startsWith(QLatin1String("*ASC_SAT")) ||
        text.startsWith(QLatin1String("*ASC_CC_XML")))
        return true;
    // The raw line is passed on, not the simplified text, so the comment keeps the spacing of the
    // file.
    AppendComment(line, path);
    return true;
}

template <typename T>
void ImportEDL<T>::AppendComment(const QString& line, const QString& path)
{
    if (T* last = mNodes.Last()) {
        if (!last->mComment.isEmpty())
            last->mComment += QLatin1Char('\n');
        last->mComment += line;
        return;
    }
    // Notes before the first event, the title among them, get a node of their own. Later notes
    // join it until an event is appended.
    auto node = std::make_unique<T>(0);
    node->mComment = line;
    node->mRecordFileName = path;
    mNodes.Append(std::move(node));
}

template <typename T>
void ImportEDL<T>::ParseSpeedLine(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(' '));
    bool isNumber = false;
    FieldAt(fields, 2).toDouble(&isNumber);
    T* last = mNodes.Last();
    // A speed line belongs to an event already read, so without a last node there is nothing to
    // apply it to.
    if (!isNumber || !last) {
        Log(0, QStringLiteral("Error: unable to parse speed value, additional=%1.").arg(text));
        return;
    }
    const std::int32_t event = last->mEventNumber;

    // "PEGVTR old = new" notes of the event rename its reel for the speed.
    static const QRegularExpression alias(QStringLiteral("PEGVTR\\s*(\\S+)\\s*=\\s*(\\S+)\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString oldName;
    QString newName;
    // The loop does not stop at a match, so with several such notes the last one decides the two
    // names.
    for (const QString& commentLine : last->mComment.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = alias.match(commentLine);
        if (match.hasMatch()) {
            oldName = match.captured(1);
            newName = match.captured(2);
        }
    }

    double speed = 1.0;
    QString reel;
    QString timecode;
    if (!ParsingSpeedString(text, mFramerate, speed, reel, timecode)) {
        Log(2, QStringLiteral("ImportEDL::ParseNoteLine, cannot get speed value."));
        return;
    }
    // The nodes carry the new name, so a speed line that uses the old one has to be mapped before
    // the search.
    if (reel == oldName)
        reel = newName;

    const bool peg = text.startsWith(QLatin1String("PEG"), Qt::CaseInsensitive);
    T* candidate = nullptr;
    // An event number can cover two nodes, as in a transition, so number and reel alone may not be
    // enough. A node whose source-in equals the timecode ends the search, as do an MSTR mark and a
    // PEG timecode of zero. Otherwise the last node with the right number and reel gets the speed;
    // with no such node the speed is dropped.
    for (T* node = mNodes.First(); node; node = node->next) {
        if (node->mEventNumber != event || node->mReel != reel)
            continue;
        candidate = node;
        const bool sameIn = TimecodeColumnToFrames(timecode, mFramerate, mDropframe) == node->mVtrInpoint;
        const bool master = timecode.contains(QLatin1String("MSTR"), Qt::CaseInsensitive);
        const bool pegStart = peg && TimecodeColumnToFrames(timecode, 25000, false) == 0;
        if (sameIn || master || pegStart)
            break;
    }
    if (candidate)
        candidate->mSpeed = speed;
}

template <typename T>
bool ImportEDL<T>::ParsingSpeedString(const QString& line, std::int32_t framerate, double& speed, QString& reel,
                                      QString& timecode)
{
    const QStringList fields = line.split(QLatin1Char(' '));
    bool isNumber = false;
    speed = FieldAt(fields, 2).toDouble(&isNumber);
    bool result = true;
    if (!isNumber) {
        speed = 1.0;
        result = false;
    } else if (FieldAt(fields, 0).toUpper() == QLatin1String("PEG")) {
        // PEG lines give a percentage: 50 becomes 0.5.
        speed /= 100.0;
    } else if (framerate > 0) {
        // M lines give frames per second, so the factor depends on the list's rate: "M2 AX 050.0
        // 01:00:00:00" at 25000 gives 50 / 25 = 2.0. A negative value stays negative and means
        // reverse play.
        speed /= framerate / 1000.0;
    } else {
        Log(0, QStringLiteral("ImportEDL::ParsingSpeedString, Error: invalid framerate."));
        speed = 1.0;
        result = false;
    }
    // An M line, or one of at most four words, has the reel in its second word; a longer PEG line
    // has it in the fifth. The timecode is the fourth word in both cases.
    if (line.left(1).toUpper() == QLatin1String("M") || line.simplified().count(QLatin1Char(' ')) < 4) {
        reel = FieldAt(fields, 1);
        timecode = FieldAt(fields, 3);
    } else {
        reel = FieldAt(fields, 4);
        timecode = FieldAt(fields, 3);
    }
    return result;
}

template <typename T>
void ImportEDL<T>::ParseSourceRename(const QString& text)
{
    static const QRegularExpression rename(QStringLiteral(".?type=source\\s?(\\S+)=(\\S+)"));
    const QRegularExpressionMatch match = rename.match(text);
    if (!match.hasMatch())
        return;
    const QString oldName = match.captured(1);
    const QString newName = match.captured(2);
    if (!oldName.isEmpty() && !newName.isEmpty()) {
        Log(2, QStringLiteral("Found reelname replacing, old name: %1, new name: %2").arg(oldName, newName));
        // The rename reaches only nodes read so far. With "*DS type=source A001=TAPE7", each
        // earlier event on reel A001 moves to TAPE7, while later events keep the reel they were
        // written with.
        for (T* node = mNodes.First(); node; node = node->next)
            if (node->mReel == oldName)
                node->mReel = newName;
    }
    if (T* last = mNodes.Last())
        last->mComment = QStringLiteral("%1\n%2").arg(last->mComment, text);
}

template <typename T>
bool ImportEDL<T>::IsAdditionalAudioChannels(const QStringList& rColumns)
{
    int aud = -1;
    // AUD may be any word of the line, and a line holding it counts as handled whatever follows.
    for (int c = 0; c < rColumns.size(); ++c)
        if (rColumns.at(c).toUpper() == QLatin1String("AUD")) {
            aud = c;
            break;
        }
    if (aud < 0)
        return false;
    if (aud + 1 >= rColumns.size())
        return true;
    static const QRegularExpression digit(QStringLiteral("([0-9])"));
    // Only the first digit of each of the next two words is used. "AUD 3 4" on channels "A12V"
    // gives "A1234V"; "AUD 3" logs the missing second word but still adds the 3.
    QString digits = digit.match(rColumns.at(aud + 1)).captured(1);
    if (aud + 2 < rColumns.size())
        digits += digit.match(rColumns.at(aud + 2)).captured(1);
    else
        Log(0, QStringLiteral("ImportEDL::IsAdditionalAudioChannels, Error: failed to get additional audio channels."));
    if (T* last = mNodes.Last())
        last->SetChannels(MergeAdditionalAudioChannels(last->mChannels, digits).toUtf8().constData());
    else
        Log(0, QStringLiteral("ImportEDL::IsAdditionalAudioChannels, Error: failed to set additional audio channels."));
    return true;
}

template <typename T>
void ImportEDL<T>::SetTitle(const QString& title)
{
    Log(2, QStringLiteral("SetTitle, title=%1").arg(title));
    mTitle = title;
}

// ---- Preparing the clip list

template <typename T>
bool ImportEDL<T>::Prepare(bool split)
{
    // A two-line transition repeats the outgoing source as a zero-length cut
    // at its out point, under the event number of the incoming source: that
    // line goes.
    for (T* n = mNodes.First(); n;) {
        T* a = n->next;
        T* b = a ? a->next : nullptr;
        // Example: event 1 ends at source frame 100, A has 100 for both points on the same reel,
        // and B shares A's event number; A is then removed. Black is exempt from the source
        // comparison, but the record times must still meet. This has to run before the next loop,
        // which gives zero-length events a frame and would hide these lines.
        if (b && a->mVtrInpoint == a->mVtrOutpoint &&
            (a->mVtrInpoint == n->mVtrOutpoint || n->mReel.toUpper() == QLatin1String("BL")) &&
            n->mTimelineEnd == a->mTimelineStart && a->mSpeed == n->mSpeed && a->mReel == n->mReel &&
            a->mEventNumber == b->mEventNumber)
            mNodes.Unlink(a);  // destroyed here; a is N's successor, so in the list
        n = n->next;
    }

    // A zero-length event plays one frame.
    for (T* n = mNodes.First(); n; n = n->next)
        if (n->mVtrInpoint >= 0 && n->mVtrInpoint == n->mVtrOutpoint) {
            n->mVtrOutpoint = n->mVtrInpoint + 1;
            n->SetInOut(0, 1);
        }

    static const QRegularExpression clipNamePattern(QStringLiteral("from clip name:(.+)$"),
                                                    QRegularExpression::CaseInsensitiveOption |
                                                        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression extension(QStringLiteral("\\.\\w{3}$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression nonWord(QStringLiteral("(\\W)"), QRegularExpression::UseUnicodePropertiesOption);

    QString carry;
    for (T* n = mNodes.First(); n; n = n->next) {
        // Cleaning comes before ParseReelReplacement, which therefore compares the old name in the
        // comment with the cleaned reel.
        n->mReel = RemoveInvalidNameChars(n->mReel);
        if (n->mTimelineEnd < n->mTimelineStart) {
            std::swap(n->mTimelineStart, n->mTimelineEnd);
            Log(0, QStringLiteral("ImportEDL::Prepare, swapped destination-in and destination-out"));
        }
        // The points are remembered as written, since the swap below would lose which one the
        // reverse event starts from.
        const std::int32_t sourceIn = n->mVtrInpoint;
        const std::int32_t sourceOut = n->mVtrOutpoint;
        if (n->mVtrOutpoint < n->mVtrInpoint) {
            std::swap(n->mVtrInpoint, n->mVtrOutpoint);
            SetRangeFromSource(n);
            Log(0, QStringLiteral("ImportEDL::Prepare, swapped source-in and source-out"));
        }
        // Cannot be negative, because the record points were put in order above; the reverse step
        // relies on this to keep its new in point at or before the start frame.
        const std::int64_t recordDuration = static_cast<std::int64_t>(n->mTimelineEnd) - n->mTimelineStart;
        // With speed -1, points 100 and 101 and a record duration of 50, the source becomes 50 to
        // 100. An event written as 100 and 100 gets here too, as the loop above made it 100 to
        // 101.
        if (n->mSpeed < 0 && std::abs(static_cast<std::int64_t>(sourceOut) - sourceIn) == 1) {
            // A reverse event is written as its start frame: it plays back
            // from there for the record duration, never before frame 0.
            std::int64_t in = static_cast<std::int64_t>(sourceIn) - recordDuration;
            if (in < 0) {
                in = 0;
                Log(0, QStringLiteral("ImportEDL::Prepare, Error changing source-inpoint, negative value set to 0."));
            }
            n->mVtrInpoint = static_cast<std::int32_t>(in);
            n->mVtrOutpoint = sourceIn;
            SetRangeFromSource(n);
            Log(0, QStringLiteral("ImportEDL::Prepare, adjusted source-in and source-out for negative speed"));
        }
        const double s = n->mSpeed;
        if (s != 1.0 && s != -1.0 && s != 0.0 && std::isfinite(s)) {
            const std::int64_t sourceDuration = static_cast<std::int64_t>(n->mVtrOutpoint) - n->mVtrInpoint;
            const double factor = std::fabs(s);
            // Source is only ever lengthened. At speed 2 a record duration of 50 needs 100 source
            // frames, so a source of 100 to 150 grows to 100 to 200. At speed 0.5 a source of 25
            // frames already fills 50 and is left alone.
            if (static_cast<double>(recordDuration) > static_cast<double>(sourceDuration) / factor) {
                if (s < 0) {
                    // Reverse play starts at the out point, so that stays fixed and the in point
                    // moves back: speed -2, out 100 and record duration 50 give in 0.
                    double in = std::trunc(n->mVtrOutpoint - factor * static_cast<double>(recordDuration));
                    if (in < 0) {
                        in = 0;
                        Log(0, QStringLiteral(
                                   "ImportEDL::Prepare, Error changing source-inpoint, negative value set to 0."));
                    }
                    n->mVtrInpoint = static_cast<std::int32_t>(in);
                } else {
                    const double out = std::trunc(static_cast<double>(recordDuration) * factor + n->mVtrInpoint);
                    // The limit is applied while the value is still a double, since converting a
                    // double outside the int range is undefined.
                    n->mVtrOutpoint = out >= std::numeric_limits<std::int32_t>::max()
                                          ? std::numeric_limits<std::int32_t>::max()
                                          : static_cast<std::int32_t>(out);
                }
                SetRangeFromSource(n);
                Log(2, QStringLiteral("ImportEDL::Prepare, changed source duration because of speed effect."));
                Log(2, QStringLiteral("speed: %1").arg(s, 0, 'g'));
                Log(2, QStringLiteral("src-in:  %1").arg(n->mVtrInpoint));
                Log(2, QStringLiteral("src-out: %1").arg(n->mVtrOutpoint));
            }
        }

        const QString channels = ToChannelList(n->mChannels);
        n->SetChannels(channels.toUtf8().constData());

        // The clip's name: carried from the end of the previous comment, or
        // the "FROM CLIP NAME" note, or a single word of the comment.
        const QStringList commentLines = n->mComment.split(QLatin1Char('\n'));
        if (!carry.isEmpty()) {
            n->mClipName = carry;
        } else {
            QString found;
            for (const QString& raw : commentLines) {
                const QString lineText = raw.trimmed();
                const QRegularExpressionMatch match = clipNamePattern.match(lineText);
                // Once a single word has been found, only a clip name note can replace it.
                if (!found.isEmpty() && !match.hasMatch())
                    continue;
                if (lineText.contains(QLatin1Char('*'))) {
                    if (!match.hasMatch())
                        continue;
                    QString name = match.captured(1).trimmed();
                    name.remove(extension);
                    if (!name.isEmpty()) {
                        // "* FROM CLIP NAME: My Shot.mov" gives "My_Shot": the three-character
                        // extension goes first, then forbidden characters, then spaces become
                        // underscores. The first usable note ends the search.
                        found = RemoveInvalidNameChars(name).replace(QLatin1Char(' '), QLatin1Char('_'));
                        if (!found.isEmpty())
                            break;
                    }
                } else {
                    if (lineText.contains(QLatin1Char(' ')))
                        continue;
                    QString name = lineText;
                    // A single word loses everything but letters, digits and underscores, so
                    // "shot-12" becomes "shot12".
                    name.remove(nonWord);
                    found = name.trimmed();
                }
            }
            if (!found.isEmpty())
                n->mClipName = found;
        }
        const QString lastLine = commentLines.last().trimmed();
        // Notes are stored with the event before them, so a lone word just ahead of an event sits
        // at the end of the previous comment. If event 1's comment ends in "SHOT_12", event 2 gets
        // that name and its own comment is not searched. An empty or longer last line clears the
        // carry.
        carry = lastLine.contains(QLatin1Char(' ')) ? QString() : lastLine;

        ParseReelReplacement(n);

        if (split && n->mAudioRouting.GetActiveOutputMask() != 0) {
            if (n->mVideoEnabled) {
                // The audio part gets the list without the picture: "V,A1,A2" becomes "A1,A2".
                const QByteArray audio = QString(channels).remove(QLatin1String("V,")).toUtf8();
                // Splitting comes last, when points, speed, name and reel of the node are final.
                // The loop goes on from the node returned here.
                n = SplitVideoAndAudio(mNodes, n, audio.constData());
            } else {
                n->mAudioPart = 1;
            }
        }
    }
    return true;
}

template <typename T>
void ImportEDL<T>::ParseReelReplacement(T* pElement)
{
    if (!pElement) {
        Log(0, QStringLiteral("ImportEDL::ParseReelReplacement, Error: Invalid pElement"));
        return;
    }
    // Inverted greediness makes the first group stop at the first "IS USED TO REPRESENT:" and not
    // at the last.
    static const QRegularExpression replacement(
        QStringLiteral(".?REEL REPLACEMENT:(.+)IS USED TO REPRESENT:(.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::InvertedGreedinessOption);
    static const QRegularExpression finalCut(
        QStringLiteral(".?FINAL CUT PRO REEL:(.+)REPLACED BY:(.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::InvertedGreedinessOption);
    for (const QString& line : pElement->mComment.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString oldName;
        QString newName;
        QRegularExpressionMatch match = replacement.match(line);
        if (match.hasMatch()) {
            oldName = match.captured(1).trimmed();
            newName = match.captured(2).trimmed();
        } else {
            match = finalCut.match(line);
            if (match.hasMatch()) {
                // This form names the long reel first, so the groups are the other way round:
                // "FINAL CUT PRO REEL: Beach Day REPLACED BY: 001" turns reel 001 into "Beach
                // Day".
                oldName = match.captured(2).trimmed();
                newName = match.captured(1).trimmed();
            }
        }
        if (newName.endsWith(QLatin1Char('.'))) {
            newName.chop(1);
            newName = newName.trimmed();
        }
        // A line that matches neither pattern leaves newName empty and changes nothing. Lines
        // apply in order, so a later one is compared with the reel an earlier one has set.
        if (!newName.isEmpty() && pElement->mReel.toLower() == oldName.toLower())
            pElement->mReel = newName;
    }
}

// The member definitions live in this source file and the header only declares this instance
// extern, so a list of another node type needs its own line here.
template class ImportEDL<ClipParameterNode>;

}  // namespace bc
