/*
 * Draws a tool button by hand: paintEvent fills Qt's style option, has the style draw the panels,
 * menu arrow and focus frame, and hands the button part's rectangle to DrawLabel for the arrow,
 * text or icon. The text alignment and elide mode steer that drawing, and the elide mode the
 * minimum size too. A menu has to come in through SetMenu, not Qt's setMenu, because SetMenu makes
 * the connections that open it on a click and bound its width in SlotAboutToShow.
 */
#include "gui/ToolButton.h"

#include "gui/BaseStyle.h"
#include "gui/PushButton.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace QemGui {

namespace {

const QColor HighlightBlue(0, 147, 221);
constexpr int MenuWidthReduction = 45;

QString Elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width)
{
    if (mode == Qt::ElideNone)
        return text;
    return metrics.elidedText(text, mode, width);
}

}  // namespace

ToolButton::ToolButton(QWidget* parent) : QToolButton(parent) {}

ToolButton::ToolButton(QMenu* menu, QWidget* parent) : QToolButton(parent)
{
    SetMenu(menu);
}

// The old menu is let go but not deleted, since Qt's setMenu takes no ownership. Its connections
// are cut first; otherwise clicked() would be tied to showMenu() once more with each new menu.
void ToolButton::SetMenu(QMenu* newMenu)
{
    if (QMenu* old = menu()) {
        disconnect(old, SIGNAL(aboutToShow()), this, SLOT(SlotAboutToShow()));
        disconnect(this, SIGNAL(clicked()), this, SLOT(showMenu()));
    }
    setMenu(newMenu);
    if (!newMenu) {
        setPopupMode(QToolButton::DelayedPopup);
        return;
    }
    setPopupMode(QToolButton::MenuButtonPopup);
    connect(newMenu, SIGNAL(aboutToShow()), this, SLOT(SlotAboutToShow()));
    connect(this, SIGNAL(clicked()), this, SLOT(showMenu()));
}

void ToolButton::SetTextAlignment(Qt::Alignment alignment)
{
    mTextAlignment = alignment;
    update();
}

void ToolButton::SetElideMode(Qt::TextElideMode mode)
{
    mElideMode = mode;
    // minimumSizeHint depends on the mode, so the layout has to ask again; a new alignment needs
    // only a repaint.
    updateGeometry();
    update();
}

void ToolButton::SlotAboutToShow()
{
    // Goes out before the menu is measured, so a directly connected receiver can still fill it and
    // the width below fits the new entries.
    emit SignalAboutToShowMenu();
    QMenu* popup = menu();
    if (!popup)
        return;
    // The menu lays out its actions before its width is bounded; Qt sizes
    // and shows it right after this signal.
    popup->ensurePolished();
    // For a button 120 wide and a menu hint of 200 the reduced value is 155, so the popup may be
    // 120 to 155 wide. A hint of 140 gives 95, and qMax lifts the maximum to 120 so that it does
    // not fall below the minimum.
    const int preferred = popup->sizeHint().width() - (BaseStyle::IsMenuWidthKept() ? 0 : MenuWidthReduction);
    popup->setMinimumWidth(width());
    popup->setMaximumWidth(qMax(width(), preferred));
}

QSize ToolButton::minimumSizeHint() const
{
    if (mElideMode == Qt::ElideNone)
        return QToolButton::minimumSizeHint();
    return QSize(93, 15);
}

bool ToolButton::event(QEvent* event)
{
    // Asked before Qt handles the event: ignoring it and returning false is what makes Qt offer
    // mouse and wheel input to the parent.
    if (PassButtonEventToParent(this, event)) {
        event->ignore();
        return false;
    }
    return QToolButton::event(event);
}

void ToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyle* s = style();
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = text();
    // Replaces the flags from initStyleOption, Arrow included, so with a menu part DrawLabel goes
    // on to text or icon even when an arrow type is set.
    if (popupMode() == QToolButton::MenuButtonPopup)
        option.features = QStyleOptionToolButton::MenuButtonPopup;

    const QRect buttonRect = s->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
    s->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);

    QStyle::State buttonState = option.state;
    if (autoRaise() && !(buttonState & QStyle::State_MouseOver))
        buttonState &= ~QStyle::State_Raised;
    QStyle::State menuState = buttonState;
    if (option.activeSubControls & QStyle::SC_ToolButton)
        buttonState |= QStyle::State_Sunken;
    if (option.activeSubControls & QStyle::SC_ToolButtonMenu)
        menuState |= QStyle::State_Sunken;
    // A part gets a panel of its own only with one of these flags. An auto-raise button that is
    // not hovered, pressed or checked lost Raised above and adds none.
    const QStyle::State visible = QStyle::State_Raised | QStyle::State_Sunken | QStyle::State_On;

    QStyleOption part = option;
    if ((option.subControls & QStyle::SC_ToolButton) && (buttonState & visible)) {
        part.rect = buttonRect;
        part.state = buttonState;
        s->drawPrimitive(QStyle::PE_PanelButtonTool, &part, &painter, this);
    }
    if (option.subControls & QStyle::SC_ToolButtonMenu) {
        part.rect = s->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
        part.state = menuState;
        if (menuState & visible)
            s->drawPrimitive(QStyle::PE_PanelButtonTool, &part, &painter, this);
        s->drawPrimitive(QStyle::PE_IndicatorArrowDown, &part, &painter, this);
    }

    if ((option.features & QStyleOptionToolButton::Arrow) && option.arrowType == Qt::NoArrow)
        return;
    DrawLabel(painter, option, buttonRect);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        s->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ToolButton::DrawLabel(QPainter& painter, const QStyleOptionToolButton& option, const QRect& buttonRect)
{
    QStyle* s = style();
    QRect r = buttonRect.adjusted(2, 2, -2, -2);
    const int shift = (option.state & (QStyle::State_Sunken | QStyle::State_On)) ? 1 : 0;
    const bool enabled = option.state & QStyle::State_Enabled;

    if (option.features & QStyleOptionToolButton::Arrow) {
        QStyle::PrimitiveElement element = QStyle::PE_IndicatorArrowDown;
        switch (option.arrowType) {
        case Qt::UpArrow:
            element = QStyle::PE_IndicatorArrowUp;
            break;
        case Qt::LeftArrow:
            element = QStyle::PE_IndicatorArrowLeft;
            break;
        case Qt::RightArrow:
            element = QStyle::PE_IndicatorArrowRight;
            break;
        default:
            break;
        }
        QStyleOption arrow = option;
        arrow.rect = r.translated(shift, shift);
        s->drawPrimitive(element, &arrow, &painter, this);
        return;
    }

    // Text without an icon lands here whatever the button style is.
    if ((option.icon.isNull() && !option.text.isEmpty()) || option.toolButtonStyle == Qt::ToolButtonTextOnly) {
        // Left-aligned text on a checked button starts 7 pixels from the part's left edge: 2
        // inset, 4 indent and 1 shift.
        const int dx = shift + ((mTextAlignment & Qt::AlignLeft) ? 4 : 0);
        r.translate(dx, shift);
        QPalette palette = option.palette;
        // Both groups are set so that the blue stays when the window loses activation; the
        // Disabled group keeps its own colour.
        if (option.state & QStyle::State_On) {
            palette.setBrush(QPalette::Active, QPalette::ButtonText, HighlightBlue);
            palette.setBrush(QPalette::Inactive, QPalette::ButtonText, HighlightBlue);
        }
        const QString shown = Elided(painter.fontMetrics(), option.text, mElideMode, r.width());
        // The flags hold the alignment without Qt::TextShowMnemonic, so an & is not taken as a
        // shortcut mark here, unlike in text next to an icon.
        s->drawItemText(&painter, r, int(mTextAlignment), palette, enabled, shown, QPalette::ButtonText);
        return;
    }

    QIcon::Mode mode = QIcon::Normal;
    if (!enabled)
        mode = QIcon::Disabled;
    else if (autoRaise() && (option.state & QStyle::State_MouseOver))
        mode = QIcon::Active;
    const QIcon::State state = (option.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
    const QPixmap pixmap = option.icon.pixmap(r.size().boundedTo(option.iconSize), mode, state);

    if (option.toolButtonStyle == Qt::ToolButtonIconOnly) {
        s->drawItemPixmap(&painter, r.translated(shift, shift), Qt::AlignCenter, pixmap);
        return;
    }
    painter.setFont(option.font);
    const int fontHeight = painter.fontMetrics().height();
    QRect pixmapRect;
    QRect textRect;
    int textFlags = Qt::TextShowMnemonic;
    if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
        // The icon gets what the text line leaves. With r from row 2 to 41 and a font 14 high,
        // unshifted, that is rows 5 to 24.
        pixmapRect = QRect(QPoint(r.left() + shift, r.top() + 3 + shift),
                           QPoint(r.right() + shift, r.bottom() - 3 - fontHeight + shift));
        textRect = QRect(QPoint(r.left(), r.top() + (r.bottom() - 3 - fontHeight)), QPoint(r.right(), r.bottom() - 3))
                       .translated(shift, shift);
        textFlags |= Qt::AlignCenter;
    } else {
        // A pixmap for a dense screen holds more pixels than it covers: 32 pixels at ratio 2 count
        // as 16 here.
        const int w = qRound(pixmap.width() / pixmap.devicePixelRatioF());
        pixmapRect = QRect(QPoint(r.left() + shift, r.top() + shift), QPoint(r.left() + w + 7 + shift, r.bottom() + shift));
        textRect = r;
        textRect.setLeft(r.left() + (r.left() + w + 7));
        textRect.translate(shift, shift);
        textFlags |= Qt::AlignLeft | Qt::AlignVCenter;
    }
    s->drawItemPixmap(&painter, pixmapRect, Qt::AlignCenter, pixmap);
    const QString shown = Elided(painter.fontMetrics(), option.text, mElideMode, textRect.width());
    s->drawItemText(&painter, textRect, textFlags, option.palette, enabled, shown, QPalette::ButtonText);
}

}  // namespace QemGui
