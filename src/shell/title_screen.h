// The title screen shown once at start-up, until Enter is pressed.
#pragma once

#include "ui/screen.h"

// Draws the box of the title; the installer draws it with its own box.
using TitleBoxDrawer = void (*)(int top, int left, int height, int width, bool framed,
                                bool double_line, const char* title);

void draw_title_screen(TitleBoxDrawer box = draw_box);
void title_screen();
