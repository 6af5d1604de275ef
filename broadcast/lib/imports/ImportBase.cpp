/*
 * Holds what an importer needs besides its format: frame rate settings, user messages, logging,
 * and helpers for timecodes, names and text decoding. The setters log through the same Log method
 * as the importers, and messages are kept apart from the log.
 */
#include "broadcast/lib/imports/ImportBase.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/Timecode.h"

#include <QByteArray>
#include <QTextCodec>
#include <QTextStream>

namespace bc {

ImportBase::ImportBase()
{
    // 25 frames per second without drop frame applies until an importer sets something else.
    SetFramerate(25000);
    SetDropframe(false);
}

ImportBase::~ImportBase() = default;

void ImportBase::Log(int level, const QString& text)
{
    // Level 0 and below also reach the program log as warnings; higher levels go only to a stream
    // whose level is high enough.
    if (level <= 0)
        QEM_LOG(QemCore::LogWarning, 0, "Import", text.toUtf8().constData());
    if (mLogStream && mLogLevel >= level) {
        *mLogStream << text << Qt::endl;
        mLogStream->flush();
    }
}

void ImportBase::AddMessage(const QString& text)
{
    mMessages += text;
    mMessages += QLatin1Char('\n');
}

void ImportBase::SetFramerate(std::int32_t framerate)
{
    Log(2, QStringLiteral("ImportBase::SetFramerate, framerate=%1").arg(framerate));
    mFramerate = framerate;
}

void ImportBase::SetDropframe(bool dropframe)
{
    Log(2, QStringLiteral("ImportBase::SetDropframe, dropframe=%1").arg(dropframe ? 1 : 0));
    mDropframe = dropframe;
}

void ImportBase::SetLogStream(QTextStream* stream, std::int32_t level)
{
    // Only the pointer is kept, so the stream must outlive its use here or be replaced with null
    // first.
    mLogStream = stream;
    mLogLevel = level;
}

QString NormalizeTimecodeSeparators(const QString& text)
{
    QString result(text);
    result.replace(QLatin1Char(','), QLatin1Char(':'));
    result.replace(QLatin1Char('.'), QLatin1Char(':'));
    result.replace(QLatin1Char(';'), QLatin1Char(':'));
    return result;
}

std::int32_t TimecodeColumnToFrames(const QString& text, std::int32_t framerate, bool dropframe)
{
    // Separators are unified first, so "01:00:00;12" is read as "01:00:00:12" and drop frame
    // depends on the flag alone.
    const std::int64_t frames =
        QemCore::TimecodeStringToFrames(NormalizeTimecodeSeparators(text), framerate, dropframe);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames)));
}

QString RemoveInvalidNameChars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (c != '/' && c != '\\' && c != '%' && c != '*' && c != '\'' && c != '&')
            result += c;
    return result;
}

QString DecodeEditListText(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Bytes that are not complete, valid UTF-8 are all decoded again as Windows-1252, in which a
    // lone 0xE9 is "é".
    if (state.invalidChars > 0 || state.remainingChars > 0)
        text = QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
    // CR-LF ends a line as LF does, and so does a CR alone: the lines are
    // the file's own, for the line numbers of the messages.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar& c : text) {
        if (c == QLatin1Char('\r'))
            c = QLatin1Char('\n');
        else if (c.unicode() == 0)
            c = QLatin1Char(' ');
    }
    return text;
}

}  // namespace bc
