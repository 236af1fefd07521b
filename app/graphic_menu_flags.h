// The condition flags that describe the current graphic window for the menus and toolbars.
#pragma once

// Flag 5 while the current graphic window holds a picture, 18 while it has a stored command
// text and 19 a stored command and it is not locked (none of them without a current
// graphic window); flag 6 while the slider window is open.
void gr_menu_flags_update();
