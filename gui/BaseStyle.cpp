#include "gui/BaseStyle.h"

#include <QStyleFactory>

BaseStyle* BaseStyle::sActive = nullptr;

BaseStyle::BaseStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
    if (!sActive)
        sActive = this;
}

BaseStyle::~BaseStyle()
{
    if (sActive == this)
        sActive = nullptr;
}

BaseStyle* BaseStyle::ActiveStyle()
{
    return sActive;
}

int BaseStyle::FallbackMetric(int id)
{
    static const int fallback[] = {21, 3, 45, 15, 3, 24, 10, 15, 3, 5, 93, 45};
    if (id < 0 || id >= int(sizeof(fallback) / sizeof(fallback[0])))
        return 0;
    return fallback[id];
}

int BaseStyle::GetMetric(int id)
{
    return sActive ? sActive->MetricValue(id) : FallbackMetric(id);
}

int BaseStyle::GetButtonRowWidth(int n)
{
    return n * GetMetric(2) + (n - 1) * GetMetric(4);
}

bool BaseStyle::IsMenuWidthKept()
{
    return sActive ? sActive->MenuWidthKept() : false;
}
