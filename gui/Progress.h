// QemCore::Progress: done and total amounts of a piece of work.
#pragma once

#include <QMetaType>

namespace QemCore {

struct Progress {
    double done = 0.0;
    double total = 0.0;
};

}  // namespace QemCore

Q_DECLARE_METATYPE(QemCore::Progress)
