// QemGui::TimeScale: a date-time axis. The widget shows `scope` seconds
// across its width from its start time; zooming changes the scope from a
// fixed list while the time under the mouse stays put.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QWidget>

namespace QemGui {

class TimeScale : public QWidget {
    Q_OBJECT
public:
    explicit TimeScale(QWidget* parent = nullptr);

    QDateTime GetStart() const { return mStart; }
    void SetStart(const QDateTime& start);
    int GetScope() const { return mScope; }
    // Index of the current scope in the scope list.
    int GetScopeIndex() const { return mScopes.indexOf(mScope); }
    // Switches to scope i of the list with the time under pixel x kept in
    // place; nothing without a width or for an i outside the list.
    void ChooseScope(int index, int anchorX);

    QSize sizeHint() const override;

public slots:
    // Shows the day d from 00:00 local time in the day scope; nothing when
    // the start already lies on d.
    void SlotSetDate(QDate date);

signals:
    void SignalScopeChanged(int scope);
    void SignalStartChanged(QDateTime start);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QDateTime mStart;
    int mScope = 0;
    int mMajorTick = 0;
    int mMinorTick = 0;
    QList<int> mScopes;
    QList<int> mMajorTicks;
    QList<int> mMinorTicks;
};

}  // namespace QemGui
