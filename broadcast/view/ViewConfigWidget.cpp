/*
 * Builds the settings panel and ties its controls to the shared preset in both directions. A
 * user's change runs a slot that writes the preset at once; a preset change from elsewhere arrives
 * as SignalPresetChanged and runs SlotUpdateGuiValues, which sets the controls. Signal blockers
 * and the choice of connected signals keep the second direction from triggering the first, except
 * for the slider, whose change is meant to pass on as SignalDoGLLayout. Changes of the channel
 * mode also go to the ViewChannelManager, which is reset after the preset is written.
 */
#include "broadcast/view/ViewConfigWidget.h"

#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewFolders.h"
#include "gui/BaseStyle.h"
#include "gui/PushButton.h"
#include "gui/SpinBox.h"
#include "gui/StylableSlider.h"
#include "gui/ToolButton.h"
#include "gui/WidgetFunctions.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalMapper>

namespace bc {

namespace {

const char kExtension[] = ".viewpreset";

// Restores the cursor on every way out of a slot. Override cursors stack in Qt, so each set needs
// exactly one restore.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The reference stays good across reloads, because the handler assigns into its configuration and
// does not replace the object.
ViewPreset& Preset()
{
    return ViewConfigHandler::Instance().GetConfig().mPreset;
}

QLabel* Headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("LabelHeadline"));
    return label;
}

QFrame* Line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("HorizontalLine"));
    line->setFixedHeight(2);
    return line;
}

}  // namespace

