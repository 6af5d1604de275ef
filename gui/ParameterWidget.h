// The QemGui::ParameterWidget family: one parameter of a parameter model,
// identified by a QemRaw::Pid and described by a QemRaw::ParameterFacade,
// shown as a label, check box, combo box, spin box, slider with spin box,
// path chooser or group. A user's change of the child control becomes the
// widget's ValueChanged(pid, value).
#pragma once

#include "gui/GuiTypes.h"
#include "gui/RawParameter.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace QemGui {

class SliderWidget;

// Splits a path value at its last "/": the folder up to and including the
// slash and the file name after it. Without a slash the folder is empty.
QPair<QString, QString> SplitFolderAndFile(const QString& path);

class ParameterWidget : public QWidget {
    Q_OBJECT
public:
    ParameterWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, QWidget* parent = nullptr);

    QemRaw::Pid GetPid() const { return mPid; }
    QemRaw::ParameterFacade GetFacade() const { return mFacade; }
    // Shows a value without reporting it.
    virtual void SetValue(const QVariant& value);
    // Takes the parameter's state and reports it with StateChanged.
    virtual void UpdateState(int state);

signals:
    // The user chose a new value.
    void ValueChanged(QemRaw::Pid pid, QVariant value);
    // The parameter's state changed; the receiver gets a copy of the facade.
    void StateChanged(QemRaw::Pid pid, QemRaw::ParameterFacade facade);

protected:
    QemRaw::Pid mPid;
    QemRaw::ParameterFacade mFacade;
    int mState = 0;
};

class ParameterWidgetReadOnly : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetReadOnly(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, QWidget* parent = nullptr);
    void SetValue(const QVariant& value) override;

private:
    QLabel* mLabel = nullptr;
};

class ParameterWidgetCheck : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetCheck(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, const QString& text,
                         QWidget* parent = nullptr);
    void SetValue(const QVariant& value) override;

protected slots:
    void CheckStateChanged(int state);

protected:
    // Reports checked as true, anything else as false.
    virtual void OnCheckStateChanged(int state);

    QCheckBox* mCheckBox = nullptr;
};

class ParameterWidgetCombo : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetCombo(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, QWidget* parent = nullptr);
    void AddChoice(const QString& text, const QVariant& data);
    // Selects the first item whose data equals value.
    void SetValue(const QVariant& value) override;

protected slots:
    // Reports the user data of the item at index.
    void SelectionChanged(int index);

protected:
    QComboBox* mComboBox = nullptr;
};

class ParameterWidgetSpin : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetSpin(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, double minimum,
                        double maximum, QWidget* parent = nullptr);
    void SetValue(const QVariant& value) override;

protected slots:
    void ValueChangedBySpin(double value);

protected:
    virtual void OnSpinValueChanged(double value);

    QDoubleSpinBox* mSpinBox = nullptr;
};

// A slider (integer steps of 1 / scale) beside a spin box with the same
// value.
class ParameterWidgetSliderSpin : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetSliderSpin(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, double minimum,
                              double maximum, int scale = 100, QWidget* parent = nullptr);
    void SetValue(const QVariant& value) override;
    SliderWidget* GetSlider() const { return mSlider; }
    QDoubleSpinBox* GetSpinBox() const { return mSpinBox; }

protected slots:
    void ValueChangedBySlider(VREL_QUAD value);
    void ValueChangedBySpin(double value);
    void SpinEditingFinished();

protected:
    virtual void OnSliderValueChanged(VREL_QUAD value);
    virtual void OnSpinValueChanged(double value);
    virtual void OnSpinEditingFinished();

    SliderWidget* mSlider = nullptr;
    QDoubleSpinBox* mSpinBox = nullptr;
    int mScale = 100;
};

class ParameterWidgetSliderSpinMonochrome : public ParameterWidgetSliderSpin {
    Q_OBJECT
public:
    ParameterWidgetSliderSpinMonochrome(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                        double minimum, double maximum, int scale = 100, QWidget* parent = nullptr);
};

class ParameterWidgetSliderSpinGradient : public ParameterWidgetSliderSpin {
    Q_OBJECT
public:
    ParameterWidgetSliderSpinGradient(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                      double minimum, double maximum, int scale = 100, QWidget* parent = nullptr);
};

class ParameterWidgetPathSelection : public ParameterWidget {
    Q_OBJECT
public:
    ParameterWidgetPathSelection(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                 QWidget* parent = nullptr);
    void SetValue(const QVariant& value) override;

protected slots:
    // Lets the user pick an existing file, starting at the current value.
    void ButtonBrowseClicked();

private:
    QLineEdit* mLineEdit = nullptr;
    QPushButton* mBrowseButton = nullptr;
};

// A check box that switches a group of parameter widgets on and off; the
// group reports its children's changes as its own.
class ParameterGroupWidget : public ParameterWidget {
    Q_OBJECT
public:
    ParameterGroupWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, const QString& title,
                         QWidget* parent = nullptr);
    virtual void AddParameterWidget(ParameterWidget* child);
    QList<ParameterWidget*> GetChildren() const { return mChildren; }
    void SetValue(const QVariant& value) override;

protected slots:
    void CheckStateChanged(int state);

protected:
    // Enables the children while checked and reports the check state.
    virtual void OnCheckStateChanged(int state);

    QCheckBox* mCheckBox = nullptr;
    QWidget* mContainer = nullptr;
    QList<ParameterWidget*> mChildren;
};

// A group with one global slider: while the group is checked the global
// value drives every child, otherwise each child has its own value.
class ParameterSliderGroupWidget : public ParameterGroupWidget {
    Q_OBJECT
public:
    ParameterSliderGroupWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, const QString& title,
                               double minimum, double maximum, QWidget* parent = nullptr);
    void AddParameterWidget(ParameterWidget* child) override;
    ParameterWidgetSliderSpin* GetGlobalWidget() const { return mGlobal; }

protected slots:
    void CheckStateChanged(int state);
    void GlobalValueChanged(QemRaw::Pid pid, QVariant value);
    void ChildValueChanged(QemRaw::Pid pid, QVariant value);

protected:
    void OnCheckStateChanged(int state) override;
    virtual void OnGlobalValueChanged(const QemRaw::Pid& pid, const QVariant& value);
    virtual void OnChildValueChanged(const QemRaw::Pid& pid, const QVariant& value);

private:
    ParameterWidgetSliderSpin* mGlobal = nullptr;
};

}  // namespace QemGui
