// The frame window of the tests that show the catalog preview: a 1200 x 900 frame with its
// window classes, the window showing and the preference layout installed, graphic contexts
// made for the windows, and the preview's windows created as start-up makes them. False when a
// step fails.
#pragma once

#include "app/catalog_view.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_windows.h"
#include "platform/window.h"
#include "tests/support/headless_program.h"

inline bool preview_frame_set_up()
{
    frame_alive = 0;
    if (headless_frame_laid_out() != 0) return false;
    graphic_window_service.context_create = gr_context_create;
    return catalog_view_create(4000, 16, 15, 3, 5, 60) == 0;
}
