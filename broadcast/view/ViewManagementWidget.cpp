#include "broadcast/view/ViewManagementWidget.h"

#include "broadcast/view/ViewAboutDialog.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewConfigWidget.h"
#include "broadcast/view/ViewFolders.h"
#include "broadcast/view/ViewerLog.h"
#include "gui/BaseStyle.h"
#include "gui/Messagebox.h"
#include "gui/WidgetFunctions.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Process.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <memory>
#include <string>

namespace bc {

namespace {

ViewPreset& Preset()
{
    return ViewConfigHandler::Instance().GetConfig().mPreset;
}

}  // namespace

ViewManagementWidget::ViewManagementWidget(const QString& title, QWidget* parent)
    : QemGui::PinContainerWidget(title, parent)
{
    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setFixedHeight(30);
        b->setObjectName(QStringLiteral("ManagementButton"));
        return b;
    };
    QPushButton* documentation = button(tr("DOCUMENTATION"));
    QPushButton* about = button(tr("ABOUT"));
    QPushButton* quit = button(tr("QUIT"));
    connect(documentation, &QPushButton::clicked, this, &ViewManagementWidget::SlotShowDocumentation);
    connect(about, &QPushButton::clicked, this, &ViewManagementWidget::SlotShowAbout);
    connect(quit, &QPushButton::clicked, this, &ViewManagementWidget::SignalExit);

    mButtonBox = new QWidget(this);
    auto* buttons = new QGridLayout(mButtonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(BaseStyle::GetMetric(4));
    buttons->setSizeConstraint(QLayout::SetMaximumSize);
    buttons->addWidget(documentation, 0, 0);
    buttons->addWidget(about, 1, 0);
    buttons->addWidget(quit, 2, 0);
    AddContentWidget(mButtonBox);
    mButtonBox->hide();

    auto label = [this](const QString& text) {
        auto* l = new QLabel(this);
        l->setText(text);
        l->setFixedHeight(BaseStyle::GetMetric(3));
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return l;
    };
    QLabel* headline = label(QStringLiteral("Shortcuts"));
    headline->setObjectName(QStringLiteral("LabelHeadline"));
    auto* line = new QFrame(this);
    line->setFixedHeight(2);
    line->setObjectName(QStringLiteral("HorizontalLine"));

    mShortcutBox = new QWidget(this);
    auto* shortcuts = new QGridLayout(mShortcutBox);
    shortcuts->setContentsMargins(0, 0, 0, 0);
    shortcuts->setSpacing(0);
    shortcuts->setSizeConstraint(QLayout::SetMaximumSize);
    shortcuts->addWidget(headline, 0, 0, 1, 2, Qt::AlignLeft);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Ctrl") + QStringLiteral(" + A"), tr("Opens the about dialog")},
        // Ctrl and plus shows one tile less per row, so bigger tiles; Ctrl
        // and minus one more, so smaller ones (ViewWindow::keyPressEvent).
        {QStringLiteral("Ctrl") + QStringLiteral(" + Plus"), tr("Zoom in")},
        {QStringLiteral("Ctrl") + QStringLiteral(" + Minus"), tr("Zoom out")},
        {QStringLiteral("F5"), tr("Refresh workspace")},
        {QStringLiteral("F11"), tr("Toggle fullscreen mode")},
        {QStringLiteral("Alt + F4"), tr("Quits the program")},
    };
    int row = 1;
    for (const auto& r : rows) {
        shortcuts->addWidget(label(r.first), row, 0, Qt::AlignLeft);
        shortcuts->addWidget(label(r.second), row, 1, Qt::AlignLeft);
        ++row;
    }
    shortcuts->addWidget(line, row, 0, 1, 2);
    shortcuts->setRowMinimumHeight(row, BaseStyle::GetMetric(6));
    AddContentWidget(mShortcutBox);
    mShortcutBox->hide();

    connect(this, &PinContainerWidget::SignalFold, this, &ViewManagementWidget::SlotFoldClicked);
    connect(this, &PinContainerWidget::SignalPin, this, &ViewManagementWidget::SlotPinClicked);

    mConfigWidget = new ViewConfigWidget(this);
    AddContentWidget(mConfigWidget);
    QemGui::SetChildrenClickFocus(this);
    connect(mConfigWidget, &ViewConfigWidget::SignalDoGLLayout, this, &ViewManagementWidget::SignalDoGLLayout);
    connect(&ViewConfigHandler::Instance(), &ViewConfigHandler::SignalPresetChanged, this,
            &ViewManagementWidget::SlotUpdateGuiValues);
}

ViewManagementWidget::~ViewManagementWidget() = default;

void ViewManagementWidget::SlotIncrementSliderValue()
{
    mConfigWidget->SlotIncrementSliderValue();
}

void ViewManagementWidget::SlotDecrementSliderValue()
{
    mConfigWidget->SlotDecrementSliderValue();
}

