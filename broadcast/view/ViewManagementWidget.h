// bc::ViewManagementWidget: the left column of the main window, a pinnable
// side panel "Management" with the DOCUMENTATION, ABOUT and QUIT buttons, the
// list of keyboard shortcuts (both folded away with the panel's fold button)
// and the configuration widget, which always shows. Its fold and pin states
// are stored in the current preset and follow it.
//
// bc::ViewScrollArea: the vertical scroll area around the GL display; it
// keeps the display exactly as wide as itself.
#pragma once

#include "gui/PinContainerWidget.h"

#include <QScrollArea>

#include <string>

namespace bc {

class ViewConfigWidget;

class ViewManagementWidget : public QemGui::PinContainerWidget {
    Q_OBJECT

public:
    ViewManagementWidget(const QString& title, QWidget* parent = nullptr);
    ~ViewManagementWidget() override;

    ViewConfigWidget* GetConfigWidget() const { return mConfigWidget; }
    QWidget* GetButtonBox() const { return mButtonBox; }
    QWidget* GetShortcutBox() const { return mShortcutBox; }

    // The text of the box shown when the manual at path exists but cannot
    // be opened; it names the missing opener when no xdg-open is installed.
    static QString OpenFailureText(const QString& path);
    // The manual at path could not be opened for reason: logged, and the
    // box names the path, so that the user can open it by hand.
    void ReportOpenFailure(const QString& path, const std::string& reason);

signals:
    void SignalDoGLLayout();
    void SignalIncrementSliderValue();
    void SignalDecrementSliderValue();
    void SignalExit();

public slots:
    void SlotIncrementSliderValue();
    void SlotDecrementSliderValue();

private slots:
    void SlotFoldClicked(bool folded);
    void SlotPinClicked(bool pinned);
    void SlotShowDocumentation();
    void SlotShowAbout();
    void SlotUpdateGuiValues();

private:
    QWidget* mButtonBox = nullptr;
    QWidget* mShortcutBox = nullptr;
    ViewConfigWidget* mConfigWidget = nullptr;
};

class ViewScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit ViewScrollArea(QWidget* parent = nullptr);
    ~ViewScrollArea() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace bc
