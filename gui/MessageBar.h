// QemGui::MessageBar: a status strip that shows the latest user message for
// five seconds and keeps every message in a QemGui::MessageLogDialog, which a
// button on the strip opens. The log keeps the newest 1000 messages, newest
// first.
#pragma once

#include "qemcore/Message.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

class QLabel;
class QTableWidget;
class QToolButton;

namespace QemGui {

// Icon of a message type: info, warning and error have their own, every
// other type the generic message icon.
QString MessageIconPath(int type);

class MessageLogDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaximumRows = 1000;

    explicit MessageLogDialog(QWidget* parent = nullptr);

    // Inserts the message as row 0 (type icon, local time, caption, text),
    // dropping the oldest row when the log is full.
    void AddMessage(const QemCore::Message& message);

    int GetRowCount() const { return mRows; }
    int GetUnreadCount() const { return mUnread; }
    void MarkAllRead() { mUnread = 0; }
    const QemCore::Message& GetLastMessage() const { return mLastMessage; }
    QTableWidget* GetTable() const { return mTable; }

private slots:
    // Empties the log; the unread count stays.
    void SlotClearMessages();

private:
    QTableWidget* mTable = nullptr;
    QemCore::Message mLastMessage;
    int mRows = 0;
    int mUnread = 0;
};

class MessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int ShowMilliseconds = 5000;

    explicit MessageBar(QWidget* parent = nullptr);

    MessageLogDialog* GetLogDialog() const { return mLogDialog; }
    QToolButton* GetLogButton() const { return mLogButton; }
    QLabel* GetMessageLabel() const { return mMessageLabel; }
    // The icon the log button shows.
    QString GetLogIconPath() const { return mLogIconPath; }

public slots:
    // Logs the message and shows its text on one line for five seconds.
    void ShowMessage(QemCore::Message message);

private slots:
    // Runs the log dialog modally; its geometry is kept for the next time.
    void SlotShowMessageDialog();
    void SlotHideMessage();

private:
    void UpdateLogButton();

    MessageLogDialog* mLogDialog = nullptr;
    QToolButton* mLogButton = nullptr;
    QWidget* mIdleWidget = nullptr;
    QLabel* mMessageLabel = nullptr;
    QTimer mHideTimer;
    QString mLogIconPath;
};

}  // namespace QemGui
