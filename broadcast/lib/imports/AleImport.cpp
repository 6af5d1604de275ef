/*
 * Turns the text of a log file into clip nodes in mNodes, one line at a time. LoadFile decodes the
 * file and passes the text to ParseString, which remembers the current section and sends every
 * other line to the parser for that section. The sections depend on each other: the heading
 * supplies the frame rate and a fallback reel, and the column line gives the cells their meaning,
 * so both have to come before the rows that use them. mRecordPosition carries over from row to row
 * and places the clips back to back.
 */
#include "broadcast/lib/imports/AleImport.h"

#include "broadcast/lib/values/ClipParameter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cmath>
#include <memory>

namespace bc {

namespace {

// The highest rate a heading may name: 1000 frames per second.
constexpr double kMaxAleFramerate = 1000000.0;

// Translations are looked up under the context name given here, so changing that name would detach
// these messages from their existing translations.
QString AleTr(const char* text)
{
    return QCoreApplication::translate("bc::ImportALE", text);
}

}  // namespace

template <typename T>
ImportALE<T>::ImportALE()
{
    Clear();
}

template <typename T>
ImportALE<T>::~ImportALE()
{
    mNodes.Clear();
}

// The constructor uses this to set the defaults. ParseString itself resets only the record
// position, so call this first when nodes, columns and properties from an earlier parse must not
// carry over.
template <typename T>
void ImportALE<T>::Clear()
{
    mNodes.Clear();
    mColumnTypes.clear();
    mTape.clear();
    mFieldDelimiter.clear();
    mVideoFormat.clear();
    mAudioFormat.clear();
    mFilmFormat = AleFilmNone;
    mRecordPosition = 0;
    // Rates are held in thousandths of a frame per second, so 25000 means 25 fps.
    ImportBase::SetFramerate(25000);
    SetDropframe(false);
}

template <typename T>
bool ImportALE<T>::LoadFile(const QString& path, bool split)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(0, QStringLiteral("ImportALE::LoadFile, Error: Opening file: %1 failed.").arg(path));
        return false;
    }
    mFileText = DecodeEditListText(file.readAll());
    file.close();
    if (!ParseString(mFileText, split)) {
        Log(0, QStringLiteral("ImportALE::LoadFile, Error: Calling ParseString() (filename: %1) failed.").arg(path));
        return false;
    }
    return true;
}

template <typename T>
bool ImportALE<T>::ParseString(const QString& text, bool split)
{
    // Empty lines are kept in the split, so that a message names the line
    // as the file counts it (from 1).
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting even an empty text yields one empty entry, so testing the list for emptiness would
    // not catch it. Instead, at least one line must have content.
    bool anyLine = false;
    for (const QString& line : lines)
        anyLine = anyLine || !line.isEmpty();
    if (!anyLine) {
        Log(0, QStringLiteral("ImportALE::ParseString, Error: list of lines is empty."));
        return false;
    }
    mRecordPosition = 0;
    enum Section { None, Heading, Column, Data } section = None;
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        if (line.isEmpty())
            continue;
        mLineNumber = index + 1;
        bool ok = true;
        // Section names must match the whole line exactly, including case. "Data" followed by a
        // space is handled as content of the current section.
        if (line == QLatin1String("Heading")) {
            section = Heading;
        } else if (line == QLatin1String("Column")) {
            section = Column;
        } else if (line == QLatin1String("Data")) {
            section = Data;
        } else {
            // Empty lines are skipped above, so the parsers' own checks for an empty line matter
            // only when they are called directly.
            switch (section) {
            case Heading: ok = ParseGlobalHeadingLine(line); break;
            case Column: ok = ParseColumnHeadings(line); break;
            case Data: ok = ParseDataLine(line, split); break;
            // Content before the first section name has no parser to go to, so it ends the parse.
            case None:
                Log(0, QStringLiteral("ImportALE::ParseString, Error: unknown type of section. Parsing is aborted."));
                ok = false;
                break;
            }
        }
        if (!ok) {
            Log(0, QStringLiteral("ImportALE::ParseString, Error: Parsing failed."));
            Log(0, QStringLiteral("ImportALE::ParseString, Invalid line: %1").arg(line));
            return false;
        }
    }
    return true;
}

