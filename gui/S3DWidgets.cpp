/*
 * Builds the analysis and rectification panels from standard Qt widgets and wraps each in a dialog
 * with OK and Cancel. User edits leave a panel as signals: the spin box, check boxes and button
 * groups are connected straight to the panel's own signals, and the analysis dialog repeats them.
 * The same widgets also drive slots that enable or disable dependent controls, and both panel
 * constructors end by running such a slot once, so that the first display matches the default
 * choices. Rectification options share one enum whose values serve as button ids and as indexes
 * into the key and text tables.
 */
#include "gui/S3DWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace QemGui {

// ---------------------------------------------------------------------------

S3DAnalyzeFrame::S3DAnalyzeFrame(QWidget* parent) : QFrame(parent)
{
    mKeyframes = new QSpinBox(this);
    // QSpinBox clamps to this range, so SetNumberOfKeyframes(0) shows 1 and 20000 shows 10000.
    mKeyframes->setRange(1, 10000);
    mSceneDetection = new QCheckBox(tr("Scene detection"), this);
    mSplitAtSceneMarkers = new QCheckBox(tr("Split at scene markers"), this);
    mSceneOption = new QLabel(tr("Key frames are placed at scene changes"), this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Number of key frames"), mKeyframes);
    form->addRow(mSceneDetection);
    form->addRow(mSplitAtSceneMarkers);
    form->addRow(mSceneOption);
    connect(mKeyframes, SIGNAL(valueChanged(int)), this, SIGNAL(SpinBoxKeyframesValueChanged(int)));
    connect(mSceneDetection, SIGNAL(toggled(bool)), this, SIGNAL(CheckBoxSceneDetectionToggled(bool)));
    // Qt calls directly connected slots in connection order, so receivers of
    // CheckBoxSceneDetectionToggled run before UpdateGUI has changed the dependent controls.
    connect(mSceneDetection, SIGNAL(toggled(bool)), this, SLOT(UpdateGUI()));
    connect(mSplitAtSceneMarkers, SIGNAL(toggled(bool)), this, SIGNAL(SplitAtSceneMarkersToggled(bool)));
    UpdateGUI();
}

// A count that changes the shown value also emits SpinBoxKeyframesValueChanged, as a user edit
// does; an equal one emits nothing.
void S3DAnalyzeFrame::SetNumberOfKeyframes(int count)
{
    if (mKeyframes)
        mKeyframes->setValue(count);
}

void S3DAnalyzeFrame::SetDoSceneDetection(bool detect)
{
    if (mSceneDetection)
        mSceneDetection->setChecked(detect);
}

void S3DAnalyzeFrame::SetSplitAtSceneMarkers(bool split)
{
    if (mSplitAtSceneMarkers)
        mSplitAtSceneMarkers->setChecked(split);
}

// Changes the enabled state only. A ticked split box stays ticked when scene detection is turned
// off, so read the two check boxes together.
void S3DAnalyzeFrame::UpdateGUI()
{
    const bool detect = mSceneDetection && mSceneDetection->isChecked();
    if (mSplitAtSceneMarkers)
        mSplitAtSceneMarkers->setEnabled(detect);
    if (mSceneOption)
        mSceneOption->setEnabled(detect);
}

S3DAnalyzeDialog::S3DAnalyzeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("S3D analysis"));
    mFrame = new S3DAnalyzeFrame(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mFrame);
    layout->addWidget(buttons);
    connect(buttons, SIGNAL(accepted()), this, SLOT(accept()));
    connect(buttons, SIGNAL(rejected()), this, SLOT(reject()));
    // These signals fire during editing, before OK or Cancel; Cancel does not announce the earlier
    // values again.
    connect(mFrame, &S3DAnalyzeFrame::SpinBoxKeyframesValueChanged, this, &S3DAnalyzeDialog::SpinBoxKeyframesValueChanged);
    connect(mFrame, &S3DAnalyzeFrame::CheckBoxSceneDetectionToggled, this,
            &S3DAnalyzeDialog::CheckBoxSceneDetectionToggled);
    connect(mFrame, &S3DAnalyzeFrame::SplitAtSceneMarkersToggled, this, &S3DAnalyzeDialog::SplitAtSceneMarkersToggled);
}

// ---------------------------------------------------------------------------

QString S3DRectifyFrame::OptionKey(int option)
{
    // Indexed by Option, so the order must match the enum: option 4 gives "custom". The range test
    // also catches -1, which QButtonGroup::checkedId() returns when nothing is checked.
    static const char* const keys[] = {"static", "dynamic", "firstlast", "all", "custom", "geometry",
                                       "geometrywarping"};
    if (option < Static || option > GeometryWarping)
        return QString();
    return QString::fromLatin1(keys[option]);
}

const char* S3DRectifyFrame::OptionText(int option)
{
    // QT_TR_NOOP only marks the texts for translation; the constructor passes them through tr().
    // This order must follow Option too.
    static const char* const texts[] = {
        QT_TR_NOOP("Static"),
        QT_TR_NOOP("Dynamic"),
        QT_TR_NOOP("Rectification based on the first and last key frame"),
        QT_TR_NOOP("Rectification based on all available key frames"),
        QT_TR_NOOP("Rectification based on the customized key frames"),
        QT_TR_NOOP("3D geometry correction only"),
        QT_TR_NOOP("3D geometry and warping correction"),
    };
    if (option < Static || option > GeometryWarping)
        return "";
    return texts[option];
}

