// QemGui::PushButton: Qt's push button whose text can be shortened with an
// ellipsis to the space available, and which lets wheel turns, and clicks
// while it is disabled, reach its parent. QemGui::RedButton is a push button
// whose paint event is also a protected slot.
#pragma once

#include <QPushButton>

namespace QemGui {

class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(const QString& text = QString(), QWidget* parent = nullptr);

    Qt::TextElideMode GetElideMode() const { return mElideMode; }
    void SetElideMode(Qt::TextElideMode mode);
    // The text as the last paint showed it (elided); empty before a paint.
    QString GetShownText() const { return mShownText; }

    // Mouse presses and releases while disabled, and every wheel event, are
    // ignored and reported as not handled.
    bool event(QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mElideMode = Qt::ElideNone;
    int mAvailableWidth = 0;
    QString mShownText;
};

class RedButton : public QPushButton {
    Q_OBJECT
public:
    explicit RedButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The set's button rule: wheel turns, and clicks while disabled, go on
    // to the parent.
    bool event(QEvent* event) override;

protected slots:
    void paintEvent(QPaintEvent* event) override;
};

// The event rule of the set's buttons: true when event must be left to the
// parent (a wheel turn, or a mouse press or release on a disabled button).
bool PassButtonEventToParent(const QWidget* button, const QEvent* event);

}  // namespace QemGui
