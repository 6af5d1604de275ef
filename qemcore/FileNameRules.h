// Media kinds by file extension, the frame-number placeholder of image
// sequences ("%d", "%04d", ...), Avid Interplay path forms and the texts that
// report loading and saving of the path-mapping configuration.
#pragma once

#include <QSet>
#include <QString>

namespace QemCore {

// The widest field the frame-number placeholder pads to; a wider field in a
// pattern pads to this width.
constexpr int kMaxFrameNumberWidth = 64;

// True when the name ends with one of the kind's extensions (case-insensitive).
bool IsAudioFile(const QString& fileName);
bool IsVideoFile(const QString& fileName);

// The part after the last '/'; the whole text without one.
QString GetFileName(const QString& path);
// The text after the last '.'; empty without one or when a '/' follows it.
QString GetFileExtension(const QString& path);

// True when the text contains the placeholder "%\d*d".
bool HasFramePattern(const QString& text);
// Replaces the last placeholder of text by number, padded with '0' to the
// placeholder's field width; without a placeholder the text stays. Returns
// the (changed) text.
QString& ApplyFrameNumber(QString& text, qint64 number);
// Doubles every '%' but those of the last placeholder, when that lies in the
// file name (after the last '/'); otherwise every '%'.
QString EscapeOutsideFramePattern(const QString& text);
// Turns the last run of digits of the file name (at most its last nine) into
// "%0<count>d" and sets firstNumber to their value; a name without digits, an
// empty name or one with a placeholder comes back unchanged.
QString MakeFramePattern(const QString& path, int& firstNumber);
// False for audio and video files; otherwise true when the upper-case
// extension is not empty and not in excludedExtensions.
bool IsSequenceCandidate(const QString& path, const QSet<QString>& excludedExtensions);
// MakeFramePattern of a sequence candidate, else the path unchanged.
QString ToSequencePattern(const QString& path, const QSet<QString>& excludedExtensions);

// "INTERPLAY:/" or "INTERPLAY:".
QString InterplayPathPrefix(bool withSlash);
// The path begins with "INTERPLAY:/" (case-insensitive).
bool IsInterplayPath(const QString& path);
// The second '/'-separated part (empty parts count) of a path whose first
// part begins with "INTERPLAY:"; else empty.
QString GetInterplayDriveName(const QString& path);
QString InterplayFileSystemName();  // "AVIDINTERPLAY"
QString AvidFosFileSystemName();    // "AVIDFOS"

// The text that reports a result code of the path-mapping loader; code 0
// gives the empty text. isError is false for codes 0 and 4.
QString PathMappingStatusText(int code, bool saving, bool translate, bool& isError);

}  // namespace QemCore
