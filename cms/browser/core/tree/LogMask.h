// Log lines must never carry a password: documents of the peer network may
// hold one in a "pass" or "runaspass" attribute (configuration answers and
// job requests). MaskSecrets replaces such values with a fixed mask.
#pragma once

#include <QString>

namespace cms {

// The text with the value of every pass="..." and runaspass="..." (also in
// single quotes, any letter case) replaced by "***".
QString MaskSecrets(const QString& text);

}  // namespace cms