// The controls get their start values before anything is connected, so setting them does not write
// to the preset.
ViewConfigWidget::ViewConfigWidget(QWidget* parent) : QWidget(parent)
{
    const int m3 = BaseStyle::GetMetric(3);
    auto* minus = new QemGui::ToolButton(this);
    minus->setText(QStringLiteral("-"));
    minus->setFixedSize(BaseStyle::GetMetric(0), m3);
    mSlider = new QemGui::StylableSlider(Qt::Horizontal, this);
    mSlider->setFixedSize(BaseStyle::GetButtonRowWidth(5), m3);
    // The slider runs opposite to the tiles per row: value v stands for 7 - v tiles, so 2 to 5 on
    // the slider means 5 down to 2 tiles, and the default 3 means 4. Plus therefore enlarges the
    // tiles.
    mSlider->setRange(2, 5);
    mSlider->SetDefaultValue(3);
    mSlider->SetSteps(1, 1, 1, 1);
    mSlider->setValue(3);
    auto* plus = new QemGui::ToolButton(this);
    plus->setText(QStringLiteral("+"));
    plus->setFixedSize(BaseStyle::GetMetric(0), m3);

    mAuto = new QRadioButton(tr("Auto"), this);
    mAuto->setFixedSize(BaseStyle::GetButtonRowWidth(4), m3);
    mAutoLimit = new QemGui::SpinBox(this);
    mAutoLimit->setPrefix(QStringLiteral("limit auto channels to "));
    mAutoLimit->setFixedSize(BaseStyle::GetButtonRowWidth(5), m3);
    mAutoLimit->setRange(1, 32);
    mAutoLimit->setValue(16);
    mCustomized = new QRadioButton(tr("Customized"), this);
    mCustomized->setFixedSize(BaseStyle::GetButtonRowWidth(4), m3);
    mCustomized->setChecked(true);
    mClear = new QemGui::PushButton(tr("Clear workspace"), this);
    mClear->setFixedSize(BaseStyle::GetMetric(10), m3);
    mClipName = new QCheckBox(tr("Clip name"), this);
    mClipName->setFixedSize(BaseStyle::GetButtonRowWidth(4), m3);
    mClipName->setChecked(true);
    mMenu = new QMenu(this);
    mPresetButton = new QemGui::ToolButton(mMenu, this);
    mPresetButton->setText(tr("Preset"));
    mPresetButton->setFixedSize(BaseStyle::GetMetric(10), m3);
    // Focus comes by click only: Tab passes these controls by, and the wheel does not give the
    // spin box focus.
    for (QWidget* w : std::initializer_list<QWidget*>{mAuto, mAutoLimit, mCustomized, mClear, mClipName, mPresetButton})
        w->setFocusPolicy(Qt::ClickFocus);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(mAuto);
    group->addButton(mCustomized);
    mMapper = new QSignalMapper(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    grid->addWidget(Headline(QStringLiteral("Workspace scaling"), this), 0, 0, 1, 3);
    grid->addWidget(minus, 1, 0);
    grid->addWidget(mSlider, 1, 1);
    grid->addWidget(plus, 1, 2);
    grid->addWidget(Line(this), 2, 0, 1, 3);
    grid->setRowMinimumHeight(2, BaseStyle::GetMetric(6));
    grid->addWidget(Headline(QStringLiteral("Channels to display"), this), 3, 0, 1, 3);
    grid->addWidget(mAuto, 4, 0, 1, 3);
    grid->addWidget(mAutoLimit, 5, 1, 1, 2);
    grid->addWidget(mCustomized, 6, 0, 1, 3);
    grid->addWidget(mClear, 7, 1, 1, 2);
    grid->addWidget(Line(this), 8, 0, 1, 3);
    grid->setRowMinimumHeight(8, BaseStyle::GetMetric(6));
    grid->addWidget(Headline(QStringLiteral("Show inside overlay"), this), 9, 0, 1, 3);
    grid->addWidget(mClipName, 10, 0, 1, 3);
    grid->addWidget(Line(this), 11, 0, 1, 3);
    grid->setRowMinimumHeight(11, BaseStyle::GetMetric(6));
    grid->addWidget(mPresetButton, 12, 0, 1, 3);
    grid->addWidget(new QLabel(this), 13, 0, 1, 3);

    connect(mClipName, &QCheckBox::stateChanged, this, &ViewConfigWidget::SlotGuiValuesChanged);
    // Connected to clicked, which setChecked does not emit: SlotUpdateGuiValues can check a button
    // without coming back into SlotAutoClicked, which itself calls SlotUpdateGuiValues.
    connect(mAuto, &QRadioButton::clicked, this, &ViewConfigWidget::SlotAutoClicked);
    connect(mCustomized, &QRadioButton::clicked, this, &ViewConfigWidget::SlotAutoClicked);
    // The string form picks one overload by its signature; both mapped and SlotLoadPreset have
    // several.
    connect(mMapper, SIGNAL(mapped(const QString&)), this, SLOT(SlotLoadPreset(const QString&)));
    connect(mPresetButton, &QemGui::ToolButton::SignalAboutToShowMenu, this, &ViewConfigWidget::SlotUpdatePresetMenu);
    connect(minus, &QToolButton::pressed, mSlider, &QemGui::StylableSlider::Decrement);
    connect(plus, &QToolButton::pressed, mSlider, &QemGui::StylableSlider::Increment);
    connect(mSlider, &QSlider::valueChanged, this, &ViewConfigWidget::SlotSliderZoomChanged);
    connect(mClear, &QPushButton::clicked, this, &ViewConfigWidget::SlotClearList);
    // The limit takes effect in two steps: each valueChanged only stores it, and editingFinished
    // (Enter or lost focus) resets the channel manager. Typing 12 passes through 1, which would
    // otherwise rebuild the channels for a limit of 1 first.
    connect(mAutoLimit, QOverload<int>::of(&QSpinBox::valueChanged), this, &ViewConfigWidget::SlotAutoChannelsChanged);
    connect(mAutoLimit, &QSpinBox::editingFinished, this, &ViewConfigWidget::SlotAutoClicked);
    connect(&ViewConfigHandler::Instance(), &ViewConfigHandler::SignalPresetChanged, this,
            &ViewConfigWidget::SlotUpdateGuiValues);
    // Already connected, so a value other than 3 runs SlotSliderZoomChanged, which writes the same
    // number of tiles back. Only the slider is set from the preset here; the other controls follow
    // at the next SlotUpdateGuiValues.
    mSlider->setValue(7 - Preset().mItemsPerRow);
}

ViewConfigWidget::~ViewConfigWidget() = default;

// "news" becomes "news.viewpreset", and "news.VIEWPRESET" becomes "news.VIEWPRESET.viewpreset".
QString ViewConfigWidget::WithPresetExtension(const QString& path)
{
    return path.endsWith(QLatin1String(kExtension)) ? path : path + QLatin1String(kExtension);
}

void ViewConfigWidget::SlotSliderZoomChanged(int value)
{
    // The slider's own range already gives 2 to 5; the bound covers direct calls of this public
    // slot, where 9 would give -2 and becomes 2.
    Preset().SetItemsPerRow(qBound(2, 7 - value, 5));
    emit SignalDoGLLayout();
}

void ViewConfigWidget::SlotIncrementSliderValue()
{
    mSlider->Increment();
}

void ViewConfigWidget::SlotDecrementSliderValue()
{
    mSlider->Decrement();
}

void ViewConfigWidget::SlotGuiValuesChanged()
{
    Preset().mClipName = mClipName->isChecked();
}

void ViewConfigWidget::SlotAutoChannelsChanged(int value)
{
    // A value out of range falls back to 16 and is not clamped: 40 gives 16, not 32.
    Preset().mMaxAutoChannels = value >= 1 && value <= 32 ? value : 16;
}

// Reached from both radio buttons and from the limit's editingFinished, so it goes by which button
// is checked and not by the sender.
void ViewConfigWidget::SlotAutoClicked()
{
    WaitCursor wait;
    if (mCustomized->isChecked()) {
        Preset().mChannelMode = 1;
    } else {
        // Read before SlotReset, so that the list holds the channels shown until now.
        Preset().mChannelList = ViewChannelManager::Instance().GetChannelAddresses();
        Preset().mChannelMode = 0;
    }
    // Comes after the preset is written, so that a rebuild reading it finds the new mode. No
    // SignalPresetChanged is emitted on this path, hence the direct update of the controls.
    ViewChannelManager::Instance().SlotReset();
    SlotUpdateGuiValues();
}

void ViewConfigWidget::SlotClearList()
{
    ViewChannelManager::Instance().RemoveAll();
    // Read back from the manager, so that the preset holds what is really left there.
    Preset().mChannelList = ViewChannelManager::Instance().GetChannelAddresses();
}

// The check box and the spin box are blocked while they are set, or their slots would write to the
// preset being mirrored. The radio buttons need no blocker, as only their clicks are connected.
void ViewConfigWidget::SlotUpdateGuiValues()
{
    const ViewPreset& preset = Preset();
    {
        const QSignalBlocker block(mClipName);
        mClipName->setChecked(preset.mClipName);
    }
    {
        const QSignalBlocker block(mAutoLimit);
        mAutoLimit->setValue(preset.mMaxAutoChannels);
    }
    // Any mode other than 0 shows as Customized. Checking one button unchecks the other through
    // the exclusive group.
    const bool automatic = preset.mChannelMode == 0;
    (automatic ? mAuto : mCustomized)->setChecked(true);
    mClear->setEnabled(!automatic);
    mAutoLimit->setEnabled(automatic);
    // Left unblocked on purpose of the layout: a preset with 2 tiles per row moves the slider to
    // 5, SlotSliderZoomChanged writes 2 again and emits SignalDoGLLayout. With the slider already
    // there, nothing is emitted.
    mSlider->setValue(7 - preset.mItemsPerRow);
}

void ViewConfigWidget::SlotUpdatePresetMenu()
{
    // The menu is filled anew before each showing; clearing deletes its old actions, and their
    // entries in the mapper go with them.
    mMenu->clear();
    mMenu->addAction(tr("Load..."), this, SLOT(SlotLoadPreset()));
    mMenu->addAction(tr("Save..."), this, SLOT(SlotSavePreset()));
    mMenu->addSeparator();
    bool recent = false;
    for (const QString& path : ViewConfigHandler::Instance().GetConfig().mRecentPresets) {
        // An unreadable preset is only left out of the menu; it stays in the recent list and shows
        // again once its file can be read.
        if (path.isEmpty() || !QFileInfo(path).isReadable())
            continue;
        QAction* action = mMenu->addAction(path);
        connect(action, SIGNAL(triggered()), mMapper, SLOT(map()));
        // The mapper turns the action's plain trigger into a call of SlotLoadPreset with this
        // path.
        mMapper->setMapping(action, path);
        recent = true;
    }
    if (recent)
        mMenu->addSeparator();
    mMenu->addAction(tr("Clear recent files list"), this, SLOT(SlotClearRecentList()));
    mMenu->addSeparator();
    mMenu->addAction(tr("Store current settings as default"), this, SLOT(SlotMakeDefault()));
    mMenu->addAction(tr("Re-load defaults"), this, SLOT(SlotReloadDefaults()));
}

bool ViewConfigWidget::SlotLoadPreset()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load OSTREL View preset file"), viewPresetsFolder(),
                                                      tr("OSTREL View preset file (*.viewpreset)"), nullptr,
                                                      QemGui::FileDialogOptions());
    if (path.isEmpty())
        return false;
    return SlotLoadPreset(path);
}

