// The connection panel: options before and after the model is attached,
// service change notifications, backend errors, service mode and the
// "Filter" dialog with its file.
#include "qemwsdd/libclientview/WsddConnectionWidget.h"

#include "ClientViewTestSupport.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConfigDialog.h"
#include "qemwsdd/libclientview/WsddConnectionProxyModel.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>

namespace {

using QemWsdd::ConnectionModel;
using QemWsdd::WebServiceInfo;
using QemWsdd::WsddConnectionWidget;
using viewtest::Record;

class ConnectionWidget : public ::testing::Test {
protected:
    qemtest::TempDir mDir;
    qemtest::ScopedEnv mAppData{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    ConnectionModel mModel;
    WsddConnectionWidget mWidget;
};

TEST_F(ConnectionWidget, OptionsTakeEffectOnlyWithAModel)
{
    mWidget.GetSortComboBox()->setCurrentIndex(1);
    mWidget.GetGroupingCheckBox()->setChecked(true);
    mWidget.GetDescendingCheckBox()->setChecked(true);
    EXPECT_EQ(mWidget.GetProxy(), nullptr);
    EXPECT_TRUE(mModel.GetGrouping());

    mWidget.SetConnectionModel(&mModel);
    ASSERT_NE(mWidget.GetProxy(), nullptr);
    EXPECT_EQ(mWidget.GetSortComboBox()->currentData().toInt(), 0);  // "Sort by Url" again
    EXPECT_TRUE(mWidget.GetGroupingCheckBox()->isChecked());

    mWidget.GetGroupingCheckBox()->setChecked(false);
    EXPECT_FALSE(mModel.GetGrouping());
    EXPECT_FALSE(mWidget.GetProxy()->IsGrouping());
    EXPECT_TRUE(mWidget.GetProxy()->IsDescending());

    // Leaving service mode unchecks "Show all" and refilters.
    mWidget.SetDebugMode(true);
    EXPECT_FALSE(mWidget.GetShowAllCheckBox()->isHidden());
    mWidget.GetShowAllCheckBox()->setChecked(true);
    EXPECT_TRUE(mWidget.GetProxy()->IsShowAll());
    mWidget.SetDebugMode(false);
    EXPECT_TRUE(mWidget.GetShowAllCheckBox()->isHidden());
    EXPECT_FALSE(mWidget.GetShowAllCheckBox()->isChecked());
    EXPECT_FALSE(mWidget.GetProxy()->IsShowAll());

    // The options follow the fold button.
    EXPECT_TRUE(mWidget.GetOptionsPanel()->isHidden());
    emit mWidget.SignalFold(true);
    EXPECT_FALSE(mWidget.GetOptionsPanel()->isHidden());
}

TEST_F(ConnectionWidget, ServiceChangesOfMosServices)
{
    mWidget.SetConnectionModel(&mModel);
    QSignalSpy stopped(&mWidget, &WsddConnectionWidget::SignalMosStopped);
    QSignalSpy grouped(&mWidget, &WsddConnectionWidget::SignalServiceGrouped);
    QSignalSpy dissolved(&mWidget, &WsddConnectionWidget::SignalGroupDissolved);
    QSignalSpy composition(&mWidget, &WsddConnectionWidget::SignalGroupCompositionChanged);
    auto Fired = [&]() {
        std::string all = std::to_string(stopped.count()) + std::to_string(grouped.count()) +
                          std::to_string(dissolved.count()) + std::to_string(composition.count());
        stopped.clear(), grouped.clear(), dissolved.clear();
        return all;
    };
    const QemWsdd::TypeList two = {"group_type__ab", "group_members__http://a:1/S_http://b:1/S"};
    const QemWsdd::TypeList twoOthers = {"group_type__ab", "group_members__http://c:1/S_http://d:1/S"};
    const QemWsdd::TypeList three = {"group_type__ab", "group_members__http://a:1/S_http://b:1/S_http://c:1/S"};
    auto mos = [](const char* status, QemWsdd::TypeList group) {
        group.push_back(std::string("status_name__") + status);
        group.push_back("service_name__MOS");
        return *Record("http://a:1/S", group);
    };
    auto change = [this](const WebServiceInfo& before, const WebServiceInfo& after) {
        emit mModel.SignalServiceChanged(before, after);
    };
    change(mos("active", {}), mos("free", two));
    EXPECT_EQ(Fired(), "1000");  // stopped only, though the group came too
    change(mos("free", {}), mos("free", two));
    EXPECT_EQ(Fired(), "0100");
    change(mos("free", two), mos("free", {}));
    EXPECT_EQ(Fired(), "0010");
    change(mos("free", two), mos("free", twoOthers));
    EXPECT_EQ(Fired(), "0000");
    change(mos("free", two), mos("free", three));
    EXPECT_EQ(Fired(), "0001");
    EXPECT_EQ(composition.at(0).at(0).toStringList(),
              (QStringList{"http://a:1/S", "http://b:1/S", "http://c:1/S"}));
    const WebServiceInfo quildo = *Record("http://a:1/S", {"service_name__QUILDO", "status_name__active"});
    change(quildo, *Record("http://a:1/S", {"service_name__QUILDO", "status_name__free"}));
    EXPECT_EQ(Fired(), "0001");
}

TEST_F(ConnectionWidget, BackendErrorDisablesThePanelForGood)
{
    mWidget.SetConnectionModel(&mModel);
    QSignalSpy added(&mWidget, &WsddConnectionWidget::SignalServiceAdded);
    mModel.AddSorted(Record("http://a:8011/S", {"service_name__OSTREL"}));
    EXPECT_EQ(added.count(), 2);  // the service and its channel row
    mModel.SetError("socket gone");
    EXPECT_FALSE(mWidget.isEnabled());
    EXPECT_FALSE(mWidget.GetMessageLabel()->isHidden());
    EXPECT_EQ(mWidget.GetMessageLabel()->text(), "socket gone");
    mModel.SetError("second");
    EXPECT_EQ(mWidget.GetMessageLabel()->text(), "second");
    EXPECT_FALSE(mWidget.isEnabled());
}

TEST_F(ConnectionWidget, FilterDialogWritesOnlyWhenAccepted)
{
    const QString file = QemConfig::GetConfigFilePath(1, 0);
    QFile::remove(file);
    {
        auto timer = viewtest::AnswerModal([](QWidget* modal) {
            auto* dialog = qobject_cast<QemWsdd::WsddConfigDialog*>(modal);
            if (!dialog)
                return false;
            EXPECT_EQ(dialog->windowTitle(), "Filter");
            dialog->GetWhitelist()->addItem("192.0.2.20:3");
            dialog->reject();
            return true;
        });
        QMetaObject::invokeMethod(&mWidget, "SlotConfigClicked");
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    {
        auto timer = viewtest::AnswerModal([](QWidget* modal) {
            auto* dialog = qobject_cast<QemWsdd::WsddConfigDialog*>(modal);
            if (!dialog)
                return false;
            dialog->GetWhitelist()->addItem("192.0.2.20:3");
            dialog->accept();
            return true;
        });
        QMetaObject::invokeMethod(&mWidget, "SlotConfigClicked");
    }
    ASSERT_TRUE(QFileInfo::exists(file));
    QemConfig::ConfigHandlerWsddConfig handler(file, 1.0, 0);
    const auto stored = handler.loadConfig()->GetWhitelist().mEntries;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->GetAddress(), "192.0.2.20:8013");
}

}  // namespace
