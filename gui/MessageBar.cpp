/*
 * Feeds user messages to a status strip and a log. ShowMessage() is the entry: it adds the message
 * to the dialog's table first, then swaps the idle widget for the label, starts the timer and
 * refreshes the log button from the dialog's counters. The dialog owns the rows, the last message
 * and the unread count; the bar keeps no message list of its own. Opening the log marks everything
 * read, and the timer's end swaps the idle widget back.
 */
#include "gui/MessageBar.h"

#include "gui/GuiTypes.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace QemGui {

namespace {

// One saved geometry for the log dialogs of every bar in the process.
QByteArray& SavedLogGeometry()
{
    // Empty until a log has been closed once, so the first log opens at its default size.
    static QByteArray geometry;
    return geometry;
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

}  // namespace

QString MessageIconPath(int type)
{
    switch (type) {
    case QemCore::Message::Info:
        return QStringLiteral(":/data/OstrelStyle/icon_message_info.png");
    case QemCore::Message::Warning:
        return QStringLiteral(":/data/OstrelStyle/icon_message_warning.png");
    case QemCore::Message::Error:
        return QStringLiteral(":/data/OstrelStyle/icon_message_error.png");
    default:
        return QStringLiteral(":/data/OstrelStyle/icon_message_message.png");
    }
}

// ---------------------------------------------------------------------------

MessageLogDialog::MessageLogDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Messages"));
    mTable = new QTableWidget(0, 4, this);
    mTable->setHorizontalHeaderLabels({QString(), tr("Time"), tr("Caption"), tr("Message")});
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("ButtonClearMessages"));
    auto* close = new QPushButton(tr("Close"), this);
    connect(clear, SIGNAL(clicked()), this, SLOT(SlotClearMessages()));
    connect(close, SIGNAL(clicked()), this, SLOT(accept()));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTable);
    layout->addLayout(buttons);
    resize(700, 400);
}

void MessageLogDialog::AddMessage(const QemCore::Message& message)
{
    mLastMessage = message;
    const bool wasEmpty = mTable->rowCount() == 0;
    if (mTable->rowCount() >= MaximumRows) {
        // The oldest row is the last one; dropping it before the insert keeps the table at 1000
        // rows.
        mTable->removeRow(mTable->rowCount() - 1);
        mRows = MaximumRows;
        // With a full log, 3 unread become 4, but 1000 stay 1000, since the dropped row was itself
        // unread.
        if (mUnread != mRows)
            ++mUnread;
    } else {
        ++mRows;
        ++mUnread;
    }

    mTable->insertRow(0);
    auto* icon = new QTableWidgetItem(QIcon(MessageIconPath(message.GetType())), QString());
    icon->setToolTip(QString::fromLatin1(message.GetTypeName()));
    mTable->setItem(0, 0, icon);
    mTable->setItem(0, 1,
                    new QTableWidgetItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    mTable->setItem(0, 2, new QTableWidgetItem(FromUtf8(message.GetCaption())));
    mTable->setItem(0, 3, new QTableWidgetItem(FromUtf8(message.GetText())));
    if (mTable->isVisible())
        mTable->scrollToTop();
    // Fits the time and caption columns only when the log was empty; widths that the user sets
    // later survive further messages.
    if (wasEmpty) {
        mTable->resizeColumnToContents(1);
        mTable->resizeColumnToContents(2);
    }
}

void MessageLogDialog::SlotClearMessages()
{
    mTable->setRowCount(0);
    mRows = 0;
    // GetLastMessage() then returns a default message instead of one whose row is gone.
    mLastMessage = QemCore::Message();
}

// ---------------------------------------------------------------------------

MessageBar::MessageBar(QWidget* parent) : QWidget(parent)
{
    // ShowMessage() takes a QemCore::Message, which a queued connection can carry only after its
    // type is registered.
    RegisterMetaTypes();
    mLogDialog = new MessageLogDialog(this);
    mLogButton = new QToolButton(this);
    mLogButton->setObjectName(QStringLiteral("ButtonMessageLog"));
    mLogButton->setAutoRaise(true);
    mIdleWidget = new QWidget(this);
    mMessageLabel = new QLabel(this);
    mMessageLabel->setObjectName(QStringLiteral("LabelMessage"));
    mMessageLabel->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLogButton, 0);
    // Idle widget and label have the same stretch and are shown in turn, so the log button keeps
    // its place.
    layout->addWidget(mIdleWidget, 1);
    layout->addWidget(mMessageLabel, 1);

    mHideTimer.setSingleShot(true);
    connect(&mHideTimer, SIGNAL(timeout()), this, SLOT(SlotHideMessage()));
    connect(mLogButton, SIGNAL(clicked()), this, SLOT(SlotShowMessageDialog()));
    UpdateLogButton();
}

void MessageBar::ShowMessage(QemCore::Message message)
{
    mLogDialog->AddMessage(message);
    mIdleWidget->hide();
    mMessageLabel->setText(FromUtf8(message.GetText()).replace(QLatin1String("\n"), QLatin1String(" ")));
    mMessageLabel->show();
    // start() restarts a running timer: a message that arrives 3 seconds after another is shown
    // until second 8.
    mHideTimer.start(ShowMilliseconds);
    UpdateLogButton();
}

void MessageBar::SlotHideMessage()
{
    mMessageLabel->hide();
    mIdleWidget->show();
    UpdateLogButton();
}

void MessageBar::SlotShowMessageDialog()
{
    if (!SavedLogGeometry().isEmpty())
        mLogDialog->restoreGeometry(SavedLogGeometry());
    // Whatever the log shows counts as read.
    mLogDialog->MarkAllRead();
    // Blocks until the dialog closes, but its event loop still delivers messages; those that
    // arrive meanwhile count as unread.
    mLogDialog->exec();
    SavedLogGeometry() = mLogDialog->saveGeometry();
    // The user may have cleared the log, which changes the icon and the tool tip.
    UpdateLogButton();
}

void MessageBar::UpdateLogButton()
{
    if (mLogDialog->GetRowCount() == 0) {
        // An empty log has no last message to take a type from; -1 asks for the generic icon.
        mLogIconPath = MessageIconPath(-1);
        mLogButton->setToolTip(tr("No unread messages"));
    } else {
        const QemCore::Message& last = mLogDialog->GetLastMessage();
        mLogIconPath = MessageIconPath(last.GetType());
        mLogButton->setToolTip(tr("Unread messages: %1\nLast Message:\n%2")
                                   .arg(QString::number(mLogDialog->GetUnreadCount()), FromUtf8(last.GetText())));
    }
    mLogButton->setIcon(QIcon(mLogIconPath));
}

}  // namespace QemGui
