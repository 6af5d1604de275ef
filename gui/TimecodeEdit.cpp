/*
 * Edits a frame number shown either as a plain number or as timecode text from a converter.
 * SetFrame is the centre: typed text reaches it through CommitText, and changes of mode, range,
 * display or converter reach it through UpdateGuiTimecode. It clamps, formats, refits the margins
 * and reports a changed frame. The text is thus derived from mFrame, and input that cannot be read
 * is replaced by the frame that stays.
 */
#include "gui/TimecodeEdit.h"

#include "qemcore/TimecodeConverter.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace QemGui {

namespace {
const QString NoTimecode = QStringLiteral("--:--:--:--");
const QString NoFrames = QStringLiteral("---");
}  // namespace

TimecodeEdit::TimecodeEdit(QWidget* parent) : QLineEdit(parent)
{
    // Allows an optional sign, digits with separators and one trailing star.
    mValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9:;.,]*\\*?")), this);
    setValidator(mValidator);
    // Slots run in connection order, so the text is committed before the focus is dropped.
    connect(this, &QLineEdit::editingFinished, this, &TimecodeEdit::CommitText);
    connect(this, SIGNAL(editingFinished()), this, SLOT(SlotEditingFinished()));
    SetFrame(mFrame);
}

void TimecodeEdit::SetConverter(QemCore::TimecodeConverter* converter)
{
    // Cuts all connections from the old converter, which could otherwise still refresh this edit.
    if (mConverter)
        disconnect(mConverter, nullptr, this, nullptr);
    mConverter = converter;
    if (converter) {
        connect(converter, SIGNAL(ModeChanged()), this, SLOT(UpdateGuiTimecode()));
        if (qobject_cast<QemCore::BaseTimecodeConverter*>(converter))
            connect(converter, SIGNAL(UpdateTimecode()), this, SLOT(UpdateGuiTimecode()));
    }
    UpdateGuiTimecode();
}

void TimecodeEdit::SetMode(int mode)
{
    mMode = mode;
    UpdateGuiTimecode();
}

void TimecodeEdit::SetDisplay(int display)
{
    mDisplay = display;
    UpdateGuiTimecode();
}

void TimecodeEdit::SetRange(long long minimum, long long maximum)
{
    mMinimum = minimum;
    mMaximum = maximum;
    // Runs the clamp again, so a narrower range can change the frame and emit FrameChanged: frame
    // 50 with a maximum of 40 becomes 40.
    UpdateGuiTimecode();
}

void TimecodeEdit::SetMargins(bool enabled, int placement)
{
    mMarginsEnabled = enabled;
    mMarginPlacement = placement;
    UpdateMargins();
}

bool TimecodeEdit::ShowsTimecode() const
{
    // With DisplayConverter but no converter the answer is false, so plain frame numbers are
    // shown.
    return mDisplay == DisplayTimecode ||
           (mDisplay == DisplayConverter && mConverter && mConverter->GetMode() == QemCore::TimecodeModeTimecode);
}

QString TimecodeEdit::FormatFrame(long long frame) const
{
    if (!ShowsTimecode())
        return frame < 0 ? NoFrames : QString::number(frame);
    QString text;
    if (mConverter) {
        if (mMode == ModePosition)
            text = mConverter->PositionToText(frame, mMode);
        else if (mMode == ModeOffset)
            text = mConverter->FramesToText(frame, mMode);
        else
            text = mConverter->DurationToText(frame, mMode);
    }
    // DisplayTimecode without a converter also ends here, with the placeholder.
    return text.isEmpty() ? NoTimecode : text;
}

void TimecodeEdit::SetFrame(long long frame)
{
    mPreviousFrame = mFrame;
    // These three modes may go below zero as far as mMinimum; the others stop at -1, which shows
    // as a placeholder in frame display. With a minimum of -100, -20 stays -20 in ModeDelta and
    // becomes -1 in ModePosition.
    const bool counted = mMode == ModeDelta || mMode == ModeDone || mMode == ModeTodo;
    const long long lower = counted ? mMinimum : std::max(mMinimum, -1LL);
    // The lower bound is applied last, so it wins if the maximum lies below it.
    mFrame = std::max(lower, std::min(frame, mMaximum));
    // The placeholders do not fit the validator's pattern, so it is taken off while the text is
    // set.
    setValidator(nullptr);
    setText(FormatFrame(mFrame));
    setValidator(mValidator);
    // The margins depend on the shown text, so they follow setText.
    UpdateMargins();
    if (mFrame != mPreviousFrame)
        emit FrameChanged(mFrame);
}

