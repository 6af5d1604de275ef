// QemGui::StylableTabWidget with its QemGui::StylableTabBar: tabs of a fixed
// width that do not stretch over the bar, and a context-menu request per tab.
#pragma once

#include <QMap>
#include <QTabBar>
#include <QTabWidget>

namespace QemGui {

class StylableTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit StylableTabBar(QWidget* parent = nullptr);

    // Width of every tab when positive (-1: not set).
    int GetTabWidth() const { return mTabWidth; }
    void SetTabWidth(int width) { mTabWidth = width; }
    // Width of one tab, used while no common width is set.
    void SetTabWidth(int index, int width) { mTabWidths.insert(index, width); }
    // Lays the tabs out again after a width changed.
    void RefreshTabSizes();

signals:
    // A context-menu request over tab index at the global position.
    void ContextMenu(int index, QPoint globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The bar's height; the common width, else the tab's own, else 100.
    QSize tabSizeHint(int index) const override;

private:
    int mTabWidth = -1;
    QMap<int, int> mTabWidths;
};

class StylableTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit StylableTabWidget(QWidget* parent = nullptr);

    // A positive width becomes every tab's width; anything else changes
    // nothing.
    void SetTabWidth(int width);
    StylableTabBar* GetTabBar() const { return mTabBar; }

signals:
    void ContextMenu(int index, QPoint globalPos);

private:
    StylableTabBar* mTabBar = nullptr;
};

}  // namespace QemGui
