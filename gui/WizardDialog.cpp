/*
 * Leads the user through a stack of pages with a row of buttons and a header that shows either a
 * banner or one crumb per page. The stack's current index is the state; GetPrevIndex and
 * GetNextIndex find the enabled neighbours from it, and UpdateButtons and UpdateHeader rebuild the
 * display after a change. Going forward validates the page being left and initializes the one
 * entered, while going back cleans up the page left.
 */
#include "gui/WizardDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWizardPage>

namespace QemGui {

namespace {

constexpr int SeparatorHeight = 15;

bool PageEnabled(const QWidget* page, const QWidget* dialog)
{
    // Asks for the state relative to the dialog, so disabling the dialog as a whole does not make
    // its pages count as disabled. The cast is needed because Qt takes a non-const ancestor.
    return page && page->isEnabledTo(const_cast<QWidget*>(dialog));
}

}  // namespace

WizardDialog::WizardDialog(QWidget* parent) : QDialog(parent), mLastPageCaption(tr("Finish"))
{
    mHeader = new QWidget(this);
    mHeader->setObjectName(QStringLiteral("WizardHeader"));
    // The layout installs itself on mHeader, where UpdateHeader finds it again through layout().
    new QHBoxLayout(mHeader);
    mPages = new QStackedWidget(this);
    mPages->setObjectName(QStringLiteral("WizardPages"));

    mPrevButton = new QPushButton(tr("Previous"), this);
    mPrevButton->setObjectName(QStringLiteral("ButtonPrevious"));
    mNextButton = new QPushButton(tr("Next"), this);
    mNextButton->setObjectName(QStringLiteral("ButtonNext"));
    mLastButton = new QPushButton(tr("Last"), this);
    mLastButton->setObjectName(QStringLiteral("ButtonLast"));
    connect(mPrevButton, SIGNAL(clicked()), this, SLOT(ButtonPrevClicked()));
    connect(mNextButton, SIGNAL(clicked()), this, SLOT(ButtonNextClicked()));
    connect(mLastButton, SIGNAL(clicked()), this, SLOT(ButtonLastClicked()));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mPrevButton);
    buttons->addWidget(mNextButton);
    buttons->addWidget(mLastButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mHeader);
    layout->addWidget(mPages, 1);
    layout->addLayout(buttons);
    UpdateButtons();
    UpdateHeader();
}

int WizardDialog::AddPage(QWidget* page)
{
    // The stack makes the first page added the current one, and a further page can turn the
    // last-page caption back into Next, so both displays are refreshed.
    const int index = mPages->addWidget(page);
    UpdateButtons();
    UpdateHeader();
    return index;
}

int WizardDialog::GetCurrentIndex() const
{
    return mPages->currentIndex();
}

// Jumps straight to the page: unlike the buttons, it does not validate, clean up or initialize any
// page.
void WizardDialog::SetCurrentIndex(int index)
{
    mPages->setCurrentIndex(index);
    UpdateButtons();
    UpdateHeader();
}

void WizardDialog::SetHeaderPixmap(const QPixmap& pixmap)
{
    mHeaderPixmap = pixmap;
    UpdateHeader();
}

void WizardDialog::SetBreadcrumbColors(const QColor& text, const QColor& current, const QColor& other,
                                       const QColor& disabled)
{
    mTextColor = text;
    mCurrentColor = current;
    mOtherColor = other;
    mDisabledColor = disabled;
    UpdateHeader();
}

void WizardDialog::SetLastPageCaption(const QString& caption)
{
    mLastPageCaption = caption;
    UpdateButtons();
}

// Does nothing here. UpdateButtons calls it with the previous, current and next index, where -1
// means there is no such page.
void WizardDialog::PageChanged(int, int, int) {}

int WizardDialog::GetPrevIndex()
{
    if (!mPages)
        return -1;
    // Disabled pages are stepped over: from page 3 with page 2 disabled the result is 1.
    for (int i = mPages->currentIndex() - 1; i >= 0; --i) {
        if (PageEnabled(mPages->widget(i), this))
            return i;
    }
    return -1;
}

int WizardDialog::GetNextIndex()
{
    if (!mPages)
        return -1;
    for (int i = mPages->currentIndex() + 1; i < mPages->count(); ++i) {
        if (PageEnabled(mPages->widget(i), this))
            return i;
    }
    return -1;
}

bool WizardDialog::ButtonNextClicked()
{
    if (!mPages)
        return false;
    QWidget* current = mPages->currentWidget();
    if (!current)
        return false;
    // A plain widget has no validation of its own and lets the user go on.
    if (auto* page = qobject_cast<QWizardPage*>(current)) {
        // A refusal ends the step with page, buttons and header as they were.
        if (!page->validatePage())
            return false;
    }
    // Looked up after validatePage, which may have enabled or disabled later pages. Without a next
    // page the button finishes the dialog, matching the caption that UpdateButtons gives it.
    const int next = GetNextIndex();
    if (next < 0) {
        accept();
        return true;
    }
    mPages->setCurrentIndex(next);
    UpdateButtons();
    UpdateHeader();
    if (auto* page = qobject_cast<QWizardPage*>(mPages->currentWidget()))
        page->initializePage();
    return true;
}

