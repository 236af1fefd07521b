// The heading of an analysis picture: the lens title with the wavelength, the field point and
// focus shift, the distance of the image point, the values the picture's kind adds, and the
// unit-square plot area with its frame; for the wavefront pictures also their peak-to-valley
// and RMS values.
#pragma once

#include <string>
#include <vector>

#include "runtime/messages.h"

// Draws the heading into the strip above 0.88 of the current viewport and leaves the world
// window on the plot area below it. dz the focus shift, dy and dx the shift of the reference
// point, value the picture's principal number, n the label index (its meaning by the running
// command's group).
void analysis_label_block(double dz, double dy, double dx, double value, int n);

// A focus shift as the evaluation frame of the image sees it (times its last rotation
// element while the frame is applied), and a frame value back as the heading shows it.
double frame_dz(double dz);
double heading_dz(double dz);

// Peak-to-valley and RMS of the wavefront of wavelength index w (0-based) at the focus shift
// and reference-point shifts; dx and dy come back as the heading shows them.
struct wavefront_statistics {
    double peak_to_valley = 0, rms = 0;
};
wavefront_statistics wavefront_stats(int w, double dz, double* dy, double* dx);

// The texts of a heading strip (the strip above 0.88 of the unit square, in the world window
// (0, 1, 0, 1)), centred in the cell from x0 to x1: at `height` (as gr_text_size takes it; 0
// the height in force) or lower where it would be wider than the cell, so that no text runs
// over its cell's border or past the picture's edge, on the screen and on a printed page.
// heading_line draws one line centred at y.
void heading_line(double x0, double x1, double y, double height, const std::string& text);
// A cell's only text: one line in the middle of the strip, or, where it would lose more than a
// fifth of its height there and two lines keep more of it, two lines broken at the blank that
// leaves the wider one narrowest, where the third cell of the heading holds its two texts.
// Returns how low its text reaches.
double heading_cell(double x0, double x1, double height, const std::string& text);
template <class... A>
void heading_line_message(double x0, double x1, double y, double height, int number, const A&... a)
{
    heading_line(x0, x1, y, height, message_string(number, a...));
}
template <class... A>
double heading_cell_message(double x0, double x1, double height, int number, const A&... a)
{
    return heading_cell(x0, x1, height, message_string(number, a...));
}
// The room for notes in a heading cell from x0 to x1 under its text, which reaches down to
// `text_bottom`: nothing where the cell's text leaves too little.
void heading_note_room(double x0, double x1, double text_bottom);

// A notice of what the picture's own sampling cannot hold, in the words of the listing: in the
// picture's room for notes (shortened there to fit), and whole in the text window, broken
// into lines that the text window shows, also while a window's command is replayed. Nothing
// for an empty text.
void picture_sampling_notice(const std::string& text);
// The characters of a line of a notice in the text window: what a text window of the size the
// desktop first gives it shows without scrolling.
constexpr std::size_t notice_line_width = 72;
// A notice's text as the text window's lines of at most `width` characters: broken after the
// colon that ends its finding, else at blanks (a word longer than the width stays whole).
std::vector<std::string> notice_lines(const std::string& text, std::size_t width);
