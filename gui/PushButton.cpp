/*
 * Provides two push buttons that let their parent have the events they do not use, one with elided
 * text and one with a red face. Both event overrides ask the same helper first, and both paint by
 * changing a style option, so the button's own text and palette stay untouched.
 */
#include "gui/PushButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace QemGui {

bool PassButtonEventToParent(const QWidget* button, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Qt's buttons swallow mouse events while disabled, so these must be caught before
        // QPushButton sees them. An enabled button keeps its clicks.
        return !button->isEnabled();
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

PushButton::PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void PushButton::SetElideMode(Qt::TextElideMode mode)
{
    mElideMode = mode;
    // The mode is not part of paintEvent's test for reusing the shown text, so the stored result
    // is dropped to have it elided anew.
    mAvailableWidth = 0;
    mShownText.clear();
    update();
}

bool PushButton::event(QEvent* event)
{
    if (PassButtonEventToParent(this, event)) {
        // QApplication offers an ignored mouse or wheel event to the parent widget next.
        event->ignore();
        return false;
    }
    return QPushButton::event(event);
}

void PushButton::paintEvent(QPaintEvent* event)
{
    if (mElideMode == Qt::ElideNone) {
        QPushButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    // The menu indicator and icon share the contents area with the text: 100 pixels less 12 and 16
    // leave 72.
    int available = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    if (menu())
        available -= style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    if (!icon().isNull())
        available -= style()->pixelMetric(QStyle::PM_ButtonIconSize, &option, this);
    if (available != mAvailableWidth || text() != mShownText) {
        mAvailableWidth = available;
        // TextShowMnemonic keeps the "&" of a shortcut from counting as a visible character.
        mShownText = fontMetrics().elidedText(text(), mElideMode, available, Qt::TextShowMnemonic);
    }
    option.text = mShownText;
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
}

RedButton::RedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

bool RedButton::event(QEvent* event)
{
    if (PassButtonEventToParent(this, event)) {
        event->ignore();
        return false;
    }
    return QPushButton::event(event);
}

void RedButton::paintEvent(QPaintEvent* event)
{
    // A push button with a red face: Qt's button with the button role red.
    QStyleOptionButton option;
    initStyleOption(&option);
    // Without a colour group, setColor changes all groups, so a disabled button gets the same red
    // and white.
    option.palette.setColor(QPalette::Button, QColor(200, 0, 0));
    option.palette.setColor(QPalette::ButtonText, Qt::white);
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
    Q_UNUSED(event);
}

}  // namespace QemGui