bool WizardDialog::ButtonPrevClicked()
{
    if (!mPages)
        return false;
    const int previous = GetPrevIndex();
    if (previous < 0)
        return false;
    // Remembered before the switch, because cleanupPage belongs to the page being left, not to the
    // one then shown.
    QWidget* left = mPages->currentWidget();
    mPages->setCurrentIndex(previous);
    if (auto* page = qobject_cast<QWizardPage*>(left))
        page->cleanupPage();
    UpdateButtons();
    UpdateHeader();
    return true;
}

bool WizardDialog::ButtonLastClicked()
{
    // Finishes from any page, without validating the current one or visiting those after it.
    accept();
    return true;
}

void WizardDialog::UpdateButtons()
{
    if (!mPages || !mPrevButton || !mNextButton)
        return;
    const int previous = GetPrevIndex();
    const int next = GetNextIndex();
    mPrevButton->setEnabled(previous >= 0);
    mNextButton->setText(next >= 0 ? tr("Next") : mLastPageCaption);
    PageChanged(previous, mPages->currentIndex(), next);
    // Each refresh moves the focus to this button, away from any field on the page. A page that
    // wants it elsewhere can take it in initializePage, which ButtonNextClicked calls after the
    // refresh.
    mNextButton->setFocus();
}

// Draws upright bars at the x positions in lines: four for kind 4, one for kind 1, two otherwise.
// The label has no parent yet, so the caller has to give it one.
QLabel* WizardDialog::MakeSeparatorLabel(int kind, const QColor& color)
{
    int width = 10;
    QList<int> lines{3, 7};
    if (kind == 1) {
        width = 6;
        lines = {3};
    } else if (kind == 4) {
        width = 19;
        lines = {1, 7, 12, 16};
    }
    QPixmap pixmap(width, SeparatorHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int x : lines)
        painter.drawLine(x, 0, x, SeparatorHeight);
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setMaximumHeight(SeparatorHeight);
    return label;
}

QLabel* WizardDialog::MakeArrowLabel(const QColor& color)
{
    QPixmap pixmap(36, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color);
    painter.setBrush(color);
    // Points right with its tip at half the pixmap's height: rows 9 to 39 centre on 24.
    const QPointF triangle[] = {QPointF(0, 9), QPointF(36, 24), QPointF(0, 39)};
    painter.drawPolygon(triangle, 3);
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    return label;
}

void WizardDialog::UpdateHeader()
{
    if (!mHeader || !mPages)
        return;
    auto* layout = qobject_cast<QHBoxLayout*>(mHeader->layout());
    if (!layout)
        return;
    // takeAt hands the item over, so both it and its label are deleted here. A spacer has no
    // widget, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    if (!mHeaderPixmap.isNull()) {
        layout->setContentsMargins(0, 0, 0, 0);
        QPixmap banner = mHeaderPixmap;
        // A page's own banner replaces the common one, but only while a header pixmap is set;
        // without that the crumbs are shown.
        if (auto* page = qobject_cast<QWizardPage*>(mPages->currentWidget())) {
            const QPixmap own = page->pixmap(QWizard::BannerPixmap);
            if (!own.isNull())
                banner = own;
        }
        auto* label = new QLabel(mHeader);
        label->setPixmap(banner);
        layout->addWidget(label);
        return;
    }

    layout->setContentsMargins(3, 0, 3, 0);
    layout->setAlignment(Qt::AlignVCenter);
    // This spacer and its twin at the end share the spare width and so centre the crumbs.
    layout->addSpacerItem(new QSpacerItem(0, 16, QSizePolicy::Expanding, QSizePolicy::Fixed));
    const int count = mPages->count();
    QColor lastColor = mOtherColor;
    for (int i = 0; i < count; ++i) {
        QWidget* widget = mPages->widget(i);
        auto* page = qobject_cast<QWizardPage*>(widget);
        QColor color = mOtherColor;
        // The current colour wins even over a disabled state, and the disabled colour goes to
        // wizard pages only.
        if (i == mPages->currentIndex())
            color = mCurrentColor;
        else if (page && !PageEnabled(page, this))
            color = mDisabledColor;
        // Three pages get the kinds 4, 2 and 1. A single page is both first and last and gets 4,
        // as the first test wins.
        const int kind = i == 0 ? 4 : (i == count - 1 ? 1 : 2);
        const QString title = page ? page->title() : QString();

        QLabel* separator = MakeSeparatorLabel(kind, color);
        separator->setParent(mHeader);
        separator->setObjectName(QStringLiteral("WizardSeparator"));
        layout->addWidget(separator);
        auto* text = new QLabel(QStringLiteral("  %1  ").arg(title), mHeader);
        text->setMaximumHeight(SeparatorHeight);
        text->setStyleSheet(QStringLiteral("QLabel{background-color:rgb(%1,%2,%3); color:rgb(%4,%5,%6); font: bold 11px;};")
                                .arg(color.red())
                                .arg(color.green())
                                .arg(color.blue())
                                .arg(mTextColor.red())
                                .arg(mTextColor.green())
                                .arg(mTextColor.blue()));
        layout->addWidget(text);
        lastColor = color;
    }
    if (count > 0) {
        // Takes the last crumb's colour, so the arrow continues that crumb.
        QLabel* arrow = MakeArrowLabel(lastColor);
        arrow->setParent(mHeader);
        layout->addWidget(arrow);
    }
    layout->addSpacerItem(new QSpacerItem(0, 16, QSizePolicy::Expanding, QSizePolicy::Fixed));
}

}  // namespace QemGui
