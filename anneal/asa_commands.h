// The annealing commands of the main program and its status-window and lens-file services.
#pragma once

// Installs the commands (start, run, stop, quit of the background program and the in-process
// run), the engine's lens-file writer and the status window's services.
void asa_commands_install();
