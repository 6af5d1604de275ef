// Notifications that peers send while they run a job for this client: a
// "notification" document naming a text by its key, with the parameters for
// %1, %2, ... and, for questions, the answers the user may give. The texts
// are kept here, in a process-wide table from key to translated text.
#pragma once

#include <QDomDocument>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace cms {

class Notification {
public:
    Notification() = default;
    // Reads a notification document from the peer senderPeerId. A document
    // whose root is not "notification" gives empty id, job id and lists.
    Notification(const QDomDocument& document, const QString& senderPeerId);
    virtual ~Notification() = default;
    Notification(const Notification&) = default;
    Notification& operator=(const Notification&) = default;

    const QString& GetId() const { return mId; }
    const QStringList& GetParameters() const { return mParameters; }
    const QString& GetJobId() const { return mJobId; }
    const QString& GetPeerId() const { return mPeerId; }
    const QStringList& GetResponseOptions() const { return mResponseOptions; }

private:
    QString mId;
    QStringList mParameters;
    QString mJobId;
    QString mPeerId;
    QStringList mResponseOptions;
};

// Fills the table of notification texts (start-up calls it once).
void FillNotificationTexts();
// The texts by key; empty until FillNotificationTexts.
QHash<QString, QString> NotificationTexts();

}  // namespace cms

Q_DECLARE_METATYPE(cms::Notification)
