// bc::ViewConfigWidget: the viewer's settings panel inside the management
// panel: the workspace zoom (tiles per row), auto or customized channels
// with the auto limit, "Clear workspace", the clip name in the overlay and
// the preset menu (load, save, recent presets, clear the recent list, store
// as default, reload the defaults). It writes the current preset directly
// and mirrors it at every preset change.
#pragma once

#include <QWidget>

class QCheckBox;
class QMenu;
class QRadioButton;
class QSignalMapper;

namespace QemGui {
class PushButton;
class SpinBox;
class StylableSlider;
class ToolButton;
}  // namespace QemGui

namespace bc {

class ViewConfigWidget : public QWidget {
    Q_OBJECT

public:
    explicit ViewConfigWidget(QWidget* parent = nullptr);
    ~ViewConfigWidget() override;

    QemGui::StylableSlider* GetZoomSlider() const { return mSlider; }
    QRadioButton* GetAutoButton() const { return mAuto; }
    QRadioButton* GetCustomizedButton() const { return mCustomized; }
    QemGui::SpinBox* GetAutoLimit() const { return mAutoLimit; }
    QemGui::PushButton* GetClearButton() const { return mClear; }
    QCheckBox* GetClipNameBox() const { return mClipName; }
    QMenu* GetPresetMenu() const { return mMenu; }

    // ".viewpreset" appended unless path ends with it (case-sensitive).
    static QString WithPresetExtension(const QString& path);

signals:
    void SignalDoGLLayout();

public slots:
    void SlotSliderZoomChanged(int value);
    void SlotIncrementSliderValue();
    void SlotDecrementSliderValue();

private slots:
    bool SlotLoadPreset();
    bool SlotLoadPreset(const QString& path);
    bool SlotSavePreset();
    void SlotClearRecentList();
    void SlotMakeDefault();
    void SlotReloadDefaults();
    void SlotAutoClicked();
    void SlotGuiValuesChanged();
    void SlotUpdatePresetMenu();
    void SlotClearList();
    void SlotAutoChannelsChanged(int value);
    void SlotUpdateGuiValues();

private:
    QemGui::StylableSlider* mSlider = nullptr;
    QRadioButton* mAuto = nullptr;
    QRadioButton* mCustomized = nullptr;
    QemGui::SpinBox* mAutoLimit = nullptr;
    QemGui::PushButton* mClear = nullptr;
    QCheckBox* mClipName = nullptr;
    QemGui::ToolButton* mPresetButton = nullptr;
    QMenu* mMenu = nullptr;
    QSignalMapper* mMapper = nullptr;
};

}  // namespace bc
