// Ordering of two variant values as the configuration models compare them.
#pragma once

#include <QVariant>

namespace QemCore {

// 0 when either value is invalid; when both read as 64-bit integers, their
// numeric order; otherwise the order of their texts (QString::compare,
// case-sensitive). Gives -1, 0 or 1.
int compareVariantValues(const QVariant& a, const QVariant& b);

}  // namespace QemCore
