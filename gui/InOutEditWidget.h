// QemGui::InOutEditWidget: editors for an in point, an out point and a
// duration, each with a button that sets or deletes it (the button is
// checked while the value is set), and buttons that jump to the in or out
// point.
#pragma once

#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace QemCore {
class TimecodeConverter;
}

namespace QemGui {

class TimecodeEdit;

class InOutEditWidget : public QWidget {
    Q_OBJECT
public:
    explicit InOutEditWidget(QWidget* parent = nullptr);

    void SetConverter(QemCore::TimecodeConverter* converter);
    // Shows a value; set checks its button.
    void SetInpoint(long long frame, bool set);
    void SetOutpoint(long long frame, bool set);
    void SetDuration(long long frame, bool set);

signals:
    void SignalFrameInChanged(long long frame);
    void SignalSetIn();
    void SignalGoIn();
    void SignalDeleteIn();
    void SignalFrameOutChanged(long long frame);
    void SignalSetOut();
    void SignalGoOut();
    void SignalDeleteOut();
    void SignalFrameDurationChanged(long long frame);
    void SignalDeleteDuration();

private slots:
    void SlotButtonInClicked();
    void SlotButtonOutClicked();
    void SlotButtonDurationClicked();
    void SlotButtonDeleteDurationClicked(bool enable);

private:
    QAbstractButton* mInButton = nullptr;
    QAbstractButton* mOutButton = nullptr;
    QAbstractButton* mDurationButton = nullptr;
    QPushButton* mGoInButton = nullptr;
    QPushButton* mGoOutButton = nullptr;
    TimecodeEdit* mInEdit = nullptr;
    TimecodeEdit* mOutEdit = nullptr;
    TimecodeEdit* mDurationEdit = nullptr;
};

}  // namespace QemGui