void TimecodeEdit::UpdateGuiTimecode()
{
    SetFrame(mFrame);
}

void TimecodeEdit::ModeFrames()
{
    // Nothing is redrawn here; the display follows through the converter's ModeChanged signal,
    // connected in SetConverter.
    if (mConverter)
        mConverter->SetMode(QemCore::TimecodeModeFrames);
}

void TimecodeEdit::ModeTimecode()
{
    if (mConverter)
        mConverter->SetMode(QemCore::TimecodeModeTimecode);
}

void TimecodeEdit::SlotEditingFinished()
{
    clearFocus();
}

void TimecodeEdit::CommitText()
{
    const QString typed = text().trimmed();
    long long frame = -1;
    bool ok = false;
    if (ShowsTimecode() && mConverter) {
        if (mMode == ModePosition)
            frame = mConverter->TextToPosition(typed, mMode);
        else if (mMode == ModeOffset)
            frame = mConverter->TextToFrames(typed, mMode);
        else
            frame = mConverter->TextToDuration(typed, mMode);
        // A result of -1 counts as unreadable text, except from ModeDelta upwards, where -1 can be
        // a real count. The comparison relies on the order of the mode values.
        ok = frame != -1 || mMode >= ModeDelta;
    } else if (!ShowsTimecode()) {
        frame = typed.toLongLong(&ok);
    }
    if (ok)
        SetFrame(frame);
    else
        UpdateGuiTimecode();  // shows the frame that stays
}

void TimecodeEdit::UpdateMargins()
{
    const QFontMetrics metrics(font());
    int left = 0;
    int top = 0;
    int right = 0;
    if (mMarginsEnabled && width() > 10) {
        const int digits = metrics.horizontalAdvance(QStringLiteral("-99:99:99:99*"));
        const int contents = contentsRect().width();
        // Takes about half the width but leaves room for the widest timecode. With digits 80 wide,
        // contents of 203 give 103, while contents of 103 give 23 instead of 53.
        const int margin = std::max(0, std::min(qRound((contents - 3) * 0.5) + 3, contents - digits));
        if (mMarginPlacement == MarginLeft)
            left = margin;
        else if (mMarginPlacement == MarginTop)
            top = int(0.3 * height());
        else
            right = margin;
    }
    const int star = metrics.horizontalAdvance(QLatin1Char('*'));
    const int minus = metrics.horizontalAdvance(QLatin1Char('-'));
    const QString shown = text();
    const bool trailingStar = shown.endsWith(QLatin1Char('*'));
    const bool leadingMinus = shown.startsWith(QLatin1Char('-'));
    const Qt::Alignment align = alignment();
    // Room is kept for a missing star or minus so that the digits stay in place when one appears.
    // In right-aligned text the star then fills the space that the margin held before.
    if (align & Qt::AlignHCenter) {
        if (!trailingStar)
            right += star;
        if (!leadingMinus)
            left += minus;
    }
    if ((align & Qt::AlignRight) && !trailingStar)
        right += star;
    if ((align & Qt::AlignLeft) && !leadingMinus)
        left += minus;
    setTextMargins(left, top, right, 0);
}

void TimecodeEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // The margins are computed from the width and height, so each resize needs them again.
    UpdateMargins();
}

void TimecodeEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (!mConverter) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // The menu is built anew for each request, so its check marks show the converter's present
    // mode. exec blocks until it closes, which lets it live on the stack.
    QMenu menu(this);
    QAction* frames = menu.addAction(tr("Frames"), this, SLOT(ModeFrames()));
    QAction* timecode = menu.addAction(tr("Timecode"), this, SLOT(ModeTimecode()));
    frames->setCheckable(true);
    timecode->setCheckable(true);
    frames->setChecked(mConverter->GetMode() == QemCore::TimecodeModeFrames);
    timecode->setChecked(mConverter->GetMode() == QemCore::TimecodeModeTimecode);
    menu.exec(event->globalPos());
}

}  // namespace QemGui
