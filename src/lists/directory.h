// The telephone directory: up to 32 people the user calls, each with a nickname (the entry's
// key), a name and a number, kept packed and sorted by the last word of the name. Here are its
// order, its lookup and its list box, shared by the directory editor and the call screen.
#pragma once

#include <string>

#include "state/lists.h"

constexpr int DIRECTORY_PAGE_ENTRIES = 8;
constexpr int DIRECTORY_LAST_PAGE = DIRECTORY_COUNT / DIRECTORY_PAGE_ENTRIES - 1;
// The list box's first entry row.
constexpr int DIRECTORY_FIRST_ROW = 5;

// The first entry other than `exclude` (32 excludes none) whose nickname, or name when by_name
// is set, matches the text: equal once the text's leading spaces are gone (removed in place),
// both are in upper case and both lose their trailing spaces, and not empty. 32 when none does.
int find_directory_entry(bool by_name, int exclude, char* text);
// The entry whose number has the same digits (or, from 7 digits on, the one whose digits end with
// the other's, so that an entry dialled with an outside line or a long-distance prefix is found):
// its index, or -1.
int directory_entry_for(const std::string& number);

// The index of the first empty entry, or 32.
int directory_count();
bool directory_entry_empty(int i);

// Draws the list box for page 0 to 3; answers the page itself when the list ends on it, else 3.
int draw_directory_page(int page);

// Entries i + 1 to 31 move down by one; entry 31 is emptied.
void remove_directory_entry(int i);

// Where an entry with this name belongs: the first index whose entry is empty or whose key (the
// last word of the name in upper case; a blank name has the empty key) sorts after the name's.
int directory_insert_point(const char* name);
