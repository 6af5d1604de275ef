// QemGui::FoldWidget: a frame that folds to its title row. Folded, the
// title label shows the full title elided, both content widgets hide and
// the frame is one row high; unfolded it shows its contents.
#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;
class QPushButton;

namespace QemGui {

class FoldWidget : public QFrame {
    Q_OBJECT
public:
    explicit FoldWidget(const QString& title, QWidget* parent = nullptr);

    bool IsFolded() const { return mFolded; }
    // The two widgets that folding hides; either may be null.
    void SetContentWidgets(QWidget* main, QWidget* extra);
    void SetIcons(const QIcon& folded, const QIcon& unfolded);

    // The full title; subclasses may show more than the constructor's text.
    virtual QString GetTitle() const;
    // Hides (true) or shows all settings of the contents; the base has none.
    virtual bool HideAllSettings(bool hide);

public slots:
    void Fold(bool folded);
    void Toggle();
    void SlotShowAllWidgets();
    void SlotHideAllWidgets();
    // A menu at the fold button that shows or hides all settings.
    void SlotButtonContextMenu(QPoint pos);

signals:
    void Folded(bool folded);
    // The height changed by this many pixels.
    void Resize(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateFold();

    bool mFolded = false;
    QPushButton* mFoldButton = nullptr;
    QIcon mFoldedIcon;
    QIcon mUnfoldedIcon;
    QLabel* mTitleLabel = nullptr;
    QWidget* mContent = nullptr;
    QWidget* mExtraContent = nullptr;
    QString mTitle;
};

}  // namespace QemGui
