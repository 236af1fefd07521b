// Services of the graphic windows (the drawing layer behind the graphic slots) that the
// window framework, the keys and start-up call. The graphics subsystem fills the table; while
// an entry is empty the caller does the least noted at the entry.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

struct graphic_window_services {
    // Allocates the buffers of the lens drawing at start-up; 0, or nonzero when an allocation
    // failed (start-up then ends with -447). Null: 0, nothing to allocate.
    int (*lens_drawing_init)() = nullptr;
    // Graphic context of slot with its client size; 0 or a negative message number.
    // Null: 0, the window is created without one.
    int (*context_create)(int slot, int width, int height) = nullptr;
    // Paints the client area of slot. Null: the area shows its background.
    void (*paint)(int slot) = nullptr;
    // The client area of slot has a new size. Null: nothing.
    void (*resized)(int slot) = nullptr;
    // Scroll-bar message of slot (pans a zoomed view). Null: nothing.
    void (*scroll)(int slot, unsigned message, plat_wparam wparam, plat_lparam lparam) = nullptr;
    // Closes graphic window slot; 0 or a negative message number. Null: the slot is hidden.
    int (*close)(int slot) = nullptr;
    // Zoom of the view of slot, 1000 = none. Null: 1000.
    int (*zoom)(int slot) = nullptr;
    // Multiplies the zoom of slot by factor. Null: nothing.
    void (*zoom_by)(int slot, double factor) = nullptr;
    // 1 when slot draws on a reversed (dark) background. Null: 0.
    int (*reversed_background)(int slot) = nullptr;
    void (*set_reversed_background)(int slot, int on) = nullptr;  // Null: nothing.
    // Mouse message n of a graphic window (graphic input and the rubber band); 0 or a
    // negative message number. Null: result_not_available, which the window procedure
    // ignores.
    int (*mouse_event)(int n, unsigned message, plat_wparam keys, plat_lparam point) = nullptr;
    // Makes window n the current graphic output window, placed at (x, y, w, h) when w > 0;
    // 0 or a negative message number. Null: result_not_available, which the callers (the
    // window procedure and the main loop's start) ignore.
    int (*select_output_window)(int n, int x, int y, int w, int h) = nullptr;
    // Ctrl and an arrow key: zooms or pans the current graphic window. Null: nothing.
    void (*key_zoom)(int key, double grow, double shrink, double step, int pan) = nullptr;
    // 1 while a graphic input (cursor pick) waits for the mouse. Null: 0.
    int (*input_mode)() = nullptr;
    // 1 when graphic window slot is locked against new output. Null: 0.
    int (*locked)(int slot) = nullptr;
    // 1 when graphic window slot keeps a command it can re-run. Null: 0.
    int (*has_command)(int slot) = nullptr;
    // What the caption of graphic window slot adds about its picture (unfinished, drawn for
    // another lens); "" nothing. Null: nothing.
    std::string (*picture_note)(int slot) = nullptr;
    // Brings the graphic-window items of the menus up to date. Null: nothing.
    void (*menu_flags_update)() = nullptr;
    // Limit of batched drawing calls (1 while a window is being shown). Null: nothing. Left
    // empty on purpose: the drawing layer of this system draws every call at once and has no
    // batch to limit, so the debug switch has nothing to flush.
    void (*batch_limit)(int limit) = nullptr;
};
extern graphic_window_services graphic_window_service;
// Adds "graphic_window_service.<entry>" to out for every empty entry.
void graphic_window_services_empty(std::vector<std::string>& out);
