// Keyboard zoom and pan of the current graphic window (Ctrl with an arrow key).
#pragma once

// Without Shift and without pan: Up and Right zoom in by grow while the zoom is below 16000,
// Down and Left zoom out by shrink while it is above 1000. With Shift or pan, while zoomed:
// the view centre moves by step (y upward), kept so that the visible part stays inside the
// picture.
void gr_window_key_zoom(int key, double grow, double shrink, double step, int pan);
