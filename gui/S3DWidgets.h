// Panels of the stereoscopic (S3D) tools: analysis (key-frame count, scene
// detection, splitting at scene markers) and rectification (static or
// dynamic, which key frames, geometry or geometry and warping), each also as
// a dialog.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QSpinBox;
class QTableWidget;

namespace QemGui {

class S3DAnalyzeFrame : public QFrame {
    Q_OBJECT
public:
    explicit S3DAnalyzeFrame(QWidget* parent = nullptr);

    QSpinBox* GetKeyframesSpinBox() const { return mKeyframes; }
    QCheckBox* GetSceneDetectionCheckBox() const { return mSceneDetection; }
    QCheckBox* GetSplitCheckBox() const { return mSplitAtSceneMarkers; }
    QWidget* GetSceneOptionWidget() const { return mSceneOption; }

public slots:
    void SetNumberOfKeyframes(int count);
    void SetDoSceneDetection(bool detect);
    void SetSplitAtSceneMarkers(bool split);
    // The split option and the scene option follow the scene detection.
    void UpdateGUI();

signals:
    void SpinBoxKeyframesValueChanged(int count);
    void CheckBoxSceneDetectionToggled(bool detect);
    void SplitAtSceneMarkersToggled(bool split);

private:
    QSpinBox* mKeyframes = nullptr;
    QCheckBox* mSceneDetection = nullptr;
    QCheckBox* mSplitAtSceneMarkers = nullptr;
    QWidget* mSceneOption = nullptr;
};

class S3DAnalyzeDialog : public QDialog {
    Q_OBJECT
public:
    explicit S3DAnalyzeDialog(QWidget* parent = nullptr);
    S3DAnalyzeFrame* GetFrame() const { return mFrame; }

signals:
    void SpinBoxKeyframesValueChanged(int count);
    void CheckBoxSceneDetectionToggled(bool detect);
    void SplitAtSceneMarkersToggled(bool split);

private:
    S3DAnalyzeFrame* mFrame = nullptr;
};

class S3DRectifyFrame : public QFrame {
    Q_OBJECT
public:
    // Rectification options: the ids of the buttons of the three groups.
    enum Option { Static = 0, Dynamic = 1, FirstLast = 2, All = 3, Custom = 4, Geometry = 5, GeometryWarping = 6 };

    explicit S3DRectifyFrame(QWidget* parent = nullptr);

    // "static", "dynamic", "firstlast", "all", "custom", "geometry",
    // "geometrywarping"; empty for other options.
    static QString OptionKey(int option);
    // The untranslated display text of an option.
    static const char* OptionText(int option);

    QButtonGroup* GetTypeGroup() const { return mGroups[0]; }
    QButtonGroup* GetDynamicTypeGroup() const { return mGroups[1]; }
    QButtonGroup* GetModeGroup() const { return mGroups[2]; }
    QList<QWidget*> GetDynamicWidgets() const { return mDynamicWidgets; }
    QList<QWidget*> GetKeyframeWidgets() const { return mKeyframeWidgets; }

public slots:
    // The dynamic-only widgets follow option 1; the key-frame widgets need
    // it and a checked "custom" button.
    void EnableWidgets(int option);
    // The key-frame widgets follow option 4.
    void EnableKeyframeWidgets(int option);

signals:
    void RectifyTypeClicked(int option);
    void RectifyDynamicTypeClicked(int option);
    void RectifyModeClicked(int option);
    void CustomKeyframeTableAddClicked();
    void CustomKeyframeTableDeleteClicked();

private slots:
    void ButtonAddKeyframeClicked();
    void ButtonDeleteKeyframeClicked();

private:
    QButtonGroup* mGroups[3] = {nullptr, nullptr, nullptr};
    QList<QWidget*> mDynamicWidgets;
    QList<QWidget*> mKeyframeWidgets;
};

class S3DRectifyDialog : public QDialog {
    Q_OBJECT
public:
    explicit S3DRectifyDialog(QWidget* parent = nullptr);
    S3DRectifyFrame* GetFrame() const { return mFrame; }

private:
    S3DRectifyFrame* mFrame = nullptr;
};

}  // namespace QemGui
