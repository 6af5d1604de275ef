// BaseStyle: the abstract application style that every part of the program
// asks for layout metrics, so that the widget set, the discovery views and
// the viewer lay out their controls alike. The first BaseStyle constructed in
// the process is the active one; without an active style the metric
// operations answer fixed defaults.
//
// Metric ids used by the widget set: 2 width of a standard button, 3 row and
// button height, 4 spacing between neighbouring items, 6 container spacing
// and pin margin, 7 lower spacers, 8 left and 9 right content margin, 10
// width of a message box button.
#pragma once

#include <QProxyStyle>

class BaseStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Draws through Qt's "Windows" style.
    BaseStyle();
    ~BaseStyle() override;

    // Whether a tool button's menu may be as wide as it wants to be.
    virtual bool MenuWidthKept() const = 0;
    // The style's value of a layout metric.
    virtual int MetricValue(int id) const = 0;

    // The active style's metric; without one 21, 3, 45, 15, 3, 24, 10, 15, 3,
    // 5, 93, 45 for ids 0..11 and 0 for any other id.
    static int GetMetric(int id);
    // Width of a row of n standard buttons: n * metric 2 + (n - 1) * metric 4.
    static int GetButtonRowWidth(int n);
    // The active style's MenuWidthKept; false without one.
    static bool IsMenuWidthKept();
    // The fixed default of a metric id.
    static int FallbackMetric(int id);

    static BaseStyle* ActiveStyle();

private:
    static BaseStyle* sActive;
};
