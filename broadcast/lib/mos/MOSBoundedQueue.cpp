// The bound of a MOS queue: whether an item fits, and the queue's log lines.
#include "broadcast/lib/mos/MOSBoundedQueue.h"

#include "broadcast/lib/mos/MOSText.h"

namespace bc {

bool MOSQueueBound::Fits(const MOSQueueLoad& held, std::int64_t bytes) const
{
    // One item always goes, however large: a bound holds back what comes
    // behind it.
    if (held.count == 0 && held.bytes == 0)
        return true;
    return (maxCount <= 0 || held.count + 1 <= maxCount) && (maxBytes <= 0 || held.bytes + bytes <= maxBytes);
}

QString MOSQueueBound::LimitText() const
{
    const QString items = QString::number(maxCount) + QLatin1Char(' ') + QLatin1String(item) + QLatin1Char('s');
    if (maxBytes <= 0)
        return items;
    const QString bytes = QString::number(maxBytes) + QStringLiteral(" bytes");
    if (maxCount <= 0)
        return bytes + QStringLiteral(" of ") + QLatin1String(item) + QLatin1Char('s');
    return items + QStringLiteral(" or ") + bytes + QStringLiteral(" of them");
}

QString MOSQueueBound::HeldText(const MOSQueueLoad& held) const
{
    const QString bytes = QString::number(held.bytes) + QStringLiteral(" bytes");
    if (maxCount <= 0)
        return bytes;
    const QString items = QString::number(held.count) + QLatin1Char(' ') + QLatin1String(item) +
                          QLatin1String(held.count == 1 ? "" : "s");
    return maxBytes <= 0 ? items : items + QStringLiteral(" (") + bytes + QLatin1Char(')');
}

QString MOSQueueBound::LogLoss(const MOSQueueLoad& held, std::int64_t bytes, const QString& what) const
{
    const QString after = *aftermath ? QStringLiteral("; ") + QLatin1String(aftermath) : QString();
    const QString waits = QLatin1String(" wait ") + QLatin1String(waitsFor);
    QString text;
    switch (whenFull) {
    case MOSWhenFull::RefuseNew:
        text = HeldText(held) + waits + QStringLiteral(", at the bound of ") + LimitText() +
               QStringLiteral(": the next ones are refused (first ") + what + QLatin1Char(')') + after +
               QLatin1Char('.');
        break;
    case MOSWhenFull::DropOldest:
        text = QStringLiteral("More than ") + LimitText() + waits + QStringLiteral(": the oldest are dropped (first ") +
               what + QStringLiteral("), the others are kept in their order") + after + QLatin1Char('.');
        break;
    case MOSWhenFull::Close:
        text = (what.isEmpty() ? QStringLiteral("The ") + QLatin1String(item) + QStringLiteral(" queue") : what) +
               QStringLiteral(" closed: ") + HeldText(held) + waits + QStringLiteral(", and this ") +
               QLatin1String(item) + QStringLiteral(" of ") + QString::number(bytes) +
               QStringLiteral(" bytes would take them past the bound of ") + LimitText() +
               QStringLiteral("; what waits is dropped") + after + QLatin1Char('.');
        break;
    }
    MOSLog(QemCore::LogWarning, text);
    return text;
}

QString MOSQueueBound::LogRunEnd(int count) const
{
    QString text;
    switch (whenFull) {
    case MOSWhenFull::RefuseNew:
        text = QStringLiteral("%1 %2(s) were refused while others waited %3.")
                   .arg(QString::number(count), QLatin1String(item), QLatin1String(waitsFor));
        break;
    case MOSWhenFull::DropOldest:
        text = QStringLiteral("%1 %2(s) were dropped while they waited %3.")
                   .arg(QString::number(count), QLatin1String(item), QLatin1String(waitsFor));
        break;
    case MOSWhenFull::Close:
        return text;
    }
    MOSLog(QemCore::LogWarning, text);
    return text;
}

} // namespace bc
