// QemGui::ToolButton: Qt's tool button that draws its own label (a text-only
// label can be aligned and is elided to the space available; a checked
// button shows its text in the highlight blue), lets wheel turns and clicks
// while disabled reach its parent, and can carry a drop-down menu that a
// click on the button part opens too and whose width follows the button.
#pragma once

#include <QToolButton>

class QMenu;
class QStyleOptionToolButton;

namespace QemGui {

class ToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToolButton(QWidget* parent = nullptr);
    ToolButton(QMenu* menu, QWidget* parent);

    // Replaces the menu; with a menu the button pops it up from both parts.
    void SetMenu(QMenu* menu);

    Qt::Alignment GetTextAlignment() const { return mTextAlignment; }
    void SetTextAlignment(Qt::Alignment alignment);
    Qt::TextElideMode GetElideMode() const { return mElideMode; }
    void SetElideMode(Qt::TextElideMode mode);

    // Qt's hint without eliding, else 93 x 15.
    QSize minimumSizeHint() const override;
    bool event(QEvent* event) override;

signals:
    // The menu is about to show.
    void SignalAboutToShowMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void SlotAboutToShow();

private:
    void DrawLabel(QPainter& painter, const QStyleOptionToolButton& option, const QRect& buttonRect);

    Qt::Alignment mTextAlignment = Qt::AlignCenter;
    Qt::TextElideMode mElideMode = Qt::ElideNone;
};

}  // namespace QemGui
