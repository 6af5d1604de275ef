// QemGui::ToolButtonCombo: a tool button that works like a combo box: its
// menu lists the choices and the button shows the current one (or a
// placeholder without a choice).
#pragma once

#include <QList>
#include <QWidget>

class QAction;
class QMenu;

namespace QemGui {

class ToolButton;

class ToolButtonCombo : public QWidget {
    Q_OBJECT
public:
    explicit ToolButtonCombo(const QString& placeholder = QString(), QWidget* parent = nullptr);

    // Appends a choice; returns its action.
    QAction* AddItem(const QString& text, const QString& toolTip = QString());
    int GetCount() const { return mActions.size(); }
    int GetCurrentIndex() const { return mCurrentIndex; }
    // An index outside the choices selects none and shows the placeholder.
    void SetCurrentIndex(int index);
    void SetUpperCase(bool upperCase);
    ToolButton* GetButton() const { return mButton; }

signals:
    // The user chose an item.
    void SigCurrentIndexChanged();
    void SignalAboutToShowMenu();

private slots:
    void SlotMenuActionTriggered();
    void SlotActionHovered(QAction* action);

private:
    ToolButton* mButton = nullptr;
    QList<QAction*> mActions;
    int mCurrentIndex = -1;
    bool mUpperCase = false;
    QString mPlaceholder;
    QMenu* mMenu = nullptr;
};

}  // namespace QemGui
