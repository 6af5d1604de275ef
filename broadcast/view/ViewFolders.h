// The folders and program files of the viewer. Every part of the viewer
// names its files through these functions, so that all of them agree:
// per-user settings and presets live under the user's application-data
// folder, files shipped with the program in the program's folder. Paths use
// '/' separators; folders end in '/'.
#pragma once

#include <QString>

namespace bc {

// The user's application-data folder + "QEM/OstrelView/", made with its
// parents when missing. A folder that cannot be made is still returned; the
// file operation that follows fails and reports.
QString viewSettingsFolder();
// The user's application-data folder + "QEM/OstrelView/Presets/", made with
// its parents when missing.
QString viewPresetsFolder();

// Files in the program's folder; nothing is tested.
QString viewLogToolPath();        // the log gathering tool "orvask.exe"
QString viewRightsTextPath();     // the rights notice shipped with the program
QString viewDocumentationPath();  // "docs/html/index.html"

}  // namespace bc
