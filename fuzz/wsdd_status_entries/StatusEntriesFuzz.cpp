// The status-entry codec of WS-Discovery types: a Types text, a key and a
// value from outside go through SplitQNames / JoinQNames and the getters and
// setters of QemTypesMaster. Input: types '\x01' key '\x01' value.
#include "qemwsdd/qemwsdd/QemTypesMaster.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using QemWsdd::QemTypesMaster;
using QemWsdd::TypeList;

class Record : public QemTypesMaster {
public:
    const TypeList& GetTypeList() const override { return mTypes; }
    void SetTypeList(const TypeList& types) override { mTypes = types; }
    using QemTypesMaster::GetTypeValue;
    using QemTypesMaster::SetTypeValue;
    TypeList mTypes;
};

std::string Field(const std::string& input, std::size_t index)
{
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index; ++i) {
        begin = input.find('\x01', begin);
        if (begin == std::string::npos)
            return std::string();
        ++begin;
    }
    const std::size_t end = input.find('\x01', begin);
    std::string field = input.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return field.substr(0, field.find('\0'));  // the interface takes C strings
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string types = Field(input, 0);
    const std::string key = Field(input, 1);
    const std::string value = Field(input, 2);

    Record record;
    QemWsdd::SplitQNames(types.c_str(), record.mTypes);
    for (const std::string& name : record.mTypes)
        Check(name.find(' ') == std::string::npos);
    const std::string joined = QemWsdd::JoinQNames(record.mTypes);
    Check(QemWsdd::SplitQNames(joined.c_str()).size() <= record.mTypes.size());

    record.UpdateStatus();
    (void)record.GetStatusName();
    (void)record.GetServiceName();
    (void)record.GetGenericType(key.c_str());

    const TypeList before = record.mTypes;
    const bool valid = key.find(' ') == std::string::npos && key.find("__") == std::string::npos &&
                       (key.empty() || key.back() != '_') && value.find(' ') == std::string::npos;
    const bool set = Record::SetTypeValue(record.mTypes, key, value);
    Check(set == valid);
    if (!set)
        Check(record.mTypes == before);
    else if (!value.empty())
        Check(Record::GetTypeValue(record.mTypes, key) == value);

    const QemTypesMaster::eStatus status = QemTypesMaster::StatusFromString(value.c_str());
    record.SetStatus(status, key.c_str());
    Check(record.GetStatus() == status);
    record.UpdateStatus();
    return 0;
}