S3DRectifyFrame::S3DRectifyFrame(QWidget* parent) : QFrame(parent)
{
    const QList<int> options[3] = {{Static, Dynamic}, {FirstLast, All, Custom}, {Geometry, GeometryWarping}};
    const char* const titles[3] = {QT_TR_NOOP("Rectification"), QT_TR_NOOP("Key frames"), QT_TR_NOOP("Correction")};
    QGroupBox* boxes[3];
    for (int g = 0; g < 3; ++g) {
        boxes[g] = new QGroupBox(tr(titles[g]), this);
        auto* column = new QVBoxLayout(boxes[g]);
        mGroups[g] = new QButtonGroup(this);
        // The option value becomes the button id. No value occurs in two groups, so the id carried
        // by idClicked identifies the option by itself.
        for (int option : options[g]) {
            auto* radio = new QRadioButton(tr(OptionText(option)), boxes[g]);
            radio->setObjectName(QStringLiteral("Rectify_") + OptionKey(option));
            mGroups[g]->addButton(radio, option);
            column->addWidget(radio);
        }
        // Static, FirstLast and Geometry start checked, one in each group.
        mGroups[g]->button(options[g].front())->setChecked(true);
    }

    auto* table = new QTableWidget(0, 2, this);
    table->setHorizontalHeaderLabels({tr("Key frame"), tr("Timecode")});
    auto* add = new QPushButton(tr("Add"), this);
    add->setObjectName(QStringLiteral("ButtonAddKeyframe"));
    auto* remove = new QPushButton(tr("Delete"), this);
    remove->setObjectName(QStringLiteral("ButtonDeleteKeyframe"));
    mKeyframeWidgets = {table, add, remove};

    auto* dynamicLabel = new QLabel(tr("Dynamic rectification follows the key frames:"), this);
    // Disabling a group box also disables the radio buttons inside it, so listing the boxes is
    // enough.
    mDynamicWidgets = {dynamicLabel, boxes[1], boxes[2]};

    auto* tableButtons = new QHBoxLayout;
    tableButtons->addWidget(add);
    tableButtons->addWidget(remove);
    tableButtons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boxes[0]);
    layout->addWidget(dynamicLabel);
    layout->addWidget(boxes[1]);
    layout->addWidget(boxes[2]);
    layout->addWidget(table);
    layout->addLayout(tableButtons);

    // idClicked reports clicks, not setChecked(). Code that checks a button itself must also call
    // EnableWidgets to bring the dependent controls in line.
    connect(mGroups[0], &QButtonGroup::idClicked, this, &S3DRectifyFrame::RectifyTypeClicked);
    connect(mGroups[1], &QButtonGroup::idClicked, this, &S3DRectifyFrame::RectifyDynamicTypeClicked);
    connect(mGroups[2], &QButtonGroup::idClicked, this, &S3DRectifyFrame::RectifyModeClicked);
    connect(mGroups[0], SIGNAL(idClicked(int)), this, SLOT(EnableWidgets(int)));
    connect(mGroups[1], SIGNAL(idClicked(int)), this, SLOT(EnableKeyframeWidgets(int)));
    connect(add, &QPushButton::clicked, this, &S3DRectifyFrame::CustomKeyframeTableAddClicked);
    connect(remove, &QPushButton::clicked, this, &S3DRectifyFrame::CustomKeyframeTableDeleteClicked);
    connect(add, SIGNAL(clicked()), this, SLOT(ButtonAddKeyframeClicked()));
    connect(remove, SIGNAL(clicked()), this, SLOT(ButtonDeleteKeyframeClicked()));
    EnableWidgets(mGroups[0]->checkedId());
}

void S3DRectifyFrame::EnableWidgets(int option)
{
    const bool dynamic = option == Dynamic;
    for (QWidget* widget : mDynamicWidgets)
        widget->setEnabled(dynamic);
    bool custom = false;
    // button() returns null for an id the group does not hold, so the loop stops at the one group
    // that contains Custom.
    for (QButtonGroup* group : mGroups) {
        if (QAbstractButton* button = group->button(Custom)) {
            custom = button->isChecked();
            break;
        }
    }
    // With Dynamic and FirstLast the boxes are enabled but the table is not. Custom stays checked
    // while Static is chosen, so returning to Dynamic enables the table again.
    for (QWidget* widget : mKeyframeWidgets)
        widget->setEnabled(dynamic && custom);
}

// Does not look at the rectification type itself: the clicks come from the key-frame box, which
// EnableWidgets leaves enabled only for Dynamic.
void S3DRectifyFrame::EnableKeyframeWidgets(int option)
{
    for (QWidget* widget : mKeyframeWidgets)
        widget->setEnabled(option == Custom);
}

void S3DRectifyFrame::ButtonAddKeyframeClicked() {}

void S3DRectifyFrame::ButtonDeleteKeyframeClicked() {}

// Unlike the analysis dialog, this one does not repeat the panel's signals; receivers connect to
// GetFrame().
S3DRectifyDialog::S3DRectifyDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("S3D rectification"));
    mFrame = new S3DRectifyFrame(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mFrame);
    layout->addWidget(buttons);
    connect(buttons, SIGNAL(accepted()), this, SLOT(accept()));
    connect(buttons, SIGNAL(rejected()), this, SLOT(reject()));
}

}  // namespace QemGui
