// HPGL plot files: the picture of the current graphic window replayed as plotter commands.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the current window's picture to an HPGL file. Limits of 0 (xhi) give the default
// page. 0, -107 (no current graphic window), or -9998 with the message prepared: the file
// cannot be opened (-130), or could not be written in full (the file is then removed).
int hpgl_plot(const char* name, int xlo, int xhi, int ylo, int yhi);

// Writes one command piece: mode 1 starts a command, 2 writes a parameter, 3 ends a command.
void gr_plot_write(const char* text, int mode);

// The file write used by the plot writer. A test seam, not a service: the program keeps the
// default, tests replace it to simulate a full disk.
extern std::size_t (*hpgl_file_write)(const void* data, std::size_t size, std::FILE* file);
