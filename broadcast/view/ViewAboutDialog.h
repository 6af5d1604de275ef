// bc::ViewAboutDialog: the viewer's about box, a frameless dialog on top
// with the about picture, the product logo, title and rights line, the
// version table, the rights notices read from the program's text file and a
// Close button. QemCore::VersionToString formats packed version numbers.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

namespace QemGui {
class PushButton;
}

namespace QemCore {

// "n/a" for 0, else the four bytes most significant first: "1.2.0.3".
QString VersionToString(std::uint32_t version);

}  // namespace QemCore

namespace bc {

class ViewAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit ViewAboutDialog(QWidget* parent = nullptr);
    ~ViewAboutDialog() override;

    QemGui::PushButton* GetCloseButton() const { return mCloseButton; }
    // "first year - build year" (or the build year alone) and the maker.
    static QString RightsLine(int firstYear, int buildYear);

private:
    QemGui::PushButton* mCloseButton = nullptr;
};

}  // namespace bc
