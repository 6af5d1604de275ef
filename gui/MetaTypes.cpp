#include "gui/GuiTypes.h"

#include "gui/Progress.h"
#include "gui/RawParameter.h"
#include "gui/ScrubBar.h"
#include "gui/ServiceList.h"
#include "gui/SliderWidget.h"
#include "gui/TableView.h"

#include "qemcore/Message.h"

#include <QMetaType>

#include <mutex>

// The library's resources (":/GuiIcons/...") live in a static library, whose
// resource initialiser the linker drops unless it is called.
static void InitGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

namespace QemGui {

void RegisterMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InitGuiResources();
        qRegisterMetaType<VREL_QUAD>("VREL_QUAD");
        qRegisterMetaType<QemCore::Message>("QemCore::Message");
        qRegisterMetaType<QemCore::Progress>("QemCore::Progress");
        qRegisterMetaType<QemRaw::Pid>("QemRaw::Pid");
        qRegisterMetaType<QemRaw::ParameterFacade>("QemRaw::ParameterFacade");
        qRegisterMetaType<ScrubBar::AreaMode>("AreaMode");
        qRegisterMetaType<ServiceList::ServiceStatus>("QemGui::ServiceList::ServiceStatus");
        qRegisterMetaType<ServiceList::ServiceCommand>("QemGui::ServiceList::ServiceCommand");
        qRegisterMetaType<MultiSortHeaderView::SortedSectionsList>("QemGui::MultiSortHeaderView::SortedSectionsList");
    });
}

}  // namespace QemGui
