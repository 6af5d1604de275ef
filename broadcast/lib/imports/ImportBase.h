// What the edit-list importers share: user messages of the last load, an
// optional import log, frame rate and drop-frame mode, the load operation,
// the text decoding of edit-list files and the small text rules of names and
// timecodes.
#pragma once

#include <QString>

#include <cstdint>

class QByteArray;
class QTextStream;

namespace bc {

class ImportBase {
public:
    ImportBase();
    virtual ~ImportBase();
    ImportBase(const ImportBase&) = delete;
    ImportBase& operator=(const ImportBase&) = delete;

    // Reads the file into the importer's clip list; true when it gave a
    // usable list. split asks for clips cut into a video and an audio part.
    virtual bool LoadFile(const QString& path, bool split) = 0;

    // Level 0 marks errors, 2 progress and detail. A line reaches the
    // attached stream when its level is at most the stream's level; errors
    // also reach the installation's log.
    void Log(int level, const QString& text);
    // Appends the text and a line break to the user messages.
    void AddMessage(const QString& text);
    // Frame rate in milli-frames per second (25000 = 25 fps).
    void SetFramerate(std::int32_t framerate);
    void SetDropframe(bool dropframe);

    // Diagnostics: where import log lines go (not owned; null for none).
    void SetLogStream(QTextStream* stream, std::int32_t level);

    const QString& GetMessages() const { return mMessages; }
    const QString& GetFileText() const { return mFileText; }
    std::int32_t GetFramerate() const { return mFramerate; }
    bool GetDropframe() const { return mDropframe; }

protected:
    QString mMessages;
    QString mFileText;
    QTextStream* mLogStream = nullptr;
    std::int32_t mLogLevel = 0;
    std::int32_t mFramerate = 25000;
    bool mDropframe = false;
};

// Every ',', '.' and ';' becomes ':'.
QString NormalizeTimecodeSeparators(const QString& text);
// The text without '/', '\\', '%', '*', '\'' and '&'.
QString RemoveInvalidNameChars(const QString& text);
// Frames of a timecode column (separators normalised) at the rate in
// milli-frames per second; only the low 32 bits are kept, so a text that is
// no timecode gives -1.
std::int32_t TimecodeColumnToFrames(const QString& text, std::int32_t framerate, bool dropframe);
// The text of an edit-list file: UTF-8 (a leading byte-order mark dropped),
// or Windows-1252 when the bytes are no valid UTF-8; CR-LF and a carriage
// return alone become one line feed, so the lines are the file's own, and a
// NUL becomes a blank.
QString DecodeEditListText(const QByteArray& bytes);

}  // namespace bc
