/*
 * Parses peer notifications into plain values and builds the process-wide table that turns text
 * keys into translated sentences. The two halves meet only through the key: a parsed id names an
 * entry of the table, and the parsed parameters belong to its %1, %2 markers. The table has to be
 * filled before it is read, and one mutex covers both filling and copying it.
 */
#include "cms/browser/core/config/Notification.h"

#include <QDomElement>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

namespace cms {

// The peer id is set before the root is checked, so it is kept even when everything else stays
// empty.
Notification::Notification(const QDomDocument& document, const QString& senderPeerId) : mPeerId(senderPeerId)
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("notification"))
        return;
    mId = root.attribute(QStringLiteral("id"), QString());
    mJobId = root.attribute(QStringLiteral("jobid"), QString());
    // A param without "str" still takes a place in the list, so the later ones keep their number:
    // the second stays %2 when the first is bad.
    for (QDomElement param = root.firstChildElement(QStringLiteral("param")); !param.isNull();
         param = param.nextSiblingElement(QStringLiteral("param")))
        mParameters.append(param.hasAttribute(QStringLiteral("str")) ? param.attribute(QStringLiteral("str"))
                                                                     : QStringLiteral("<bad_param>"));
    for (QDomElement resp = root.firstChildElement(QStringLiteral("resp")); !resp.isNull();
         resp = resp.nextSiblingElement(QStringLiteral("resp")))
        mResponseOptions.append(resp.hasAttribute(QStringLiteral("opt")) ? resp.attribute(QStringLiteral("opt"))
                                                                         : QStringLiteral("<bad_resp_opt>"));
}

namespace {

QMutex sTextsMutex;
QHash<QString, QString> sTexts;

// The caller holds sTextsMutex. Translation happens here, so the texts stay in the language
// installed at fill time; a key stored twice keeps the later text.
void Store(const char* key, const char* text)
{
    sTexts.insert(QLatin1String(key), QObject::tr(text));
}

// "Err" + operation + object: "Could not <operation> <object word> '%1'.".
void StoreOperationTexts(const char* operation, const char* verb, bool withDir)
{
    // With "Rename" and "rename" the loop stores "ErrRenameDir", "ErrRenameFile" and
    // "ErrRenameClip", the second as "Could not rename file '%1'.".
    const std::pair<const char*, const char*> objects[] = {{"Dir", "directory"}, {"File", "file"}, {"Clip", "clip"}};
    for (const auto& object : objects) {
        // Deleting a directory has its own text, stored before the generic ones; without this skip
        // the generic text would replace it.
        if (!withDir && QLatin1String(object.first) == QLatin1String("Dir"))
            continue;
        const QByteArray key = QByteArray("Err") + operation + object.first;
        const QByteArray text = QByteArray("Could not ") + verb + " " + object.second + " '%1'.";
        Store(key.constData(), text.constData());
    }
}

}  // namespace

void FillNotificationTexts()
{
    // Held for the whole refill, so a reader never copies a half-filled table.
    QMutexLocker locker(&sTextsMutex);
    sTexts.clear();
    Store("Example", "This is a %1 notification-example with one parameter.");
    Store("ErrPathExists", "Path '%1' already exists.");
    Store("ErrFileExists", "File '%1' already exists.");
    Store("ErrFolderExists", "Folder '%1' already exists.");
    // '%1' stands here twice on purpose of the wording: QString::arg fills both places from one
    // parameter, so two parameters are enough.
    Store("ErrDelete", "Could not delete '%1/%2'.\nPlease check '%1' for protected files.");
    Store("ErrDeleteDir", "Could not delete directory '%1'.\nPlease check '%1' for protected files.");
    StoreOperationTexts("Delete", "delete", false);
    StoreOperationTexts("Create", "create", true);
    StoreOperationTexts("Rename", "rename", true);
    StoreOperationTexts("Copy", "copy", true);
    StoreOperationTexts("Move", "move", true);
    Store("WrnInvalidPath", "Invalid path '%1'.");
    Store("WrnNoAccess",
          "Access denied.\nYou do not have sufficient rights to access this peer and/or to perform this task.");
    Store("WrnPathNotExist", "Path '%1' does not exist.");
    Store("WrnCopyWrite", "Could not copy files from '%1' to '%2'.");
    Store("InfNetCopy", "A copying on the network is not supported.");
    Store("ErrEditNotLocked", "The content could not be locked for editing.\nPlease try again later.");
    Store("ErrEditNoRights", "You do not have the rights to edit metadata on this machine.");
    Store("ErrNotSupportedForAvid", "Source or Destination are Avid specific. \nThis job is not supported for Avid "
                                    "ISIS and Interplay locations.");
    Store("ErrNoProg", "Could not find or start program '%1'.");
    Store("ErrHeaderPatch", "An error occurred while changing the header data.\n%1");
    Store("WrnHeaderPatch", "Could not complete header editing:\n%1");
    Store("ErrNoFreeSpace", "Not enough free space on volume '%1' (%2)");
    // The percent sign after %2 is literal: a value of 12 shows as "12%".
    Store("InfFreeSpace", "The free space on volume '%1' amounts to %2%.");
    Store("InfFreeSpaceEx", "The free space on volume '%1' amounts to %2% (%3% after completion).");
    Store("ErrSameFolder", "Cannot move or copy '%1'.\nThe destination folder is the same as the source folder.");
    Store("ErrSameCreate", "Cannot create '%1'.\nSource and destination are the same.");
    Store("ErrMountDrive", "Cannot mount '%1' as drive '%2'.\n%3");
    Store("ErrUnmountDrive", "Cannot unmount drive '%1'.\n%2");
    // The bare prefixes pass their single parameter through as the whole message.
    for (const char* key : {"Inf", "Wrn", "Err", "Que"})
        Store(key, "%1");
    sTexts.insert(QStringLiteral("Response"), QString(""));
    Store("QueOverwriteFile",
          "Folder '%1' contains already a file named '%2'.\n\nWould you like to replace the existing file?");
    Store("QueOverwriteClip", "Folder '%1' contains already a file sequence named '%2'.\n\nWould you like to merge "
                              "the sequences (existing files will be replaced)?");
    Store("QueOverwriteFolder",
          "Folder '%1' contains already a folder named '%2'.\n\nIf the files in the existing folder have the same "
          "name as files in the\n folder you are moving or copying, they will be replaced.\nDo you still want to "
          "move or copy the folder?");
    for (const char* key : {"Yes", "No", "Ok", "Overwrite", "Cancel"})
        Store(key, key);
}

QHash<QString, QString> NotificationTexts()
{
    QMutexLocker locker(&sTextsMutex);
    // The copy is made under the lock and is implicitly shared, so it costs little, and a later
    // refill does not change it.
    return sTexts;
}

}  // namespace cms
