// The registry's side of the format modules: descriptors in the order they
// came, the rows they fill (create function and prototype) or bring, and the
// questions the factory, the header probe and the configuration reader ask
// about them.

#include "omek/io/OmekFormatRegistry.h"

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/RepeatLog.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

struct Registration {
    const OmekFormatModule* module;
    OmekFileFormat* record;  // null for a module of settings only
    OmekIo* previousPrototype;
    OmekFileFormat::CreateFunction previousCreate;
    OmekFileFormat::InitFunction previousInit;
    Omek::FileFormatCapabilityGeneric* previousCapability;
    // The capability object built from the module's capability lines.
    std::shared_ptr<Omek::FileFormatCapabilityGeneric> capability;
};

// Lives for the whole program and is never destroyed, so that the rows it
// brought and the prototypes it made stay valid until the very end.
struct Registry {
    std::vector<Registration> registrations;
    std::list<OmekFileFormat> addedRows;
    std::vector<std::unique_ptr<OmekIo>> prototypes;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// The built-in row that name names in Find's first pass (a name of exactly
// that text, ignoring case); null when none.
OmekFileFormat* RowNamed(const char* name)
{
    OmekFileFormat* record = nullptr;
    if (!OmekFileFormat::Find(name, &record))
        return nullptr;
    if (!record->typeNames)
        return nullptr;
    for (const char** n = record->typeNames; *n; ++n)
        if (strcasecmp(*n, name) == 0)
            return record;
    return nullptr;
}

void LogRefusal(const char* what, const OmekFormatModule& module)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_FILE_FORMAT_SOURCE "OmekFormatRegistry::Register - %s: %s", what,
                       module.typeName ? module.typeName : (module.typeKey ? module.typeKey : "(settings)"));
}

// The capability object of a row, read from the module's capability lines
// (index 0 upwards until the module says there are no more); null, logged,
// when it cannot be made or a line does not parse.
std::shared_ptr<Omek::FileFormatCapabilityGeneric> BuildCapability(const OmekFormatModule& module,
                                                                   OmekFileFormat* record)
{
    std::shared_ptr<Omek::FileFormatCapabilityGeneric> capability(
        Omek::FileFormatCapabilityGeneric::New(module.typeName ? module.typeName : module.typeKey));
    if (!capability) {
        LogRefusal("no capability object", module);
        return nullptr;
    }
    capability->mpFormat = record;
    const char* line = nullptr;
    for (int index = 0; module.capabilityLine(index, &line); ++index) {
        // An "ext_meta" line without a default tape-name item is no fault.
        if (line && !capability->AddLine(line) && std::strncmp(line, "ext_meta ", 9) != 0) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_FILE_FORMAT_SOURCE "OmekFormatRegistry::Register - capability line %d: %s", index,
                               line);
            return nullptr;
        }
        line = nullptr;
    }
    return capability;
}

}  // namespace

