// The discovery filter dialog: the entry-line check, the lines shown for
// stored entries, adding and removing lines, and the report of lines that
// would be dropped.
#include "qemwsdd/libclientview/WsddConfigDialog.h"

#include "ClientViewTestSupport.h"
#include "gui/Messagebox.h"
#include "platform/qemlog/QemLog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

namespace {

using QemConfig::ConfigWsddClientEntry;
using QemWsdd::WsddConfigDialog;

QStringList Lines(QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

QStringList Addresses(const QemConfig::WsddClientEntryList& list)
{
    QStringList addresses;
    for (const auto& entry : list.mEntries)
        addresses.append(entry->GetAddress() + "/" + entry->mType);
    return addresses;
}

TEST(WsddConfigDialog, ParseEntryText)
{
    // The number after the last colon is added to 8010 to give the port: 3 becomes 8013, and "7:9"
    // uses the 9. The largest number accepted is 57525, as 8010 + 57525 = 65535; 2147483647 checks
    // that the sum does not overflow its way into the range. An address passes if it has four
    // parts between dots, whatever they contain, except 0.0.0.0. Rejected text gives an empty
    // string.
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.20:3", "192.0.2.20:8013"},
        {"198.51.100.1:7:9", "198.51.100.1:8019"},
        {"a.b.c.d:2", "a.b.c.d:8012"},
        {"...:1", "...:8011"},  // empty parts count
        {"%0.%1.%2.%3:4", "%0.%1.%2.%3:8014"},  // no placeholders in an address
        {"192.0.2.20:0", ""},
        {"192.0.2.20:-3", ""},
        {"192.0.2.20:57525", "192.0.2.20:65535"},
        {"192.0.2.20:57526", ""},  // beyond the last port
        {"192.0.2.20:2147483647", ""},
        {"192.0.2.20:x", ""},
        {"0.0.0.0:5", ""},
        {"192.0.2:5", ""},
        {"1.2.3.4.5:5", ""},
        {"server:5", ""},
        {"192.0.2.20", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsddConfigDialog::ParseEntryText(c.first).toStdString(), c.second) << c.first;
}

TEST(WsddConfigDialog, ShowsStoredEntriesAndBuildsTheConfiguration)
{
    auto stored = std::make_shared<QemConfig::ConfigWsddClient>();
    stored->AddBlacklistEntry(std::make_shared<ConfigWsddClientEntry>("192.0.2.1:8011", "CHANNEL", ""));
    stored->AddBlacklistEntry(std::make_shared<ConfigWsddClientEntry>("192.0.2.2:80", "CHANNEL", ""));
    stored->AddWhitelistEntry(std::make_shared<ConfigWsddClientEntry>("192.0.2.3", "CHANNEL", ""));  // port -1
    stored->AddStaticEntry(std::make_shared<ConfigWsddClientEntry>("192.0.2.4:8016", "ALL", ""));

    WsddConfigDialog dialog;
    dialog.SetConfiguration(stored);
    // The way back subtracts 8010, without a range check: 8011 is shown as 1 and 80 as -7930.
    EXPECT_EQ(Lines(dialog.GetBlacklist()), (QStringList{"192.0.2.1:1", "192.0.2.2:-7930"}));
    // An entry without a port has port -1, hence -1 - 8010 = -8011, and its address part is shown
    // empty.
    EXPECT_EQ(Lines(dialog.GetWhitelist()), (QStringList{":-8011"}));
    EXPECT_EQ(Lines(dialog.GetStaticList()), (QStringList{"192.0.2.4:6"}));

    // Two unedited "Add IP" lines and a line in two lists.
    QMetaObject::invokeMethod(&dialog, "SlotAddStatic");
    QMetaObject::invokeMethod(&dialog, "SlotAddStatic");
    EXPECT_EQ(Lines(dialog.GetStaticList()), (QStringList{"192.0.2.4:6", "0.0.0.0:0", "0.0.0.0:0"}));
    EXPECT_TRUE(dialog.GetStaticList()->item(1)->flags() & Qt::ItemIsEditable);
    // Repeats a line of the blacklist on purpose: the same address in two lists is kept in both.
    dialog.GetWhitelist()->item(0)->setText("192.0.2.1:1");

    // The result is built from the visible lines, not from the stored entries. So the line with
    // -7930 is dropped, and the static entry stored with type "ALL" comes back as "CHANNEL".
    const auto result = dialog.GetConfiguration();
    EXPECT_EQ(Addresses(result->GetBlacklist()), (QStringList{"192.0.2.1:8011/CHANNEL"}));
    EXPECT_EQ(Addresses(result->GetWhitelist()), (QStringList{"192.0.2.1:8011/CHANNEL"}));
    EXPECT_EQ(Addresses(result->GetStaticList()), (QStringList{"192.0.2.4:8016/CHANNEL"}));
    // The placeholder lines are no fault; the stored port 80 is.
    EXPECT_EQ(dialog.GetInvalidLines(), (QStringList{"Blacklist: 192.0.2.2:-7930"}));

    // "Remove" without a current line removes nothing; with one, that line.
    dialog.GetBlacklist()->setCurrentRow(-1);
    QMetaObject::invokeMethod(&dialog, "SlotDelBlacklist");
    EXPECT_EQ(dialog.GetBlacklist()->count(), 2);
    dialog.GetBlacklist()->setCurrentRow(1);
    QMetaObject::invokeMethod(&dialog, "SlotDelBlacklist");
    EXPECT_EQ(Lines(dialog.GetBlacklist()), (QStringList{"192.0.2.1:1"}));
    // The report is worked out from the lines present now, so it is empty once the faulty line is
    // gone.
    EXPECT_TRUE(dialog.GetInvalidLines().isEmpty());

    WsddConfigDialog empty;
    // Without SetConfiguration the dialog still returns a configuration object, with three empty
    // lists.
    const auto none = empty.GetConfiguration();
    EXPECT_TRUE(none->GetBlacklist().mEntries.isEmpty());
    EXPECT_TRUE(none->GetWhitelist().mEntries.isEmpty());
    EXPECT_TRUE(none->GetStaticList().mEntries.isEmpty());
}

TEST(WsddConfigDialog, InvalidLinesAreReportedBeforeTheyAreDropped)
{
    WsddConfigDialog dialog;
    QMetaObject::invokeMethod(&dialog, "SlotAddWhitelist");
    // The new line is a placeholder that would not be reported; a real address with the number 0
    // makes it an invalid one.
    dialog.GetWhitelist()->item(0)->setText("192.0.2.9:0");

    struct Answer {
        int button;
        int result;
    };
    // "No" comes first because the same dialog serves both rounds: the refused accept leaves the
    // line in place for "Yes".
    for (const Answer answer : {Answer{QemGui::Messagebox::No, QDialog::Rejected},
                                Answer{QemGui::Messagebox::Yes, QDialog::Accepted}}) {
        QString shown;
        // accept() blocks while the question is open, so the answer has to be set up beforehand
        // and come from a timer. The timer is declared after shown and so is destroyed before the
        // string it writes to.
        auto timer = viewtest::AnswerModal([&](QWidget* modal) {
            for (QLabel* label : modal->findChildren<QLabel*>())
                shown += label->text();
            static_cast<QDialog*>(modal)->done(answer.button);
            return true;
        });
        // Sets a known result for each round; after "No" it must be unchanged, after "Yes" it must
        // have been replaced.
        dialog.setResult(QDialog::Rejected);
        dialog.accept();  // "Ok"
        EXPECT_EQ(dialog.result(), answer.result);
        EXPECT_TRUE(shown.contains("Whitelist: 192.0.2.9:0")) << shown.toStdString();
    }
}

}  // namespace