template <typename T>
bool ImportALE<T>::ParseGlobalHeadingLine(const QString& line)
{
    if (line.isEmpty()) {
        Log(0, QStringLiteral("ImportALE::ParseGlobalHeadingLine, Error: Line of global heading is empty."));
        return false;
    }
    // Only the first two parts count: "FPS", a tab and "25" gives the key FPS and the value "25".
    // A line without a tab gives an empty value. Unknown keys are logged by SetGlobalProperty, but
    // the parse goes on.
    const QStringList parts = line.split(QLatin1Char('\t'));
    SetGlobalProperty(GetGlobalPropertyType(parts.at(0)), parts.size() > 1 ? parts.at(1) : QString());
    return true;
}

template <typename T>
void ImportALE<T>::SetGlobalProperty(AleGlobalProperty type, const QString& value)
{
    switch (type) {
    case AleGlobalFieldDelim: mFieldDelimiter = value; break;
    case AleGlobalVideoFormat: mVideoFormat = value; break;
    case AleGlobalAudioFormat: mAudioFormat = value; break;
    case AleGlobalTape: mTape = value; break;
    case AleGlobalFilmFormat:
        // The match is by substring, with the comma and no space: "35mm,3perf" is recognised,
        // while "35mm" alone ends as AleFilmNone.
        if (value.contains(QLatin1String("16mm")))
            mFilmFormat = AleFilm16mm;
        else if (value.contains(QLatin1String("35mm,3perf")))
            mFilmFormat = AleFilm35mm3Perf;
        else if (value.contains(QLatin1String("35mm,4perf")))
            mFilmFormat = AleFilm35mm4Perf;
        else
            mFilmFormat = AleFilmNone;
        break;
    case AleGlobalFps: SetFramerate(value); break;
    case AleGlobalUnknown:
        Log(0, QStringLiteral("ImportALE::SetGlobalProperty, Error: Unknown global property type detected, "
                              "value: '%1'.")
                   .arg(value));
        break;
    }
}

template <typename T>
void ImportALE<T>::SetFramerate(const QString& value)
{
    // Rates are whole milli-frames: the decimal text is rounded to the
    // nearest one, since "23.976" x 1000 lies just below 23976 in binary.
    bool isInteger = false;
    // Whole numbers are tried first and need no rounding: "25" becomes 25000. Otherwise the text
    // is read as a decimal, and "29.97" becomes 29970.
    const qlonglong whole = value.toLongLong(&isInteger, 10);
    bool isNumber = isInteger;
    double rate = isInteger ? static_cast<double>(whole) * 1000.0 : value.toDouble(&isNumber) * 1000.0;
    // Rounding comes before the range check, so a tiny rate such as "0.0001" becomes 0 and is
    // rejected instead of being stored as 0.
    if (!isInteger && isNumber)
        rate = std::round(rate);
    std::int32_t framerate = 25000;
    // The check also makes the cast to 32 bits fit, and a NaN fails the first comparison. Text
    // that is no number, zero, negative values and anything above 1000 fps are logged and leave
    // the default of 25 fps.
    if (isNumber && rate > 0.0 && rate <= kMaxAleFramerate) {
        framerate = static_cast<std::int32_t>(rate);
        if (framerate == 23970)
            framerate = 23976;
    } else {
        Log(0, QStringLiteral("ImportALE::SetFramerate, Error: Invalid string '%1'.").arg(value));
    }
    ImportBase::SetFramerate(framerate);
}

