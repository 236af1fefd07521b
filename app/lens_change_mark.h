// The mark of a lens that differs from its file: "*" before the file's name in the frame's
// caption and in a part of the status bar, from the first change after an open or a save
// until the next save (or an undo that makes the lens equal to its file again). The lens is
// compared with its file after each command line and sheet action, not on every message.
#pragma once

#include <string>

// Something ran that may have changed the lens or its file: compare again at the next turn.
void lens_change_mark_request();
// The main loop between commands: compares when asked and shows the mark when it changed.
void lens_change_mark_follow();
// The frame caption's file part for the lens file named `file`: the lens title and the file's
// name in brackets, "*" before the name while the lens differs from the file.
std::string lens_file_caption(const char* file);
// The file's name alone, without its folder.
std::string lens_file_title(const char* path);
