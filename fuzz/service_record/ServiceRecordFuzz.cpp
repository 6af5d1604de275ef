// The discovered service record from an announcement: endpoint, Types text
// and XAddrs text from outside, split by '\x01'. The record's derived values
// (names, group, channel number, filters) and its XML form are exercised.
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QDomDocument>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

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
    return input.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string endpoint = Field(input, 0);
    const std::string types = Field(input, 1);
    const std::string addresses = Field(input, 2);
    const QemWsdd::WebServiceInfo record(endpoint.c_str(), QemWsdd::SplitQNames(types.c_str()), addresses.c_str());
    (void)record.GetChannelNumber();
    (void)record.GetHostFromXAddress();
    (void)record.GetBlockedByType();
    (void)record.Matches(QString::fromStdString(Field(input, 3)));
    QemWsdd::WebServiceInfo copy(record);
    copy.RemoveType(Field(input, 3));
    QDomDocument document;
    QDomElement root = document.createElement("webserviceinfo");
    document.appendChild(root);
    record.WriteXml(root);
    copy.ReadXml(root);
    return 0;
}
