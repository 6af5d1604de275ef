// A preset document read through the preset file's reader: whatever it holds,
// the lists keep a current name only for a preset they hold, the extended
// metadata values stay within their length, and what is written reads back
// to settings that write the same text.
#include "broadcast/lib/values/ClientSettings.h"

#include <QByteArray>
#include <QDomDocument>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

namespace {

// Loads client settings from an XML document, checks them, writes them to text, then loads, checks
// and writes that text once more. The two written texts must be equal. Input that does not parse
// or load ends the run quietly, but once settings have loaded, each later failure traps.
QString Saved(const bc::ClientSettings& settings)
{
    QDomDocument document;
    if (!bc::ClientSettingsFile().SaveData(document, settings))
        __builtin_trap();
    QString text;
    QTextStream stream(&text);
    // Indent -1 adds no whitespace between elements, so the compared texts differ only where the
    // content does.
    document.save(stream, -1);
    return text;
}

void CheckList(const bc::PresetList& list)
{
    // An empty current name means no selection and passes, even for an empty list.
    const QString current = list.GetCurrent();
    if (!current.isEmpty() && !list.GetNames().contains(current))
        __builtin_trap();
}

void CheckSettings(const bc::ClientSettings& settings)
{
    // A braced list needs a single element type, hence the casts to the base pointer; pointers
    // also avoid copying the lists.
    for (const bc::PresetList* list :
         {static_cast<const bc::PresetList*>(&settings.mIngestPresets),
          static_cast<const bc::PresetList*>(&settings.mPlayoutPresets),
          static_cast<const bc::PresetList*>(&settings.mTransformPresets),
          static_cast<const bc::PresetList*>(&settings.mIngestDestinationPresets),
          static_cast<const bc::PresetList*>(&settings.mTransformDestinationPresets),
          static_cast<const bc::PresetList*>(&settings.mIngestAudioRoutingPresets),
          static_cast<const bc::PresetList*>(&settings.mPlayoutAudioRoutingPresets),
          static_cast<const bc::PresetList*>(&settings.mTransformAudioRoutingPresets)})
        CheckList(*list);
    for (const bc::ExtMetadataFormat& format : settings.mCore.mExtMetadata.mFormats)
        for (const bc::ExtMetadataItem& item : format.mItems)
            if (item.mValue.size() > bc::ExtMetadataSettings::kMaxValueLength)
                __builtin_trap();
    for (std::int32_t mode : {settings.mPlayoutTimecodeMode, settings.mPlayoutVtrTimecodeMode,
                              settings.mIngestTimecodeMode, settings.mIngestVtrTimecodeMode})
        if (mode != 0 && mode != 1)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    bc::ClientSettings settings;
    if (!bc::ClientSettingsFile().LoadData(document, settings))
        return 0;
    CheckSettings(settings);

    // The first written text is the reference, not the input, so spacing or unknown content lost
    // in loading does not count as a difference.
    const QString first = Saved(settings);
    QDomDocument again;
    if (!again.setContent(first))
        __builtin_trap();
    bc::ClientSettings back;
    if (!bc::ClientSettingsFile().LoadData(again, back))
        __builtin_trap();
    // Checked again on its own, since equal texts would not show a broken rule that both passes
    // share.
    CheckSettings(back);
    if (Saved(back) != first)
        __builtin_trap();
    return 0;
}
