// The user message values that senders put into queued signals.
#include "qemcore/Message.h"

#include <QMetaType>

#include <gtest/gtest.h>

namespace {

using QemCore::Message;
using QemCore::MessageDialogHelper;

// The codes 0 to 3 have names of their own; 4 and -1 stand for values outside that range and must
// still give a printable name.
TEST(Message, TypeNamesWithPlainMessageForOtherCodes)
{
    const struct {
        int type;
        const char* name;
    } table[] = {{0, "Info"}, {1, "Question"}, {2, "Warning"}, {3, "Error"}, {4, "Message"}, {-1, "Message"}};
    for (const auto& row : table)
        EXPECT_STREQ(Message(row.type, "c", "t").GetTypeName(), row.name) << row.type;
}

TEST(Message, DefaultDialogMessageIsAnInformationWithoutButtons)
{
    const MessageDialogHelper message;
    EXPECT_EQ(message.GetType(), Message::Info);
    EXPECT_TRUE(message.GetCaption().empty());
    EXPECT_TRUE(message.GetText().empty());
    EXPECT_EQ(message.GetButton0(), 0);
    EXPECT_EQ(message.GetButton1(), 0);
    EXPECT_EQ(message.GetButton2(), 0);
    EXPECT_EQ(message.GetExtra1(), 0);
    EXPECT_EQ(message.GetExtra2(), 0);
}

TEST(Message, CopiedDialogMessageKeepsEveryField)
{
    // The caption holds two non-ASCII bytes, which must pass through unchanged. The five numbers
    // all differ, so two swapped fields in the copy constructor would show.
    const MessageDialogHelper source(Message::Error, "Kanal \xc3\xa4", "Text", 1, 2, 3, 4, 5);
    const MessageDialogHelper copy(source);
    EXPECT_EQ(copy.GetType(), Message::Error);
    EXPECT_EQ(copy.GetCaption(), "Kanal \xc3\xa4");
    EXPECT_EQ(copy.GetText(), "Text");
    EXPECT_EQ(copy.GetButton0(), 1);
    EXPECT_EQ(copy.GetButton1(), 2);
    EXPECT_EQ(copy.GetButton2(), 3);
    EXPECT_EQ(copy.GetExtra1(), 4);
    EXPECT_EQ(copy.GetExtra2(), 5);
    EXPECT_STREQ(copy.GetTypeName(), "Error");

    // Through the meta-type system, as a queued signal copies it.
    const int id = qRegisterMetaType<MessageDialogHelper>("QemCore::MessageDialogHelper");
    // Copy-constructs a new object on the heap from source. It belongs to the caller and has to go
    // back through QMetaType::destroy with the same id, which runs the right destructor.
    void* made = QMetaType::create(id, &source);
    ASSERT_NE(made, nullptr);
    const auto* travelled = static_cast<const MessageDialogHelper*>(made);
    EXPECT_EQ(travelled->GetText(), "Text");
    EXPECT_EQ(travelled->GetExtra2(), 5);
    QMetaType::destroy(id, made);
    // Without a source the object is default-constructed, so the type needs a default constructor
    // that sets its fields, here checked on a button.
    void* empty = QMetaType::create(id);
    EXPECT_EQ(static_cast<const MessageDialogHelper*>(empty)->GetButton0(), 0);
    QMetaType::destroy(id, empty);
}

}  // namespace
