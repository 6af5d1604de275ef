// Value types of the widget set's signals and slots, and their registration
// with Qt's meta-type system for queued connections.
#pragma once

// Frame counts and positions on timelines: signed 64-bit.
typedef long long VREL_QUAD;

namespace QemGui {

// Registers the set's argument types under the names that its signals and
// slots declare ("VREL_QUAD", "QemCore::Message", ...). Every widget that
// declares such a signal calls it from its constructor; later calls do
// nothing.
void RegisterMetaTypes();

}  // namespace QemGui
