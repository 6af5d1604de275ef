#include "qemcore/ModelInterface.h"

namespace QemCore {

bool ModelInterface::HasAtom(const QString& pattern)
{
    return !GetFirstAtomName(pattern).isEmpty();
}

void ModelInterface::PreSetState(const QString&, QList<QVariant>&, const QList<QVariant>&) {}

bool ModelInterface::AllowSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&)
{
    return true;
}

void ModelInterface::PostSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&) {}

int ModelInterface::CountAtoms(const QString& pattern)
{
    QList<StandaloneAtom> atoms;
    GetAtoms(pattern, atoms);
    return atoms.size();
}

QString ModelInterface::GetFirstAtomName(const QString& pattern)
{
    const QStringList names = GetAtomNames(pattern);
    return names.isEmpty() ? QString() : names.front();
}

}  // namespace QemCore
