// QemGui::PinContainerWidget: the programs' side panel. A header row (fold
// button, title, pin button) above a column to which the owner adds its
// widgets. A pinned panel keeps its width between the widths of a row of 5
// and of 7 buttons; an unpinned one collapses to a strip of metric 6 and
// expands while the mouse is over it, collapsing again 500 ms after the mouse
// has left. The fold button only reports its state; folding is the owner's
// job.
#pragma once

#include <QTimer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace QemGui {

class PinContainerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PinContainerWidget(const QString& title, QWidget* parent = nullptr);
    ~PinContainerWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Appends widget to the content column; null does nothing.
    virtual void AddContentWidget(QWidget* widget);

    // The checkable fold and pin buttons, which a host sets from its saved
    // state (setChecked, then SlotPinned for the pin state).
    QPushButton* GetFoldButton() const { return mFoldButton; }
    QPushButton* GetPinButton() const { return mPinButton; }

signals:
    // Each click of the fold button, with its new checked state.
    void SignalFold(bool folded);
    // Each click of the pin button, with its new checked state.
    void SignalPin(bool pinned);

public slots:
    // Applies the geometry of the current pin state.
    void SlotPinned();

private:
    void ApplyPinnedGeometry();

    QTimer mCollapseTimer;
    QPushButton* mPinButton = nullptr;
    QPushButton* mFoldButton = nullptr;
    QVBoxLayout* mMainLayout = nullptr;
    QVBoxLayout* mContentLayout = nullptr;
};

}  // namespace QemGui
