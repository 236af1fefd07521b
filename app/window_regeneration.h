// Drawing a graphic window again for the lens as it is now: the command line that a graphic
// handler stores as its window's text, and the run of that text in the window (the commands
// gr_regenerate and gr_regenerate_all, the popup's "Run the window's command" and the left
// double click).
//
// Around each command line of the main loop the framework also follows what the graphic
// windows show: a picture whose command Esc stopped is marked unfinished in the caption, and
// a window that holds a stored command and shows another lens than the one in memory is drawn
// again after an open (a new lens), or, where it cannot be (locked, failed, stopped) and after
// an edit (windows are not drawn again on their own after edits), says in its caption and on
// its picture which lens it was drawn for.
//
// A window command (ray_analysis_window, spot_diagram_window, draw_lens, ...) draws through
// the handler of the command it chose, with flag 87 set while that handler runs. The window is
// then drawn by the window command, so the line stored for it is the window command's own,
// taken before it rewrote its arguments: running it again draws what typing it afresh draws.
#pragma once

#include <string>

// Publishes the line of the window command on whose behalf a graphic handler is about to
// draw; returns the line published before, which the caller puts back when the handler has
// returned (an empty line: none).
std::string window_command_line_set(std::string line);

// The line that draws the window a graphic handler now draws into again, in out: the line of
// the window command it draws for, else the running command's own. False when the handler
// records nothing: it draws a replay of a window's text (flag 7), or a part of a report page
// (flag 87 without a window command).
bool window_regeneration_line(std::string& out);

// Runs graphic window n's text in it as a replay (flag 7 set, the window current and brought
// to the top, the values it records kept at the output ring's rows it started at): 0 or the
// run's result; -220 when the window is locked; 0 with a note when it has no text.
int gr_window_regenerate(int n);
// The same for every graphic window 1-33 that has a text and is not locked; the window current
// before stays current. The result of the last run, 0 with a note when no window has a text.
int gr_window_regenerate_all();

// A command line of the main loop begins, and has ended (stopped: Esc stopped some of its
// work; stopped_window: the window whose window command it stopped, 0 none): the windows it
// drew into, and the stopped one, are marked unfinished or complete, and the windows that hold
// a stored command follow the lens as above.
void graphic_windows_line_begin();
void graphic_windows_line_end(bool stopped, int stopped_window);
// Graphic window n was closed and its picture cleared: what was known of it goes.
void gr_window_picture_forget(int n);
// What graphic window n's caption adds about its picture: "unfinished", "drawn for <file>",
// "drawn for <file> before an edit", or "" for nothing.
std::string gr_window_picture_note(int n);
