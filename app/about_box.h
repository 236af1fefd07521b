// The About box: a borderless topmost window with the product picture and the revision text,
// opened by the "about" command. The frame takes no input while it is shown; the first click
// (any button) or key press closes it.
#pragma once

// Command handler: shows the box; 0.
int about_box();
// Whether the box is shown.
bool about_box_shown();
// How many times the window class was registered in this run (it is registered once).
int about_box_class_registrations();
// Installs the command handler.
void about_box_install();
