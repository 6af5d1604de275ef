// Support of the widget tests: the application object, driving modal
// dialogs and popup menus from a timer, and capturing Qt warnings.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

class QFileDialog;
class QWidget;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace guitest {

// Acts on the next modal dialog (or popup menu with popup) as soon as it is
// shown, from the event loop that the dialog runs. When none shows up within
// the deadline, every visible dialog and popup is closed so that the test
// fails instead of hanging.
void WhenModal(std::function<void(QWidget*)> action, bool popup = false, int deadlineMs = 10000);

// Collects what the Qt warning channel receives while it is alive.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList Warnings() const;
};

// Shows a top-level widget and waits until the window is active, so that
// focus and key events behave as for a user.
bool ShowActive(QWidget* widget);

// Types name into a file dialog's name field, as a user does, and makes it
// the dialog's choice: QFileDialog::selectFile leaves the field alone while
// the field has the focus, which it gets once the dialog's window is
// active, and the dialog then accepts what the field held before. False
// (and a test failure) when the dialog has no name field.
bool TypeFileName(QFileDialog* dialog, const QString& name);

}  // namespace guitest
