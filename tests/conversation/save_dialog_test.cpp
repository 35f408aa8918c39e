// The save dialog: the question, the name's allowed characters, blanks around it, a name that is
// taken (in any letter case, also by a kept conversation whose file has gone), F3 with and
// without a name, and an automatically answered call kept as a received message.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "conversation/save_conversation_dialog.h"
#include "conversation_drive.h"
#include "platform/keyboard.h"
#include "store/data_file.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "ui/form.h"
#include "conversation_call.h"

namespace conversation_testing {
namespace {

using platform::KB_BACKSPACE;
using platform::key_f;

constexpr const char* BAD_CHARACTER = "The filename has an incorrect character in it";
constexpr const char* NAME_USED = "That filename has already been used - Please type another.";

class SaveDialog : public ConversationDrive {
protected:
    void SetUp() override {
        ConversationDrive::SetUp();
        create_data_file();
        write_file(LAST_TRANSCRIPT_NAME, std::vector<uint8_t>(79, 'x'));
        console->on_wait = [this](int64_t) {
            const std::string row = console->row_text(22);
            if (messages.find(row) == std::string::npos) messages += row + "\n";
            return false;
        };
    }
    int save(const std::string& answer, const std::string& name, std::vector<uint16_t> then) {
        console->type_text(answer + name);
        console->script.push_back(key_f(10));
        console->script.insert(console->script.end(), then.begin(), then.end());
        return save_conversation_dialog();
    }
    bool showed(const char* text) { return messages.find(text) != std::string::npos; }
    std::string saved_name(int slot = FIRST_CONVERSATION_SLOT) {
        SlotText text;
        read_slot(slot, text);
        return slot_free(slot) ? "" : text.name;
    }
    std::string messages;
};

TEST_F(SaveDialog, NamesAndTheirCharacters) {
    const struct {
        const char* typed;
        bool saved;
        const char* name;
    } cases[] = {
        {"Talk", true, "Talk"},
        {"  Talk2 ", true, "Talk2"},          // blanks around the name go
        {"$&#@!%'`", true, "$&#@!%'`"},
        {"(){}-_09", true, "(){}-_09"},
        {"two word", false, ""},              // a space inside is no character of a name
        {"ab.c", false, ""},
        {"a*b", false, ""},
        {"a\\b", false, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        // A refused name is left with F3 and the answer y to "Return without saving".
        EXPECT_EQ(save("y", c.typed, {key_f(3), 'y'}), 0) << c.typed;
        EXPECT_EQ(showed(BAD_CHARACTER), !c.saved) << c.typed;
        EXPECT_EQ(saved_name(), c.name) << c.typed;
        std::string file = std::string(c.name) + ".CNV";
        for (char& ch : file) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(exists(file), c.saved) << c.typed;
        EXPECT_EQ(exists(LAST_TRANSCRIPT_NAME), !c.saved) << c.typed;
        EXPECT_EQ(end_notice, c.saved ? EndNotice::saved : EndNotice::none) << c.typed;
        TearDown();
    }
    SetUp();
}

TEST_F(SaveDialog, TheCursorStandsOnTheFirstWrongCharacter) {
    console->type_text("yab.c");
    console->script.push_back(key_f(10));
    console->on_wait = [this](int64_t) {
        if (console->row_text(22).find(BAD_CHARACTER) != std::string::npos && messages.empty()) {
            messages = std::to_string(console->cursor_row) + "," + std::to_string(console->cursor_column);
            console->script.insert(console->script.end(), {key_f(3), 'y'});
        }
        return false;
    };
    save_conversation_dialog();
    EXPECT_EQ(messages, "20,13");
}

TEST_F(SaveDialog, ANameTakenInAnyCaseOrByAnEntryWhoseFileIsGoneIsRefused) {
    ASSERT_TRUE(add_conversation_entry("OLD"));  // its file OLD.CNV is not there
    write_file("KEPT.CNV", {});                   // a file the index does not know
    for (const char* name : {"old", "Old", "kept", "KEPT"}) {
        messages.clear();
        EXPECT_EQ(save("y", name, {key_f(3), 'y'}), 0) << name;
        EXPECT_TRUE(showed(NAME_USED)) << name;
        EXPECT_TRUE(exists(LAST_TRANSCRIPT_NAME)) << name;
    }
    count_conversations();
    EXPECT_EQ(conversation_count, 1);
    // Another name then goes through in the same dialog.
    messages.clear();
    std::vector<uint16_t> retype(4, KB_BACKSPACE);
    for (char c : std::string("new")) retype.push_back(platform::key_for_char(c));
    retype.push_back(key_f(10));
    EXPECT_EQ(save("y", "old", retype), 0);
    EXPECT_EQ(saved_name(FIRST_CONVERSATION_SLOT + 1), "new");
    EXPECT_TRUE(exists("NEW.CNV"));
}

TEST_F(SaveDialog, F3AndTheQuestions) {
    // No: nothing kept, no name asked.
    console->type_text("n");
    EXPECT_EQ(save_conversation_dialog(), 0);
    EXPECT_EQ(saved_name(), "");
    // F3 on a blank name returns at once.
    console->type_text("y");
    console->script.push_back(key_f(3));
    EXPECT_EQ(save_conversation_dialog(), 0);
    EXPECT_TRUE(console->script.empty());
    EXPECT_FALSE(showed("Return without saving"));
    // Its keys go with it: nothing is labelled through the wait that follows.
    EXPECT_EQ(console->row_text(23), std::string(80, ' '));
    EXPECT_EQ(console->row_text(24), std::string(80, ' '));
    console->type_text("yGone");
    console->script.insert(console->script.end(), {key_f(3), 'y'});
    EXPECT_EQ(save_conversation_dialog(), 0);
    EXPECT_EQ(console->row_text(23), std::string(80, ' '));
    EXPECT_EQ(console->row_text(24), std::string(80, ' '));
    // F3 on a typed name asks; n keeps the dialog with the name, and F10 saves it.
    console->type_text("yKeep");
    console->script.insert(console->script.end(), {key_f(3), 'n', key_f(10)});
    EXPECT_EQ(save_conversation_dialog(), 0);
    EXPECT_TRUE(showed("Return without saving"));
    EXPECT_EQ(saved_name(), "Keep");
}

TEST_F(SaveDialog, ATelephoneEventDuringTheDialogIsReported) {
    console->type_text("yA");
    console->on_wait = [this](int64_t) {
        static bool raised = false;
        if (!raised && console->text(20, 0, 10) == "Filename: ") {  // the dialog's field is up
            set_event(EV_KEY);
            raised = true;
            return true;
        }
        return false;
    };
    console->script.push_back(key_f(10));
    EXPECT_EQ(save_conversation_dialog(), 1);
    EXPECT_EQ(saved_name(), "A");
}

TEST_F(SaveDialog, AnAutomaticCallIsKeptAsAReceivedMessageWithoutAQuestion) {
    call_state = AUTO_ANSWER | INCOMING;
    EXPECT_EQ(save_conversation_dialog(), 0);
    EXPECT_TRUE(console->script.empty());
    EXPECT_TRUE(exists("AUTO__00.ANS"));
    EXPECT_FALSE(exists(LAST_TRANSCRIPT_NAME));
    EXPECT_EQ(unread_message_count, 1);
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    // The fortieth unread message turns auto answer off.
    for (int i = 1; i < MAX_MESSAGES; ++i) {
        write_file(LAST_TRANSCRIPT_NAME, std::vector<uint8_t>(79, 'x'));
        save_conversation_dialog();
    }
    EXPECT_EQ(unread_message_count, MAX_MESSAGES);
    EXPECT_FALSE(call_state & AUTO_ANSWER);
    call_state = 0;
}

}  // namespace
}  // namespace conversation_testing
