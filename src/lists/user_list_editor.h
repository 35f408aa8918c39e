// The user name list: up to nine people who use the program, each with a name and whether they
// have a hearing or a speech impairment, one of them the User Now. Its editor is reached in a
// change mode (from the change-lists menu and at start-up) and an identify mode (from the main
// menu and the call screens) that differ only in title and help topic.
#pragma once

// Runs the editor until F3: "IDENTIFY WHO IS USING ZOR" when identify is set, else
// "CHANGE THE USER NAME LIST".
void user_list_editor(bool identify);

// The user list box, its top edge on row top; the User Now's row is shown in reverse video.
void draw_user_list_box(int top);

// Whether users[number] is empty (its name blank), and whether there is a User Now.
bool user_entry_empty(int number);
bool has_user_now();

void user_list_editor_reset();
