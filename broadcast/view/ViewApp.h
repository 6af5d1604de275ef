// bc::ViewApp: the viewer's application object. It registers the value
// types that travel in queued signals, installs OstrelStyle, insists on
// OpenGL and initialises every media format; its destruction shuts the
// stream manager down while the application still exists.
#pragma once

#include <QApplication>

#include <functional>

namespace bc {

class ViewApp : public QApplication {
    Q_OBJECT

public:
    // Ends the process with status 1 when the style cannot be made and with
    // -1 when the system has no OpenGL.
    ViewApp(int& argc, char** argv);
    ~ViewApp() override;

    // Whether the system has OpenGL; replaceable for tests of the refusal.
    static std::function<bool()>& HasOpenGl();
    // How the process ends on a failed requirement (std::exit by default).
    static std::function<void(int)>& Exit();

protected slots:
    void SlotQuit();
};

}  // namespace bc
