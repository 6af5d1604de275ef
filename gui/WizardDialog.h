// QemGui::WizardDialog: a step-by-step dialog over a stack of pages
// (QWizardPage objects or plain widgets) with Previous, Next and Last
// buttons. Disabled pages are skipped. The header shows either a breadcrumb
// of all page titles or the current page's banner pixmap.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace QemGui {

class WizardDialog : public QDialog {
    Q_OBJECT
public:
    explicit WizardDialog(QWidget* parent = nullptr);

    // Appends a page; the first page becomes current.
    int AddPage(QWidget* page);
    int GetCurrentIndex() const;
    void SetCurrentIndex(int index);
    QStackedWidget* GetPageStack() const { return mPages; }
    QWidget* GetHeader() const { return mHeader; }

    // A null pixmap selects the breadcrumb header.
    void SetHeaderPixmap(const QPixmap& pixmap);
    // Text colour and the colours of the current page, of other enabled
    // pages and of disabled pages in the breadcrumb.
    void SetBreadcrumbColors(const QColor& text, const QColor& current, const QColor& other, const QColor& disabled);
    // What Next shows on the last page.
    void SetLastPageCaption(const QString& caption);

    // A separator label of kind 1 (last page), 4 (first page) or any other
    // (pages between) in a colour, and the breadcrumb's arrow head.
    static QLabel* MakeSeparatorLabel(int kind, const QColor& color);
    static QLabel* MakeArrowLabel(const QColor& color);

protected:
    // Called after every page change with the previous, current and next
    // enabled page indexes (-1 for none).
    virtual void PageChanged(int previous, int current, int next);

protected slots:
    // Validates the current page and moves to the next enabled page, or
    // accepts the dialog on the last one.
    bool ButtonNextClicked();
    bool ButtonPrevClicked();
    bool ButtonLastClicked();

private slots:
    int GetPrevIndex();
    int GetNextIndex();

private:
    void UpdateButtons();
    void UpdateHeader();

    QStackedWidget* mPages = nullptr;
    QWidget* mHeader = nullptr;
    QPushButton* mPrevButton = nullptr;
    QPushButton* mNextButton = nullptr;
    QPushButton* mLastButton = nullptr;
    QColor mTextColor = Qt::white;
    QColor mCurrentColor = QColor(0, 147, 221);
    QColor mOtherColor = QColor(111, 111, 111);
    QColor mDisabledColor = QColor(66, 66, 66);
    QPixmap mHeaderPixmap;
    QString mLastPageCaption;
};

}  // namespace QemGui