void ViewManagementWidget::SlotFoldClicked(bool folded)
{
    if (mButtonBox && mShortcutBox) {
        mButtonBox->setVisible(folded);
        mShortcutBox->setVisible(folded);
    }
    Preset().mManagementFolded = folded;
}

void ViewManagementWidget::SlotPinClicked(bool pinned)
{
    Preset().mManagementPinned = pinned;
}

void ViewManagementWidget::SlotUpdateGuiValues()
{
    const bool folded = Preset().mManagementFolded;
    const bool pinned = Preset().mManagementPinned;
    GetFoldButton()->setChecked(folded);
    emit SignalFold(folded);
    GetPinButton()->setChecked(pinned);
    SlotPinned();
    emit SignalPin(pinned);
}

namespace {

// The desktop's opener of documents, and what its exit statuses mean.
const char kOpener[] = "xdg-open";

std::string OpenerStatusText(int status)
{
    switch (status) {
    case 1:
        return "it was called wrongly (status 1)";
    case 2:
        return "it found no such file (status 2)";
    case 3:
        return "a program it needs is not installed (status 3)";
    case 4:
        return "the program for the file's type failed (status 4)";
    default:
        return status > 128 ? "it was ended by signal " + std::to_string(status - 128)
                            : "it ended with status " + std::to_string(status);
    }
}

// An opener started and not yet collected: when the last share goes (the
// opener ended, or the panel went first), it is closed and collected.
struct OpenerChild {
    int pid = -1;
    int fd = -1;
    bool collected = false;
    ~OpenerChild()
    {
        if (!collected)
            qemos::ReapProcessLater(pid);
        if (fd >= 0)
            qemos::ClosePipe(fd);
    }
};

}  // namespace

void ViewManagementWidget::SlotShowDocumentation()
{
    const QString path = viewDocumentationPath();
    if (!QFileInfo::exists(path)) {
        QemGui::Messagebox::Critical(this, tr("Manual"), tr("Could not open ") + path, QemGui::Messagebox::Ok);
        return;
    }
    // The desktop's opener gets the path as one argument (no shell). The
    // viewer does not wait for it: its end is watched from the event loop,
    // and an opener that fails is reported then.
    auto child = std::make_shared<OpenerChild>();
    const int error = qemos::SpawnProcess({kOpener, path.toStdString()}, child->pid);
    if (error != 0) {
        child->collected = true;
        ReportOpenFailure(path, std::string("the opener ") + kOpener + " could not be started: " +
                                    qemos::ErrorText(error));
        return;
    }
    if (qemos::WatchProcess(child->pid, child->fd) != 0) {
        VIEW_LOG(QemCore::LogWarning, "ViewManagementWidget::SlotShowDocumentation",
                 std::string("the end of the opener ") + kOpener + " cannot be watched; a failure of it is not reported");
        return;
    }
    auto* notifier = new QSocketNotifier(child->fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, child, path] {
        bool ended = false;
        int status = 0;
        const int error = qemos::TryWaitProcess(child->pid, ended, status);
        if (error == 0 && !ended)
            return;
        child->collected = true;
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (error != 0)
            VIEW_LOG(QemCore::LogWarning, "ViewManagementWidget::SlotShowDocumentation",
                     std::string("the opener ") + kOpener + " could not be collected: " + qemos::ErrorText(error));
        else if (status != 0)
            ReportOpenFailure(path, std::string("the opener ") + kOpener + " failed: " + OpenerStatusText(status));
    });
}

void ViewManagementWidget::ReportOpenFailure(const QString& path, const std::string& reason)
{
    const QString text = OpenFailureText(path);
    VIEW_LOG(QemCore::LogError, "ViewManagementWidget::SlotShowDocumentation",
             "Could not open " + path.toStdString() + ": " + reason);
    QemGui::Messagebox::Critical(this, tr("Manual"), text, QemGui::Messagebox::Ok);
}

QString ViewManagementWidget::OpenFailureText(const QString& path)
{
    QString text = tr("Could not open ") + path + QStringLiteral(".\n") +
                   tr("For this type of manual doesn't exist a default program or it could not be started.");
    // Without the desktop's opener nothing can open any document: say so.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        text += QStringLiteral("\n") + tr("No program that opens documents (xdg-open) is installed.");
    return text;
}

void ViewManagementWidget::SlotShowAbout()
{
    ViewAboutDialog dialog(this);
    dialog.exec();
}

ViewScrollArea::ViewScrollArea(QWidget* parent) : QScrollArea(parent) {}

ViewScrollArea::~ViewScrollArea() = default;

void ViewScrollArea::resizeEvent(QResizeEvent* event)
{
    if (widget())
        widget()->setFixedWidth(event->size().width());
    QScrollArea::resizeEvent(event);
}

}  // namespace bc
