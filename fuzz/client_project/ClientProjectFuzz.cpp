// A project document read through the project file's reader: whatever it
// holds, the preset list and the rundown keep unique names and a current
// index inside the list, every rundown playlist carries its entry's name, and
// what is written reads back to a project that writes the same text.
#include "broadcast/lib/values/ClientProject.h"
#include "testing/common/TestSupport.h"

#include <QByteArray>
#include <QDomDocument>
#include <QSet>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

namespace {

QString Saved(const bc::ClientProject& project)
{
    QDomDocument document;
    if (!bc::ClientProjectFile().SaveData(document, project))
        __builtin_trap();
    QString text;
    QTextStream stream(&text);
    document.save(stream, -1);
    return text;
}

void CheckProject(const bc::ClientProject& project)
{
    const bc::ClientSettingsList& presets = project.mPresetList;
    const int presetCount = static_cast<int>(presets.mEntries.size());
    if (presets.mCurrentIndex < -1 || presets.mCurrentIndex >= presetCount)
        __builtin_trap();
    QSet<QString> names;
    for (const bc::ClientSettingsList::Entry& entry : presets.mEntries)
        names.insert(entry.mName);
    if (names.size() != presetCount)
        __builtin_trap();

    const bc::PlaylistList& rundown = project.mRundown;
    if (rundown.GetCurrentIndex() < -1 || rundown.GetCurrentIndex() >= rundown.GetCount())
        __builtin_trap();
    names.clear();
    for (int i = 0; i < rundown.GetCount(); ++i) {
        names.insert(rundown.GetName(i));
        if (rundown.GetPlaylist(i).mName != rundown.GetName(i))
            __builtin_trap();
    }
    if (names.size() != rundown.GetCount())
        __builtin_trap();
    if (rundown.GetCount() > 0 && project.mPlaylist.mName != rundown.GetName(rundown.GetCurrentIndex()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader starts from the user's default preset: keep it private.
    qemtest::UsePrivateUserAppData();
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    bc::ClientProject project(10);
    if (!bc::ClientProjectFile().LoadData(document, project))
        return 0;
    CheckProject(project);

    const QString first = Saved(project);
    QDomDocument again;
    if (!again.setContent(first))
        __builtin_trap();
    bc::ClientProject back(10);
    if (!bc::ClientProjectFile().LoadData(again, back))
        __builtin_trap();
    CheckProject(back);
    if (Saved(back) != first)
        __builtin_trap();
    return 0;
}
