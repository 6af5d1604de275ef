/*
 * Reads, prints and orders versions held as four integers, so each operation walks the parts in
 * order.
 */
#include "cms/browser/core/tree/VersionNumber.h"

#include <QStringList>

namespace cms {

VersionNumber VersionNumber::FromString(const QString& text)
{
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char('.'), Qt::KeepEmptyParts);
    VersionNumber version;
    for (int i = 0; i < 4; ++i) {
        if (i >= parts.size()) {
            version.mParts[i] = 0;
            continue;
        }
        bool ok = false;
        version.mParts[i] = parts.at(i).toInt(&ok, 10);
        if (!ok)
            return VersionNumber();
    }
    return version;
}

QString VersionNumber::ToString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(mParts[0]).arg(mParts[1]).arg(mParts[2]).arg(mParts[3]);
}

int VersionNumber::Compare(const VersionNumber& other) const
{
    for (int i = 0; i < 4; ++i)
        if (mParts[i] != other.mParts[i])
            return mParts[i] < other.mParts[i] ? -1 : 1;
    return 0;
}

}  // namespace cms
