// The command dispatcher: a process-wide registry of command handlers by
// context name (the empty name is the default context), DispatchCommand,
// which runs a command in the calling thread, and CommandEventHandler,
// through which other threads run a command in the thread that owns the
// handler object and wait for its result.
//
// A handler removed from the registry is never called again: removal waits
// until other threads have left the handler, and a dispatch that found the
// handler before the removal does not call it afterwards.
#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QString>

namespace QemCore {

// What a command carries to its handler.
struct CommandData {
    QHash<QString, QString> mParameters;
    // Result parameters; the dispatcher and the handler add entries ("error"
    // and "warning" may be there already).
    QHash<QString, QString> mResponse;
};

class CommandContextHandler {
public:
    virtual ~CommandContextHandler() = default;
    // True for success. data may be null. Called from every thread that
    // dispatches to the context.
    virtual bool HandleCommand(const QString& command, CommandData* data) = 0;
};

// Registers a handler, not owned, for a context; null marks the context as
// invalid. An earlier handler of the name is removed first.
void RegisterCommandContext(const QString& context, CommandContextHandler* handler);
// Removes the context. Returns once no other thread runs its handler; from
// then on the handler is not called.
void RemoveCommandContext(const QString& context);

// Runs the command with the context's handler (the default context's for an
// unknown name) in the calling thread; false when there is none or it fails.
// With data, failures leave an "error" entry and the default context a
// "warning".
bool DispatchCommand(const QString& context, const QString& command, CommandData* data);

// True for the texts "true" and "1" (case-sensitive), false otherwise.
bool IsTrueText(const QString& text);

// A command to run in the thread of a CommandEventHandler.
class CommandEvent : public QEvent {
public:
    static QEvent::Type EventType();

    CommandEvent(const QString& context, const QString& command, CommandData* data, bool* result, bool* done);
    // An event dropped without running (its receiver went) still ends the
    // poster's wait, with false.
    ~CommandEvent() override;

    QString mContext;
    QString mCommand;
    CommandData* mData = nullptr;
    bool* mResult = nullptr;
    bool* mDone = nullptr;

private:
    friend class CommandEventHandler;
    bool mHandled = false;
};

class CommandEventHandler : public QObject {
public:
    CommandEventHandler() = default;
    ~CommandEventHandler() override;

    bool event(QEvent* event) override;

    // Runs the command in this object's thread and returns the dispatcher's
    // result: from another thread through a CommandEvent (waiting until it
    // has run), from this object's own thread at once.
    bool RunCommand(const QString& context, const QString& command, CommandData* data);
};

}  // namespace QemCore
