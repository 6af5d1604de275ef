/*
 * Replaces the quoted values of pass and runaspass settings in a text with a fixed mask.
 */
#include "cms/browser/core/tree/LogMask.h"

#include <QRegularExpression>

namespace cms {

QString MaskSecrets(const QString& text)
{
    if (!text.contains(QLatin1String("pass"), Qt::CaseInsensitive))
        return text;
    // The closing quote is optional, so a value cut off before it is masked to the end of the
    // text.
    static const QRegularExpression secret(QStringLiteral("(\\b(?:runas)?pass\\s*=\\s*)(\"[^\"]*\"?|'[^']*'?)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1\"***\""));
    return masked;
}

}  // namespace cms
