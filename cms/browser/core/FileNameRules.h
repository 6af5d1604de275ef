// File-name rules of the content core that clips and the channel client
// share: the name and extension of a path, the frame-number placeholder of
// image sequences ("%\d*d", its last occurrence counts), and the path form of
// Avid Interplay locations ("INTERPLAY:/" followed by the drive name and the
// folders). Separators are "/". All functions are pure and reentrant.
#pragma once

#include <QString>

namespace cms {

// The part after the last "/"; the whole text when there is none.
QString GetFileName(const QString& path);
// The text after the last "."; empty when there is no "." or the last "/"
// comes after it.
QString GetFileExtension(const QString& path);

// True when the text holds a frame-number placeholder.
bool HasFramePattern(const QString& text);
// Replaces the last placeholder of text by number, zero-padded to the width
// written between "%" and "d" (a longer number is not cut); returns the
// changed text. A text without placeholder stays unchanged.
QString ApplyFrameNumber(QString& text, qint64 number);
// Doubles every "%" except those of the last placeholder when it lies in the
// last path component, so that the result is a printf-style format in which
// only the placeholder takes an argument.
QString EscapeOutsideFramePattern(const QString& text);

// "INTERPLAY:/" or "INTERPLAY:".
QString InterplayPathPrefix(bool withSlash);
// The path begins with "INTERPLAY:/" (any letter case).
bool IsInterplayPath(const QString& path);
// The second part of the path split at "/" (empty parts kept) when there
// are at least two and the first begins with "INTERPLAY:" (any letter case);
// else empty.
QString GetInterplayDriveName(const QString& path);

}  // namespace cms
