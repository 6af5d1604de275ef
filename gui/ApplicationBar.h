// QemGui::ApplicationBar: a row of application tabs (QemGui::ApplicationTab
// buttons, one checked at a time) with a clock.
#pragma once

#include "gui/PushButton.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;

namespace QemGui {

class ApplicationTab : public PushButton {
    Q_OBJECT
public:
    explicit ApplicationTab(const QString& text = QString(), QWidget* parent = nullptr);
};

class ApplicationBar : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationBar(QWidget* parent = nullptr);

    // Appends a tab; returns its index.
    int AddTab(const QString& text);
    int GetCount() const { return mTabs.size(); }
    int GetCurrentIndex() const { return mCurrentIndex; }
    QButtonGroup* GetButtonGroup() const { return mGroup; }
    ApplicationTab* GetTab(int index) const { return mTabs.value(index); }
    QLabel* GetClockLabel() const { return mClockLabel; }

public slots:
    // Checks tab i and reports it, also when it was current already.
    void SetCurrentIndex(int index);

signals:
    void CurrentIndexChanged(int index);
    void ContextMenu(int index, QPoint globalPos);

private slots:
    void SlotTabClicked(int id);
    // Shows the local time as "HH:mm:ss".
    void UpdateClockLabel();

private:
    QButtonGroup* mGroup = nullptr;
    QList<ApplicationTab*> mTabs;
    int mCurrentIndex = -1;
    QHBoxLayout* mTabLayout = nullptr;
    QLabel* mClockLabel = nullptr;
    QTimer mClockTimer;
};

}  // namespace QemGui
