/*
 * Pulls decimal numbers out of edit-list text with regular expressions and falls back to neutral
 * values where none can be read.
 */
#include "qemcore/Cdl.h"

#include <QRegularExpression>

namespace QemCore {

CdlSop ParseCdlSop(const QString& text)
{
    static const QRegularExpression group(QStringLiteral("\\((\\S+)\\s+(\\S+)\\s+(\\S+)\\)"));
    CdlSop sop;
    double* const targets[3] = {sop.mSlope, sop.mOffset, sop.mPower};
    int from = 0;
    for (double* target : targets) {
        const QRegularExpressionMatch match = group.match(text, from);
        if (!match.hasMatch())
            break;
        double values[3];
        bool all = true;
        for (int i = 0; i < 3 && all; ++i)
            values[i] = match.captured(i + 1).toDouble(&all);
        // A group is applied whole or not at all, yet a bad one still uses up its place: "(x y
        // z)(0 0 0)(2 2 2)" leaves the slope at 1 and sets offset 0 and power 2.
        if (all)
            for (int i = 0; i < 3; ++i)
                target[i] = values[i];
        from = match.capturedStart(0) + 1;  // the next group may begin inside this one
    }
    return sop;
}

double ParseCdlSaturation(const QString& text)
{
    // Characters are needed on both sides of the point: "SAT 0.9" gives 0.9, "SAT 1" the default.
    static const QRegularExpression number(QStringLiteral("(\\S+\\.\\S+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 1.0;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? value : 1.0;
}

}  // namespace QemCore