// The controls are not updated here: on success the handler emits SignalPresetChanged, which does
// it.
bool ViewConfigWidget::SlotLoadPreset(const QString& path)
{
    WaitCursor wait;
    return ViewConfigHandler::Instance().LoadPreset(WithPresetExtension(path));
}

bool ViewConfigWidget::SlotSavePreset()
{
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save OSTREL View preset file"), viewPresetsFolder(),
                                                        tr("OSTREL View preset file (*.viewpreset)"), nullptr,
                                                        QemGui::FileDialogOptions());
    if (chosen.isEmpty())
        return false;
    const QString path = WithPresetExtension(chosen);
    // Set only after the dialog has closed, so that the user does not choose a file under the wait
    // cursor.
    WaitCursor wait;
    const bool saved = ViewConfigHandler::Instance().GetConfig().SavePreset(path);
    // SavePreset emits no signal, so the panel updates itself.
    if (saved)
        SlotUpdateGuiValues();
    return saved;
}

void ViewConfigWidget::SlotClearRecentList()
{
    ViewConfigHandler::Instance().GetConfig().mRecentPresets.clear();
}

void ViewConfigWidget::SlotMakeDefault()
{
    WaitCursor wait;
    ViewConfigHandler::Instance().GetConfig().MakeDefault();
}

void ViewConfigWidget::SlotReloadDefaults()
{
    // The recent list is replaced by the one in the configuration file as well, so presets used
    // only in this session leave the menu.
    ViewConfigHandler::Instance().ReloadDefaults();
}

}  // namespace bc