template <typename T>
AleGlobalProperty ImportALE<T>::GetGlobalPropertyType(const QString& key)
{
    if (key == QLatin1String("FIELD_DELIM"))
        return AleGlobalFieldDelim;
    if (key == QLatin1String("VIDEO_FORMAT"))
        return AleGlobalVideoFormat;
    if (key == QLatin1String("FILM_FORMAT"))
        return AleGlobalFilmFormat;
    if (key == QLatin1String("AUDIO_FORMAT"))
        return AleGlobalAudioFormat;
    if (key == QLatin1String("TAPE"))
        return AleGlobalTape;
    if (key == QLatin1String("FPS"))
        return AleGlobalFps;
    return AleGlobalUnknown;
}

template <typename T>
bool ImportALE<T>::ParseColumnHeadings(const QString& line)
{
    if (line.isEmpty()) {
        Log(0, QStringLiteral("ImportALE::ParseColumnHeading, Error: No column headings present."));
        return false;
    }
    // A column is known by its position, counted from 0, and data cells are matched to it by the
    // same index. Names are trimmed first because the lookup compares them exactly.
    const QStringList parts = line.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i)
        SetTypeOfColumn(i, GetColumnTypeByName(parts.at(i).trimmed()));
    return true;
}

template <typename T>
AleColumnType ImportALE<T>::GetColumnTypeByName(const QString& heading)
{
    struct Entry {
        const char* heading;
        AleColumnType type;
    };
    // Several headings may share one type, such as "Reel #" and "Tape". If a row fills both
    // columns, the rightmost non-empty cell wins, as ParseDataLine reads from left to right.
    static const Entry entries[] = {
        {"Name", AleColumnName},         {"Tracks", AleColumnTracks},     {"Start", AleColumnStart},
        {"End", AleColumnEnd},           {"Audio", AleColumnAudio},       {"AUDIO_FORMAT", AleColumnAudio},
        {"FPS", AleColumnFps},           {"CFPS", AleColumnFps},          {"Reel #", AleColumnReel},
        {"Tape", AleColumnReel},         {"COMMENTS", AleColumnComments}, {"Comments", AleColumnComments},
        {"KN Start", AleColumnKnStart},  {"KN End", AleColumnKnEnd},      {"Camroll", AleColumnCamroll},
        {"Labroll", AleColumnLabroll},   {"Scene", AleColumnScene},       {"Take", AleColumnTake},
        {"Project", AleColumnProject},   {"Duration", AleColumnDuration}, {"ASC_SOP", AleColumnAscSop},
        {"ASC_SAT", AleColumnAscSat},
    };
    for (const Entry& entry : entries)
        if (heading == QLatin1String(entry.heading))
            return entry.type;
    return AleColumnUnknown;
}

template <typename T>
void ImportALE<T>::SetTypeOfColumn(std::int32_t index, AleColumnType type)
{
    if (index < 0) {
        Log(0, QStringLiteral("ImportALE::SetTypeOfColumn, Error: Invalid column value."));
        return;
    }
    mColumnTypes[index] = type;
}

template <typename T>
AleColumnType ImportALE<T>::GetTypeOfColumn(std::int32_t index)
{
    // find() is used so that a lookup adds no entry to the map. A row with more cells than there
    // are headings gets AleColumnUnknown for the extra ones, and ParseDataLine ignores them.
    const auto found = mColumnTypes.find(index);
    if (found == mColumnTypes.end()) {
        Log(0, QStringLiteral("ImportALE::GetTypeOfColumn, Error: Column value missing at map."));
        return AleColumnUnknown;
    }
    return found->second;
}

