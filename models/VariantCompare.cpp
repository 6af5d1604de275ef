/*
 * Tries validity, then integers, then text, and the first step that applies decides; the texts "9"
 * and "10" both convert, so they order as 9 before 10.
 */
#include "models/VariantCompare.h"

namespace QemCore {

int compareVariantValues(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return 0;
    bool okA = false, okB = false;
    const qlonglong numberA = a.toLongLong(&okA);
    const qlonglong numberB = b.toLongLong(&okB);
    // Comparing rather than subtracting avoids overflow between far-apart values.
    if (okA && okB)
        return numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
    const int order = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace QemCore
