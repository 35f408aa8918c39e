// The title screen shown once at start-up, until Enter is pressed.
#pragma once

void draw_title_screen();
void title_screen();
