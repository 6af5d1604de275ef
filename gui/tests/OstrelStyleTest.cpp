// The viewer's application style: its metrics, its resources, its item
// texts with their shadow and its drop indicator.
#include "gui/OstrelStyle.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creating a style puts its sheet into the one application object the tests share, so the sheet is
// emptied after each test and cannot leak into the next.
class OstrelStyleTest : public ::testing::Test {
protected:
    void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_F(OstrelStyleTest, MetricsWithAndWithoutTheStyle)
{
    // The fallback figures below hold only while no style is active, so the test stops here if one
    // is still alive.
    ASSERT_EQ(BaseStyle::ActiveStyle(), nullptr);
    EXPECT_EQ(BaseStyle::GetMetric(10), 93);
    EXPECT_EQ(BaseStyle::GetMetric(11), 45);
    EXPECT_EQ(BaseStyle::GetButtonRowWidth(1), 45);
    {
        OstrelStyle style;
        // The index is the metric id. Entries 2 and 4, 40 and 4, return below as button width and
        // gap: 14 buttons take 560 and their 13 gaps 52, together 612.
        const int expected[] = {20, 2, 40, 22, 4, 32, 6, 8, 8, 8, 128, 84};
        for (int id = 0; id < 12; ++id)
            EXPECT_EQ(BaseStyle::GetMetric(id), expected[id]) << id;
        // Ids past the last entry or below zero give 0 and do not read outside the table.
        EXPECT_EQ(BaseStyle::GetMetric(12), 0);
        EXPECT_EQ(BaseStyle::GetMetric(-3), 0);
        EXPECT_EQ(BaseStyle::GetButtonRowWidth(1), 40);
        EXPECT_EQ(BaseStyle::GetButtonRowWidth(14), 14 * 40 + 13 * 4);
        EXPECT_TRUE(BaseStyle::IsMenuWidthKept());
        {
            // This style is destroyed at the end of its block, and its destructor has to leave the
            // pointer to the outer style alone.
            OstrelStyle second;
            EXPECT_EQ(BaseStyle::ActiveStyle(), &style) << "a second style does not become the active one";
        }
        EXPECT_EQ(BaseStyle::ActiveStyle(), &style);
    }
    // Destroying the active style clears the pointer, and metric 0 goes back from 20 to its
    // fallback of 21.
    EXPECT_EQ(BaseStyle::ActiveStyle(), nullptr);
    EXPECT_EQ(BaseStyle::GetMetric(0), 21);
}

TEST_F(OstrelStyleTest, StyleSheetPaletteAndIconsComeFromItsResources)
{
    OstrelStyle style;
    const QString sheet = qApp->styleSheet();
    for (const char* hook : {"ViewBlackWindow", "ManagementButton", "LabelHeadline", "HorizontalLine",
                             "LabelPlayHeader", "LabelMessage", "ButtonRefresh", "DarkDialog"})
        EXPECT_TRUE(sheet.contains(QLatin1String(hook))) << hook;
    EXPECT_TRUE(sheet.contains(QLatin1String("#222222")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Shadow), QColor(Qt::black));
    EXPECT_EQ(QApplication::palette().color(QPalette::Inactive, QPalette::Shadow), QColor(Qt::black));
    for (const char* icon : {"btn_header_close.png", "btn_header_close_over.png", "icon_message_info.png",
                             "icon_message_warning.png", "icon_message_error.png", "icon_message_message.png",
                             "icon_discovery_unknown.png", "icon_discovery_ostrel_playout_group.png"})
        EXPECT_FALSE(QPixmap(QStringLiteral(":/data/OstrelStyle/") + QLatin1String(icon)).isNull()) << icon;
    EXPECT_TRUE(OstrelStyle::LoadStyleSheet(QStringLiteral(":/data/OstrelStyle/missing.css")).isEmpty());
}

// Draws text white on black with the style into a picture.
QImage DrawText(const OstrelStyle& style, bool enabled, const QString& text)
{
    // Mid grey lies between the black shadow and the white text, so brightness tells both from the
    // background. The text rectangle starts at 10, 5, which leaves room for the shadow above and
    // to the left.
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    QPalette palette;
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(20);
    painter.setFont(font);
    style.drawItemText(&painter, QRect(10, 5, 45, 22), Qt::AlignLeft | Qt::AlignTop, palette, enabled, text,
                       QPalette::WindowText);
    return image;
}

// The limit of 64 keeps out the grey background at 128 and the lighter blends at the glyph edges.
int CountDark(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qRed(image.pixel(x, y)) < 64;
    return count;
}

int CountColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

TEST_F(OstrelStyleTest, EnabledItemTextsCarryAShadowOnTheirUpperLeft)
{
    OstrelStyle style;
    const QImage enabled = DrawText(style, true, QStringLiteral("HH"));
    EXPECT_GT(CountDark(enabled), 10) << "shadow drawn one pixel up and left";
    // The shadow stands left of the text: the leftmost dark pixel lies left
    // of the leftmost bright one.
    int firstBlack = 100, firstText = 100;
    // Both minima start at 100, beyond the picture's width of 60. Without a dark pixel firstBlack
    // stays there and the comparison fails.
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 0; x < enabled.width(); ++x) {
            if (qRed(enabled.pixel(x, y)) < 64)
                firstBlack = std::min(firstBlack, x);
            if (qRed(enabled.pixel(x, y)) > 200)
                firstText = std::min(firstText, x);
        }
    EXPECT_LT(firstBlack, firstText);

    const QImage disabled = DrawText(style, false, QStringLiteral("HH"));
    EXPECT_EQ(CountDark(disabled), 0) << "a disabled text is drawn once";
    const QImage empty = DrawText(style, true, QString());
    EXPECT_EQ(CountColour(empty, qRgb(128, 128, 128)), 60 * 30) << "nothing for an empty text";
}

TEST_F(OstrelStyleTest, DropIndicatorIsATranslucentBarAndDisabledTextIsNotEtched)
{
    OstrelStyle style;
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = QRect(10, 20, 80, 10);
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter);
    painter.end();
    // The bar covers rows 17 to 23 around the option's top edge at 20. Row 26 lies below the bar
    // although it is still inside the option's rectangle. Half of 255 is 127.5, hence the
    // tolerance.
    const QRgb middle = image.pixel(50, 20);
    EXPECT_NEAR(qRed(middle), 128, 2) << "white at half opacity over black";
    EXPECT_EQ(image.pixel(50, 12), qRgb(0, 0, 0)) << "above the bar";
    EXPECT_EQ(image.pixel(50, 26), qRgb(0, 0, 0)) << "the bar is 7 pixels high, centred on the top edge";
    EXPECT_EQ(style.styleHint(QStyle::SH_EtchDisabledText), 0);
    EXPECT_EQ(style.styleHint(QStyle::SH_DitherDisabledText), 0);
}

}  // namespace
