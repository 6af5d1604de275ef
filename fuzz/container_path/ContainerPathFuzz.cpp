// Atom paths and patterns of the parameter container model: the bytes are
// up to four lines, each a path that is parsed, searched and created in a
// model (SetState), then listed, read, placed and removed again.
#include "qemcore/AbstractContainer.h"
#include "qemcore/AbstractContainerNode.h"

#include <QString>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every explicit index may create up to MaxCreatedIndex siblings: keep
    // the number of levels small so that one input stays fast.
    if (size > 256)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QStringList paths = text.split(QLatin1Char('\n'));
    while (paths.size() > 4)
        paths.removeLast();

    QemCore::AbstractContainer model;
    int value = 0;
    for (const QString& path : paths) {
        const QemCore::AbstractContainerPath parsed(path);
        (void)parsed.ToString();
        (void)parsed.Matches(QemCore::AbstractContainerPath(paths.front()), true);
        model.SetState(path, QemCore::CurrentState, QVariant(++value), -1);
        model.SetState(path, QemCore::DefaultState, QVariant(QString::number(value)), 2);
        (void)model.GetAtomNames(path);
        (void)model.GetState(path, QemCore::CurrentState);
        (void)model.GetAtomParameter(QemCore::ParameterName, path, QVariant());
        model.SetAtomParameter(QemCore::ParameterMax, path, QVariant(value));
        model.PerformAtomsAction(QemCore::ActionReset, path);
    }
    (void)model.GetAtomNames(QString());
    (void)model.Dump();
    for (const QString& path : paths) {
        model.SetAtom(path, model.CreateAtom(QMetaType::QString).release());
        model.RemoveAtoms(path);
    }
    return 0;
}
