// QemCore::Message: a user message (type code, caption, text) that travels by
// value in signals and lists to the parts of the program that show it.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <string>

namespace QemCore {

class Message {
public:
    // Type codes; any other code is a plain message.
    enum Type : std::int32_t { Info = 0, Question = 1, Warning = 2, Error = 3 };

    Message() = default;
    Message(std::int32_t type, const std::string& caption, const std::string& text)
        : mType(type), mCaption(caption), mText(text)
    {
    }
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    virtual ~Message() = default;

    std::int32_t GetType() const { return mType; }
    const std::string& GetCaption() const { return mCaption; }
    const std::string& GetText() const { return mText; }

    // "Info", "Question", "Warning", "Error", else "Message".
    virtual const char* GetTypeName() const
    {
        switch (mType) {
        case Info:
            return "Info";
        case Question:
            return "Question";
        case Warning:
            return "Warning";
        case Error:
            return "Error";
        default:
            return "Message";
        }
    }

private:
    std::int32_t mType = 0;
    std::string mCaption;
    std::string mText;
};

}  // namespace QemCore

// Messages travel by value in queued signals.
Q_DECLARE_METATYPE(QemCore::Message)
