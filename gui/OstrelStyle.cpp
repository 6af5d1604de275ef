#include "gui/OstrelStyle.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>

// The bundle lives in a static library, whose resource initialiser the linker
// drops unless it is called.
static void InitOstrelStyleResources()
{
    Q_INIT_RESOURCE(OstrelStyle);
}

void OstrelStyle::RegisterResources()
{
    InitOstrelStyleResources();
}

QString OstrelStyle::LoadStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

OstrelStyle::OstrelStyle()
{
    RegisterResources();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setStyleSheet(LoadStyleSheet(QStringLiteral(":/data/OstrelStyle/OstrelStyle.css")));
        QPalette palette = QApplication::palette();
        palette.setBrush(QPalette::Active, QPalette::Shadow, QBrush(Qt::black, Qt::SolidPattern));
        palette.setBrush(QPalette::Inactive, QPalette::Shadow, QBrush(Qt::black, Qt::SolidPattern));
        QApplication::setPalette(palette);
    }
}

OstrelStyle::~OstrelStyle() = default;

int OstrelStyle::MetricValue(int id) const
{
    switch (id) {
    case 0:
        return 20;
    case 1:
        return 2;
    case 2:
        return 40;
    case 3:
        return 22;
    case 4:
        return 4;
    case 5:
        return 32;
    case 6:
        return 6;
    case 7:
    case 8:
    case 9:
        return 8;
    case 10:
        return 3 * MetricValue(2) + 2 * MetricValue(4);
    case 11:
        return 2 * MetricValue(2) + MetricValue(4);
    default:
        return 0;
    }
}

void OstrelStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                               bool enabled, const QString& text, QPalette::ColorRole textRole) const
{
    if (text.isEmpty())
        return;
    if (enabled) {
        const QPen old = painter->pen();
        painter->setPen(QPen(palette.color(QPalette::Shadow), old.widthF(), Qt::SolidLine, Qt::SquareCap,
                             Qt::BevelJoin));
        painter->drawText(rect.translated(-1, -1), flags, text);
        painter->setPen(old);
    }
    BaseStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

void OstrelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    if (element == PE_IndicatorItemViewItemDrop && option && painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(QColor(255, 255, 255, 128));
        painter->setPen(Qt::NoPen);
        const QRect& r = option->rect;
        painter->drawRoundedRect(QRectF(QPointF(r.left(), r.top() - 3), QPointF(r.right(), r.top() + 3)), 3, 3,
                                 Qt::AbsoluteSize);
        painter->restore();
        return;
    }
    BaseStyle::drawPrimitive(element, option, painter, widget);
}

int OstrelStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    if (hint == SH_EtchDisabledText || hint == SH_DitherDisabledText)
        return 0;
    return BaseStyle::styleHint(hint, option, widget, returnData);
}
