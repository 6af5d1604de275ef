// OstrelStyle: the viewer's application style. It loads the style sheet of
// its resource bundle (":/data/OstrelStyle/OstrelStyle.css", with the icons
// beside it), makes the palette's shadow black, draws enabled item texts
// with a one-pixel shadow on their upper left, draws the drop indicator of
// item views as a translucent bar, never etches or dithers disabled text,
// and answers the layout metrics of the program:
//
//   id      0   1   2   3   4   5   6   7   8   9   10   11   other
//   value  20   2  40  22   4  32   6   8   8   8  128   84   0
//
// (10 and 11 are the widths of rows of 3 and of 2 buttons.)
#pragma once

#include "gui/BaseStyle.h"

class OstrelStyle : public BaseStyle {
    Q_OBJECT
public:
    // Registers the style's resources, sets the application style sheet from
    // them (empty when it cannot be read) and the palette's shadow colour.
    OstrelStyle();
    ~OstrelStyle() override;

    bool MenuWidthKept() const override { return true; }
    int MetricValue(int id) const override;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    // Registers the resource bundle of the style (harmless when repeated).
    static void RegisterResources();
    // The style sheet of the bundle, read as Latin-1; empty when unreadable.
    static QString LoadStyleSheet(const QString& path);
};