template <typename T>
bool ImportALE<T>::ParseDataLine(const QString& line, bool split)
{
    if (line.isEmpty()) {
        Log(0, QStringLiteral("ImportALE::ParseDataLine, Error: No data present."));
        return false;
    }
    const QStringList cells = line.split(QLatin1Char('\t'));
    auto node = std::make_unique<T>(0);
    for (int i = 0; i < cells.size(); ++i) {
        const QString& cell = cells.at(i);
        // An empty cell leaves the field as it was, so it cannot wipe a value set by an earlier
        // column of the same type.
        if (cell.isEmpty())
            continue;
        switch (GetTypeOfColumn(i)) {
        case AleColumnName: node->mClipName = RemoveInvalidNameChars(cell); break;
        case AleColumnTracks: node->SetChannels(cell.toUtf8().constData()); break;
        // Start and End both recompute the in and out points, so the two columns may come in
        // either order. With Start at frame 100 and End at 150, the later of the two calls sets 0
        // to 50.
        case AleColumnStart:
            node->mVtrInpoint = TimecodeColumnToFrames(cell, mFramerate, mDropframe);
            node->SetInOut(0, node->mVtrOutpoint - node->mVtrInpoint);
            break;
        case AleColumnEnd:
            node->mVtrOutpoint = TimecodeColumnToFrames(cell, mFramerate, mDropframe);
            node->SetInOut(0, node->mVtrOutpoint - node->mVtrInpoint);
            break;
        case AleColumnReel: node->mReel = RemoveInvalidNameChars(QString(cell).remove(QLatin1Char(' '))); break;
        case AleColumnComments: node->mComment = cell; break;
        default: break;
        }
    }
    // The TAPE value from the heading stands in when the row names no reel of its own.
    if (node->mReel.isEmpty())
        node->mReel = mTape;

    if (node->mVtrInpoint >= 0 && node->mVtrOutpoint >= 0) {
        std::int64_t duration = static_cast<std::int64_t>(node->mVtrOutpoint) - node->mVtrInpoint;
        // Equal Start and End count as one frame: 100 and 100 become 100 and 101.
        if (duration == 0) {
            node->mVtrOutpoint = node->mVtrInpoint + 1;
            node->SetInOut(0, 1);
            duration = 1;
        }
        // The end is exclusive and becomes the next start: clips of 50 and 25 frames take 0 to 50
        // and 50 to 75. A row with a negative length does not advance the position, so it leaves
        // no gap.
        if (duration > 0) {
            node->mTimelineStart = static_cast<std::int32_t>(mRecordPosition);
            node->mTimelineEnd = static_cast<std::int32_t>(mRecordPosition + duration);
            mRecordPosition += duration;
        }
    }
    // Returning true for a row that is left out lets the remaining rows load. The cell count is
    // tested first, because a row without tabs would also lack a readable Start and End.
    if (!node->IsValid()) {
        // Not a clip: left out, and the user hears which line and why.
        QString reason;
        if (cells.size() < 2)
            reason = AleTr("it holds no tab-separated columns");
        else if (node->mVtrInpoint < 0 || node->mVtrOutpoint < 0)
            reason = AleTr("it has no readable Start and End");
        else
            reason = AleTr("its End lies before its Start");
        AddMessage(AleTr("Line %1 is not a clip and was left out: %2.").arg(mLineNumber).arg(reason));
        Log(2, QStringLiteral("ImportALE::ParseDataLine, line %1 left out: %2").arg(mLineNumber).arg(reason));
        return true;
    }

    // The raw pointer is taken before std::move hands the node to mNodes, since the splitting
    // below still needs it.
    T* appended = node.get();
    const QString channels = appended->mChannels;
    mNodes.Append(std::move(node));
    if (split && appended->mAudioRouting.GetActiveOutputMask() != 0) {
        if (appended->mVideoEnabled) {
            // The video mark is removed so that only audio channels are passed on: "V,A1" becomes
            // "A1". The second removal catches a V with no comma after it.
            const QByteArray audio = QString(channels).remove(QLatin1String("V,")).remove(QLatin1Char('V')).toUtf8();
            SplitVideoAndAudio(mNodes, appended, audio.constData());
        } else {
            // With no video there is nothing to split off, so the node stays whole and is only
            // marked.
            appended->mAudioPart = 1;
        }
    }
    return true;
}

// The member definitions live in this file and the header declares this instance extern, so using
// the template with another node type needs its own instantiation here, or linking fails.
template class ImportALE<ClipParameterNode>;

}  // namespace bc
