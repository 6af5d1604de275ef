// QemGui::CustomWidgets::ExtendableTabWidget and its tab bar: a tab widget
// whose last tab can be a "plus" tab that asks for a new tab instead of
// being selected, and whose tabs can carry close buttons that stay hidden
// while there are only a few tabs.
#pragma once

#include <QAbstractButton>
#include <QTabBar>
#include <QTabWidget>

namespace QemGui {
namespace CustomWidgets {

class ExtendableTabBarCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExtendableTabBarCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ExtendableTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit ExtendableTabBar(QWidget* parent = nullptr);

    bool HasPlusTab() const { return mPlusTab; }
    void SetPlusTab(bool plusTab) { mPlusTab = plusTab; }

signals:
    // A click on the plus tab.
    void PlusButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool mPlusTab = false;
};

class ExtendableTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit ExtendableTabWidget(QWidget* parent = nullptr);

    // Adds or removes the plus tab at the end.
    void SetPlusTab(bool plusTab);
    bool HasPlusTab() const { return mPlusTab; }
    // Close buttons on every real tab; while there are no more real tabs
    // than hiddenUpTo (0: never hidden) they stay hidden.
    void SetCloseButtons(bool closeButtons, int hiddenUpTo);
    // Adds a real tab (before the plus tab); returns its index.
    int AddTab(QWidget* page, const QString& label);
    // Tabs without the plus tab.
    int GetRealTabCount() const;
    ExtendableTabBar* GetTabBar() const { return mTabBar; }

signals:
    void PlusButtonClicked();
    // The close button of tab index was clicked; the tab is removed next.
    void CloseButtonClicked(uint index);

private slots:
    void CloseButtonClicked();

private:
    void AddCloseButton(int index);
    void UpdateCloseButtons();

    ExtendableTabBar* mTabBar = nullptr;
    bool mPlusTab = false;
    bool mCloseButtons = false;
    int mHiddenUpTo = 0;
};

}  // namespace CustomWidgets
}  // namespace QemGui
