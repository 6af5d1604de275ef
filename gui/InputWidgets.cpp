/*
 * Builds a grid without outer margins whose item spacing comes from BaseStyle.
 */
#include "gui/InputWidgets.h"

#include "gui/BaseStyle.h"

namespace QemGui {

ConfigGridLayout::ConfigGridLayout(QWidget* parent) : QGridLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(BaseStyle::GetMetric(4));
}

}  // namespace QemGui
