/*
 * Takes film edge codes apart with one regular expression and turns count and offset into a frame
 * number. KeyKodeToFrames builds on ParseKeyKode but ignores manufacturer, film type and prefix,
 * so codes that differ only in those give the same number.
 */
#include "qemcore/KeyKode.h"

#include <QRegularExpression>

namespace QemCore {

bool ParseKeyKode(const QString& text, QString& manufacturer, QString& filmType, int& prefix, int& count,
                  int& offset)
{
    // Lazy quantifiers: blanks between the parts are taken as sparingly as
    // the rest of the code allows.
    static const QRegularExpression pattern(
        QStringLiteral("(.{2})\\s*(.{2})\\s*(.{4})(?:\\-|\\s)(.{4})\\S(.{2})"),
        QRegularExpression::InvertedGreedinessOption | QRegularExpression::DotMatchesEverythingOption);
    // The pattern is not anchored, so the code may stand anywhere inside a longer text.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    manufacturer = match.captured(1);
    filmType = match.captured(2);
    bool prefixOk = false, countOk = false, offsetOk = false;
    prefix = match.captured(3).toInt(&prefixOk, 10);
    count = match.captured(4).toInt(&countOk, 10);
    offset = match.captured(5).toInt(&offsetOk, 10);
    return prefixOk && countOk && offsetOk;
}

int KeyKodeFilmFormat(const QString& gaugeName)
{
    // The names are compared exactly, including case: "35MM4P" gives KeyKodeUnknown.
    if (gaugeName == QLatin1String("35mm4p"))
        return KeyKode35mm4p;
    if (gaugeName == QLatin1String("35mm3p"))
        return KeyKode35mm3p;
    if (gaugeName == QLatin1String("16mm"))
        return KeyKode16mm;
    if (gaugeName == QLatin1String("35mm4a"))
        return KeyKode35mm4a;
    if (gaugeName == QLatin1String("35mm3a"))
        return KeyKode35mm3a;
    return KeyKodeUnknown;
}

std::int64_t KeyKodeToFrames(const QString& text, int gauge)
{
    QString manufacturer, filmType;
    int prefix = 0, count = 0, offset = 0;
    if (!ParseKeyKode(text, manufacturer, filmType, prefix, count, offset))
        return -1;
    // "KJ 23 1234 5678+12" gives 5678 x 20 + 12 = 113572 for 16 mm and 5678 x 16 + 12 = 90860 for
    // any other gauge, KeyKodeUnknown included.
    const int framesPerUnit = gauge == KeyKode16mm ? 20 : 16;
    return static_cast<std::int64_t>(count) * framesPerUnit + offset;
}

}  // namespace QemCore
