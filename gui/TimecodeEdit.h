// QemGui::TimecodeEdit: a line edit that shows a frame count as frames or as
// timecode through a timecode converter. The mode selects what the count is
// (0 position, 1 offset, 2 delta, 3 done, 4 todo); positions and offsets
// never go below -1, the others never below the range minimum.
#pragma once

#include <QLineEdit>
#include <QPointer>

class QValidator;

namespace QemCore {
class TimecodeConverter;
}

namespace QemGui {

class TimecodeEdit : public QLineEdit {
    Q_OBJECT
public:
    enum Mode { ModePosition = 0, ModeOffset = 1, ModeDelta = 2, ModeDone = 3, ModeTodo = 4 };
    // 0 frames, 1 timecode, 2 whatever the converter's mode says.
    enum Display { DisplayFrames = 0, DisplayTimecode = 1, DisplayConverter = 2 };
    // Where the digits' margin goes.
    enum MarginPlacement { MarginLeft = 0, MarginRight = 1, MarginTop = 2 };

    explicit TimecodeEdit(QWidget* parent = nullptr);

    void SetConverter(QemCore::TimecodeConverter* converter);
    void SetMode(int mode);
    void SetDisplay(int display);
    void SetRange(long long minimum, long long maximum);
    void SetMargins(bool enabled, int placement);

    // Clamps and shows the frame; FrameChanged when it changed.
    void SetFrame(long long frame);
    long long GetFrame() const { return mFrame; }

signals:
    void FrameChanged(long long frame);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    // Sets the current frame again, e.g. after the converter changed.
    void UpdateGuiTimecode();
    void ModeFrames();
    void ModeTimecode();
    // Keeps the digits in place whether or not a "-" leads or a "*" trails.
    void UpdateMargins();
    // The edit gives up the keyboard focus.
    void SlotEditingFinished();

private:
    QString FormatFrame(long long frame) const;
    bool ShowsTimecode() const;
    // Reads the typed text back into a frame.
    void CommitText();

    QPointer<QemCore::TimecodeConverter> mConverter;
    QValidator* mValidator = nullptr;
    int mMode = ModePosition;
    int mDisplay = DisplayConverter;
    long long mMinimum = -1;
    long long mMaximum = 0x7fffffffffffffffLL;
    long long mPreviousFrame = -1;
    long long mFrame = -1;
    bool mMarginsEnabled = false;
    int mMarginPlacement = MarginRight;
};

}  // namespace QemGui