bool OmekFormatRegistry::Register(const OmekFormatModule& module)
{
    Registry& registry = TheRegistry();
    for (const Registration& r : registry.registrations) {
        if (r.module == &module) {
            LogRefusal("registered already", module);
            return false;
        }
    }
    Registration registration{&module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (module.ownRow) {
        const OmekFormatRow& row = *module.ownRow;
        if (!row.typeNames || !row.typeNames[0]) {
            LogRefusal("own row without type names", module);
            return false;
        }
        registry.addedRows.emplace_back(nullptr, nullptr, nullptr, nullptr, row.typeNames, row.extensions, nullptr, 0,
                                        false, row.available, row.video, row.audio, row.container, row.aiv,
                                        row.read, row.write, row.record, row.display, row.hwsupport, row.hwfinalize,
                                        row.broadcast, nullptr);
        registration.record = &registry.addedRows.back();
    } else if (module.typeName) {
        registration.record = RowNamed(module.typeName);
        if (!registration.record) {
            LogRefusal("no row of that type name", module);
            return false;
        }
        for (const Registration& r : registry.registrations) {
            if (r.record == registration.record) {
                LogRefusal("row filled by another module already", module);
                return false;
            }
        }
    }
    if (OmekFileFormat* record = registration.record) {
        registration.previousCreate = record->create;
        registration.previousPrototype = record->prototype;
        record->create = module.create;
        if (module.create) {
            // The prototype answers the row's type key and pixel types for
            // the rest of the program. It is made for no clip: a helper it
            // would use for clips (the clip proxy, an avatar process) that is
            // not there is no failure now, only a note; the clips that need
            // it fail with their own reasons when they are opened.
            const auto said = std::make_shared<QemLog::Hold>();
            {
                const QemLog::HoldScope scope(said);
                registry.prototypes.emplace_back(module.create(OmekCreateContext()));
            }
            std::string missing = said->Failures();
            said->Drop();
            if (!missing.empty()) {
                missing.pop_back();  // the last line's end
                std::replace(missing.begin(), missing.end(), '\n', ' ');
                GlobalOmekLog.Logf(OmekLogInfo, __LINE__,
                                   OMEK_FILE_FORMAT_SOURCE "OmekFormatRegistry::Register - %s: registered without a "
                                                           "helper its clips need (%s); such a clip fails when "
                                                           "it is opened",
                                   module.typeName ? module.typeName : (module.typeKey ? module.typeKey : "?"),
                                   missing.c_str());
            }
            record->prototype = registry.prototypes.back().get();
        } else {
            record->prototype = nullptr;
        }
        registration.previousInit = record->init;
        registration.previousCapability = record->capability;
        if (module.init)
            record->init = module.init;
        if (module.capabilityLine) {
            registration.capability = BuildCapability(module, record);
            if (registration.capability)
                record->capability = registration.capability.get();
        }
    }
    registry.registrations.push_back(registration);
    return true;
}

void OmekFormatRegistry::Unregister(const OmekFormatModule& module)
{
    Registry& registry = TheRegistry();
    auto found = std::find_if(registry.registrations.begin(), registry.registrations.end(),
                              [&](const Registration& r) { return r.module == &module; });
    if (found == registry.registrations.end())
        return;
    if (OmekFileFormat* record = found->record) {
        OmekIo* prototype = record->prototype;
        record->create = found->previousCreate;
        record->prototype = found->previousPrototype;
        record->init = found->previousInit;
        record->capability = found->previousCapability;
        registry.prototypes.erase(std::remove_if(registry.prototypes.begin(), registry.prototypes.end(),
                                                 [&](const std::unique_ptr<OmekIo>& p) { return p.get() == prototype; }),
                                  registry.prototypes.end());
        if (module.ownRow)
            registry.addedRows.remove_if([&](const OmekFileFormat& row) { return &row == record; });
    }
    registry.registrations.erase(found);
}

int OmekFormatRegistry::Count()
{
    return static_cast<int>(TheRegistry().registrations.size());
}

const OmekFormatModule* OmekFormatRegistry::At(int index)
{
    const auto& registrations = TheRegistry().registrations;
    return index >= 0 && index < static_cast<int>(registrations.size())
               ? registrations[static_cast<std::size_t>(index)].module
               : nullptr;
}

const OmekFormatModule* OmekFormatRegistry::ModuleOf(const OmekFileFormat* record)
{
    if (!record)
        return nullptr;
    for (const Registration& r : TheRegistry().registrations)
        if (r.record == record)
            return r.module;
    return nullptr;
}

const OmekFormatModule* OmekFormatRegistry::ModuleOf(const char* type)
{
    OmekFileFormat* record = nullptr;
    if (!type || !OmekFileFormat::Find(type, &record))
        return nullptr;
    return ModuleOf(record);
}

bool OmekFormatRegistry::IsClipOf(OmekIo* clip, const char* type)
{
    const OmekFormatModule* module = ModuleOf(type);
    if (!clip || !module || !module->typeKey)
        return false;
    const char* key = clip->GetTypeKey();
    return key && std::strcmp(key, module->typeKey) == 0;
}

const OmekStorageCheck* OmekFormatRegistry::StorageOf(const char* typeKey)
{
    if (!typeKey)
        return nullptr;
    for (const Registration& r : TheRegistry().registrations)
        if (r.module->storage && r.module->typeKey && strcasecmp(r.module->typeKey, typeKey) == 0)
            return r.module->storage;
    return nullptr;
}

int OmekFormatRegistry::AddedCount()
{
    return static_cast<int>(TheRegistry().addedRows.size());
}

OmekFileFormat* OmekFormatRegistry::Added(int index)
{
    auto& rows = TheRegistry().addedRows;
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return nullptr;
    auto it = rows.begin();
    std::advance(it, index);
    return &*it;
}
