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

// A message with the buttons of the dialog that shows it: the channel client
// and its managers emit it in their SigMessage signals. Senders pass 1 (OK)
// as the first button and leave the others and both extra settings 0.
class MessageDialogHelper : public Message {
public:
    MessageDialogHelper() = default;
    MessageDialogHelper(std::int32_t type, const std::string& caption, const std::string& text, int button0,
                        int button1, int button2, int extra1, int extra2)
        : Message(type, caption, text),
          mButton0(button0),
          mButton1(button1),
          mButton2(button2),
          mExtra1(extra1),
          mExtra2(extra2)
    {
    }
    MessageDialogHelper(const MessageDialogHelper&) = default;
    MessageDialogHelper& operator=(const MessageDialogHelper&) = default;
    ~MessageDialogHelper() override = default;

    int GetButton0() const { return mButton0; }
    int GetButton1() const { return mButton1; }
    int GetButton2() const { return mButton2; }
    int GetExtra1() const { return mExtra1; }
    int GetExtra2() const { return mExtra2; }

private:
    int mButton0 = 0;
    int mButton1 = 0;
    int mButton2 = 0;
    int mExtra1 = 0;
    int mExtra2 = 0;
};

}  // namespace QemCore

// Messages travel by value in queued signals.
Q_DECLARE_METATYPE(QemCore::Message)
Q_DECLARE_METATYPE(QemCore::MessageDialogHelper)
