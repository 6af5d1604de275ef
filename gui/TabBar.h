// QemGui::TabBar: a frame that draws a row of text tabs, one of them
// current; a click selects a tab, a right click asks for its context menu.
#pragma once

#include <QFrame>
#include <QStringList>

namespace QemGui {

class TabBar : public QFrame {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr);

    int AddTab(const QString& text);
    int GetCount() const { return mTabs.size(); }
    int GetCurrentIndex() const { return mCurrentIndex; }
    // The tab under a position; -1 outside every tab.
    int TabAt(const QPoint& pos) const;
    QRect TabRect(int index) const;

    QSize sizeHint() const override;

public slots:
    // Clamps to the tabs; a change repaints and is reported.
    void SetCurrentIndex(int index);

signals:
    void CurrentIndexChanged(int index);
    void ContextMenu(int index, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringList mTabs;
    int mCurrentIndex = -1;
};

}  // namespace QemGui
