// Window system of the platform layer: window classes and procedures, an in-memory window
// tree (styles, show state, geometry, z-order, activation, focus, an MDI frame with child
// windows), a message queue with timers and registered messages, the system metrics of a
// virtual screen, menus and accelerator tables as data, scroll bars and a few built-in
// controls. Nothing here needs a display; every window draws into its own RGB raster
// (platform/gdi.h). plat_window_reset() returns the whole layer to its start state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

using plat_hwnd = std::uintptr_t;   // 0 = no window
using plat_hmenu = std::uintptr_t;  // 0 = no menu
using plat_wparam = std::uintptr_t;
using plat_lparam = std::intptr_t;
using plat_lresult = std::intptr_t;
using plat_colour =
    std::uint32_t;  // 0x00bbggrr; 0x01...: palette index; 0x02bbggrr: palette colour

using plat_wndproc = plat_lresult (*)(plat_hwnd, unsigned, plat_wparam, plat_lparam);
using plat_timerproc = void (*)(plat_hwnd, unsigned message, std::uintptr_t id, std::uint32_t time);

struct plat_point {
    int x = 0, y = 0;
};
struct plat_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

constexpr plat_wparam plat_make_wparam(unsigned low, unsigned high)
{
    return (low & 0xFFFFu) | (plat_wparam(high & 0xFFFFu) << 16);
}
constexpr plat_lparam plat_make_lparam(int low, int high)
{
    return plat_lparam((unsigned(low) & 0xFFFFu) | ((unsigned(high) & 0xFFFFu) << 16));
}
constexpr unsigned plat_loword(std::uintptr_t v) { return unsigned(v & 0xFFFFu); }
constexpr unsigned plat_hiword(std::uintptr_t v) { return unsigned((v >> 16) & 0xFFFFu); }
constexpr int plat_low_signed(std::intptr_t v) { return int(std::int16_t(v & 0xFFFF)); }
constexpr int plat_high_signed(std::intptr_t v) { return int(std::int16_t((v >> 16) & 0xFFFF)); }

// ---- messages ----
inline constexpr unsigned PLAT_WM_NULL = 0x0000;
inline constexpr unsigned PLAT_WM_CREATE = 0x0001;
inline constexpr unsigned PLAT_WM_DESTROY = 0x0002;
inline constexpr unsigned PLAT_WM_MOVE = 0x0003;
inline constexpr unsigned PLAT_WM_SIZE = 0x0005;
inline constexpr unsigned PLAT_WM_ACTIVATE = 0x0006;
inline constexpr unsigned PLAT_WM_SETFOCUS = 0x0007;
inline constexpr unsigned PLAT_WM_KILLFOCUS = 0x0008;
inline constexpr unsigned PLAT_WM_ENABLE = 0x000A;
inline constexpr unsigned PLAT_WM_SETTEXT = 0x000C;
inline constexpr unsigned PLAT_WM_GETTEXT = 0x000D;
inline constexpr unsigned PLAT_WM_GETTEXTLENGTH = 0x000E;
inline constexpr unsigned PLAT_WM_PAINT = 0x000F;
inline constexpr unsigned PLAT_WM_CLOSE = 0x0010;
inline constexpr unsigned PLAT_WM_QUERYENDSESSION = 0x0011;
inline constexpr unsigned PLAT_WM_QUIT = 0x0012;
inline constexpr unsigned PLAT_WM_ERASEBKGND = 0x0014;
inline constexpr unsigned PLAT_WM_SYSCOLORCHANGE = 0x0015;
inline constexpr unsigned PLAT_WM_SHOWWINDOW = 0x0018;
inline constexpr unsigned PLAT_WM_SETTINGCHANGE = 0x001A;
inline constexpr unsigned PLAT_WM_CHILDACTIVATE = 0x0022;
inline constexpr unsigned PLAT_WM_GETMINMAXINFO = 0x0024;
inline constexpr unsigned PLAT_WM_DRAWITEM = 0x002B;
inline constexpr unsigned PLAT_WM_SETFONT = 0x0030;
inline constexpr unsigned PLAT_WM_GETFONT = 0x0031;
inline constexpr unsigned PLAT_WM_NOTIFY = 0x004E;
// The part of a window a screen point (lparam) is on: a hit code below.
inline constexpr unsigned PLAT_WM_NCHITTEST = 0x0084;
// A left press on a window's frame: wparam the hit code, lparam the screen point.
inline constexpr unsigned PLAT_WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr unsigned PLAT_WM_KEYDOWN = 0x0100;
inline constexpr unsigned PLAT_WM_KEYUP = 0x0101;
inline constexpr unsigned PLAT_WM_CHAR = 0x0102;
inline constexpr unsigned PLAT_WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned PLAT_WM_SYSKEYUP = 0x0105;
inline constexpr unsigned PLAT_WM_SYSCHAR = 0x0106;
inline constexpr unsigned PLAT_WM_COMMAND = 0x0111;
inline constexpr unsigned PLAT_WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned PLAT_WM_TIMER = 0x0113;
inline constexpr unsigned PLAT_WM_HSCROLL = 0x0114;
inline constexpr unsigned PLAT_WM_VSCROLL = 0x0115;
inline constexpr unsigned PLAT_WM_INITMENUPOPUP = 0x0117;
inline constexpr unsigned PLAT_WM_MENUSELECT = 0x011F;
inline constexpr unsigned PLAT_WM_MENUCHAR = 0x0120;
inline constexpr unsigned PLAT_WM_CTLCOLOREDIT = 0x0133;
inline constexpr unsigned PLAT_WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr unsigned PLAT_WM_CTLCOLORBTN = 0x0135;
inline constexpr unsigned PLAT_WM_CTLCOLORSTATIC = 0x0138;
inline constexpr unsigned PLAT_WM_MOUSEMOVE = 0x0200;
// Sent when the mouse starts and ends moving or sizing a window by its frame.
inline constexpr unsigned PLAT_WM_ENTERSIZEMOVE = 0x0231;
inline constexpr unsigned PLAT_WM_EXITSIZEMOVE = 0x0232;
inline constexpr unsigned PLAT_WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned PLAT_WM_LBUTTONUP = 0x0202;
inline constexpr unsigned PLAT_WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned PLAT_WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned PLAT_WM_RBUTTONUP = 0x0205;
inline constexpr unsigned PLAT_WM_RBUTTONDBLCLK = 0x0206;
inline constexpr unsigned PLAT_WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned PLAT_WM_MBUTTONUP = 0x0208;
inline constexpr unsigned PLAT_WM_MBUTTONDBLCLK = 0x0209;
inline constexpr unsigned PLAT_WM_MOUSEWHEEL = 0x020A;
// key and button state in the wparam of mouse messages
inline constexpr unsigned PLAT_MK_LBUTTON = 0x0001;
inline constexpr unsigned PLAT_MK_RBUTTON = 0x0002;
inline constexpr unsigned PLAT_MK_SHIFT = 0x0004;
inline constexpr unsigned PLAT_MK_CONTROL = 0x0008;
inline constexpr unsigned PLAT_MK_MBUTTON = 0x0010;
// the wheel's turn per notch (high word of WM_MOUSEWHEEL's wparam)
inline constexpr int PLAT_WHEEL_DELTA = 120;
inline constexpr unsigned PLAT_WM_MDICREATE = 0x0220;
inline constexpr unsigned PLAT_WM_MDIDESTROY = 0x0221;
inline constexpr unsigned PLAT_WM_MDIACTIVATE = 0x0222;
inline constexpr unsigned PLAT_WM_MDIRESTORE = 0x0223;
inline constexpr unsigned PLAT_WM_MDINEXT = 0x0224;
inline constexpr unsigned PLAT_WM_MDIMAXIMIZE = 0x0225;
inline constexpr unsigned PLAT_WM_MDIICONARRANGE = 0x0228;
inline constexpr unsigned PLAT_WM_MDIGETACTIVE = 0x0229;
// The frame's Window menu (lparam) for the MDI client to list its open children in: the frame's
// default procedure adds them when the menu opens (WM_INITMENUPOPUP) and activates the one
// chosen, whose command identifier is PLAT_MDI_FIRST_CHILD + its place in the list.
inline constexpr unsigned PLAT_WM_MDISETMENU = 0x0230;
inline constexpr unsigned PLAT_MDI_FIRST_CHILD = 0xFF00;
inline constexpr unsigned PLAT_WM_CUT = 0x0300;
inline constexpr unsigned PLAT_WM_COPY = 0x0301;
inline constexpr unsigned PLAT_WM_PASTE = 0x0302;
inline constexpr unsigned PLAT_WM_CLEAR = 0x0303;
inline constexpr unsigned PLAT_WM_QUERYNEWPALETTE = 0x030F;
inline constexpr unsigned PLAT_WM_PALETTECHANGED = 0x0311;
inline constexpr unsigned PLAT_WM_USER = 0x0400;
inline constexpr unsigned PLAT_WM_REGISTERED_FIRST = 0xC000;

// WM_SIZE kinds, WM_ACTIVATE states
inline constexpr unsigned PLAT_SIZE_RESTORED = 0;
inline constexpr unsigned PLAT_SIZE_MINIMIZED = 1;
inline constexpr unsigned PLAT_SIZE_MAXIMIZED = 2;
inline constexpr unsigned PLAT_WA_INACTIVE = 0;
inline constexpr unsigned PLAT_WA_ACTIVE = 1;
inline constexpr unsigned PLAT_WA_CLICKACTIVE = 2;

// scroll requests (low word of wparam of WM_VSCROLL / WM_HSCROLL)
inline constexpr unsigned PLAT_SB_LINEUP = 0;
inline constexpr unsigned PLAT_SB_LINELEFT = 0;
inline constexpr unsigned PLAT_SB_LINEDOWN = 1;
inline constexpr unsigned PLAT_SB_LINERIGHT = 1;
inline constexpr unsigned PLAT_SB_PAGEUP = 2;
inline constexpr unsigned PLAT_SB_PAGELEFT = 2;
inline constexpr unsigned PLAT_SB_PAGEDOWN = 3;
inline constexpr unsigned PLAT_SB_PAGERIGHT = 3;
inline constexpr unsigned PLAT_SB_THUMBPOSITION = 4;
inline constexpr unsigned PLAT_SB_THUMBTRACK = 5;
inline constexpr unsigned PLAT_SB_TOP = 6;
inline constexpr unsigned PLAT_SB_BOTTOM = 7;
inline constexpr unsigned PLAT_SB_ENDSCROLL = 8;
// scroll bars
inline constexpr int PLAT_SB_HORZ = 0;
inline constexpr int PLAT_SB_VERT = 1;
inline constexpr int PLAT_SB_CTL = 2;
inline constexpr int PLAT_SB_BOTH = 3;
inline constexpr unsigned PLAT_SIF_RANGE = 1;
inline constexpr unsigned PLAT_SIF_PAGE = 2;
inline constexpr unsigned PLAT_SIF_POS = 4;
inline constexpr unsigned PLAT_SIF_DISABLENOSCROLL = 8;
inline constexpr unsigned PLAT_SIF_TRACKPOS = 16;
inline constexpr unsigned PLAT_SIF_ALL = 1 | 2 | 4 | 16;
inline constexpr unsigned PLAT_ESB_ENABLE_BOTH = 0;
inline constexpr unsigned PLAT_ESB_DISABLE_LTUP = 1;
inline constexpr unsigned PLAT_ESB_DISABLE_RTDN = 2;
inline constexpr unsigned PLAT_ESB_DISABLE_BOTH = 3;
struct plat_scroll_info {
    unsigned mask = PLAT_SIF_ALL;
    int min = 0, max = 0;
    unsigned page = 0;
    int pos = 0, track_pos = 0;
};

// ---- styles ----
inline constexpr std::uint32_t PLAT_WS_OVERLAPPED = 0;
inline constexpr std::uint32_t PLAT_WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t PLAT_WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t PLAT_WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t PLAT_WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t PLAT_WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t PLAT_WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t PLAT_WS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t PLAT_WS_BORDER = 0x00800000;
inline constexpr std::uint32_t PLAT_WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t PLAT_WS_MAXIMIZE = 0x01000000;
inline constexpr std::uint32_t PLAT_WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t PLAT_WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t PLAT_WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t PLAT_WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t PLAT_WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t PLAT_WS_CHILD = 0x40000000;
inline constexpr std::uint32_t PLAT_WS_POPUP = 0x80000000;
inline constexpr std::uint32_t PLAT_WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t PLAT_WS_GROUP = 0x00020000;
inline constexpr std::uint32_t PLAT_WS_OVERLAPPEDWINDOW = PLAT_WS_OVERLAPPED | PLAT_WS_CAPTION |
                                                          PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME |
                                                          PLAT_WS_MINIMIZEBOX | PLAT_WS_MAXIMIZEBOX;
inline constexpr std::uint32_t PLAT_WS_EX_DLGMODALFRAME = 0x0001;
inline constexpr std::uint32_t PLAT_WS_EX_TOPMOST = 0x0008;
inline constexpr std::uint32_t PLAT_WS_EX_MDICHILD = 0x0040;
inline constexpr std::uint32_t PLAT_WS_EX_TOOLWINDOW = 0x0080;
inline constexpr std::uint32_t PLAT_WS_EX_CLIENTEDGE = 0x0200;
// class styles
inline constexpr unsigned PLAT_CS_VREDRAW = 0x0001;
inline constexpr unsigned PLAT_CS_HREDRAW = 0x0002;
inline constexpr unsigned PLAT_CS_DBLCLKS = 0x0008;
inline constexpr unsigned PLAT_CS_OWNDC = 0x0020;
inline constexpr unsigned PLAT_CS_NOCLOSE = 0x0200;
constexpr int PLAT_CW_USEDEFAULT = int(0x80000000);

// control styles used by the system
inline constexpr std::uint32_t PLAT_SS_LEFT = 0;
inline constexpr std::uint32_t PLAT_SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr std::uint32_t PLAT_SS_NOPREFIX = 0x0080;
inline constexpr std::uint32_t PLAT_BS_PUSHBUTTON = 0;
inline constexpr std::uint32_t PLAT_BS_OWNERDRAW = 0x000B;
inline constexpr std::uint32_t PLAT_ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t PLAT_ES_AUTOVSCROLL = 0x0040;
inline constexpr std::uint32_t PLAT_ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t PLAT_LBS_NOTIFY = 0x0001;
inline constexpr std::uint32_t PLAT_CBS_DROPDOWN = 0x0002;
inline constexpr std::uint32_t PLAT_CBS_AUTOHSCROLL = 0x0040;
inline constexpr std::uint32_t PLAT_SBS_HORZ = 0;
inline constexpr std::uint32_t PLAT_SBS_VERT = 1;
inline constexpr std::uint32_t PLAT_SBARS_SIZEGRIP = 0x0100;
inline constexpr std::uint32_t PLAT_CCS_BOTTOM = 0x0003;

// window long indexes
inline constexpr int PLAT_GWL_WNDPROC = -4;
inline constexpr int PLAT_GWL_ID = -12;
inline constexpr int PLAT_GWL_STYLE = -16;
inline constexpr int PLAT_GWL_EXSTYLE = -20;
inline constexpr int PLAT_GWL_USERDATA = -21;

// show commands
inline constexpr int PLAT_SW_HIDE = 0;
inline constexpr int PLAT_SW_SHOWNORMAL = 1;
inline constexpr int PLAT_SW_SHOWMINIMIZED = 2;
inline constexpr int PLAT_SW_MAXIMIZE = 3;
inline constexpr int PLAT_SW_SHOWNOACTIVATE = 4;
inline constexpr int PLAT_SW_SHOW = 5;
inline constexpr int PLAT_SW_MINIMIZE = 6;
inline constexpr int PLAT_SW_SHOWNA = 8;
inline constexpr int PLAT_SW_RESTORE = 9;

// SetWindowPos
inline constexpr unsigned PLAT_SWP_NOSIZE = 0x0001;
inline constexpr unsigned PLAT_SWP_NOMOVE = 0x0002;
inline constexpr unsigned PLAT_SWP_NOZORDER = 0x0004;
inline constexpr unsigned PLAT_SWP_NOREDRAW = 0x0008;
inline constexpr unsigned PLAT_SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned PLAT_SWP_SHOWWINDOW = 0x0040;
inline constexpr unsigned PLAT_SWP_HIDEWINDOW = 0x0080;
constexpr plat_hwnd PLAT_HWND_TOP = 0;
constexpr plat_hwnd PLAT_HWND_BOTTOM = 1;
constexpr plat_hwnd PLAT_HWND_TOPMOST = plat_hwnd(-1);
constexpr plat_hwnd PLAT_HWND_NOTOPMOST = plat_hwnd(-2);

// RedrawWindow
inline constexpr unsigned PLAT_RDW_INVALIDATE = 0x0001;
inline constexpr unsigned PLAT_RDW_ERASE = 0x0004;
inline constexpr unsigned PLAT_RDW_VALIDATE = 0x0008;
inline constexpr unsigned PLAT_RDW_ALLCHILDREN = 0x0080;
inline constexpr unsigned PLAT_RDW_UPDATENOW = 0x0100;

// GetWindow relations
inline constexpr unsigned PLAT_GW_HWNDFIRST = 0;
inline constexpr unsigned PLAT_GW_HWNDNEXT = 2;
inline constexpr unsigned PLAT_GW_HWNDPREV = 3;
inline constexpr unsigned PLAT_GW_OWNER = 4;
inline constexpr unsigned PLAT_GW_CHILD = 5;

// system commands
inline constexpr unsigned PLAT_SC_SIZE = 0xF000;
inline constexpr unsigned PLAT_SC_MOVE = 0xF010;
inline constexpr unsigned PLAT_SC_MINIMIZE = 0xF020;
inline constexpr unsigned PLAT_SC_MAXIMIZE = 0xF030;
inline constexpr unsigned PLAT_SC_NEXTWINDOW = 0xF040;
inline constexpr unsigned PLAT_SC_CLOSE = 0xF060;
inline constexpr unsigned PLAT_SC_RESTORE = 0xF120;
// Hit codes of WM_NCHITTEST: the sizing edges and corners (HTLEFT .. HTBOTTOMRIGHT) are in the
// order of the SC_SIZE edge numbers 1 .. 8 (edge = hit code - 9).
inline constexpr int PLAT_HTNOWHERE = 0;
inline constexpr int PLAT_HTCLIENT = 1;
inline constexpr int PLAT_HTCAPTION = 2;
inline constexpr int PLAT_HTLEFT = 10;
inline constexpr int PLAT_HTRIGHT = 11;
inline constexpr int PLAT_HTTOP = 12;
inline constexpr int PLAT_HTTOPLEFT = 13;
inline constexpr int PLAT_HTTOPRIGHT = 14;
inline constexpr int PLAT_HTBOTTOM = 15;
inline constexpr int PLAT_HTBOTTOMLEFT = 16;
inline constexpr int PLAT_HTBOTTOMRIGHT = 17;
inline constexpr int PLAT_HTBORDER = 18;
// The close box of a caption: a press on it closes the window as Close of its system menu does.
inline constexpr int PLAT_HTCLOSE = 20;
// The menu bar from the keyboard: lparam the letter typed with Alt, 0 for the menu key (F10).
inline constexpr unsigned PLAT_SC_KEYMENU = 0xF100;

// ---- system metrics and colours ----
inline constexpr int PLAT_SM_CXSCREEN = 0;
inline constexpr int PLAT_SM_CYSCREEN = 1;
inline constexpr int PLAT_SM_CXVSCROLL = 2;
inline constexpr int PLAT_SM_CYHSCROLL = 3;
inline constexpr int PLAT_SM_CYCAPTION = 4;
inline constexpr int PLAT_SM_CXBORDER = 5;
inline constexpr int PLAT_SM_CYBORDER = 6;
inline constexpr int PLAT_SM_CXDLGFRAME = 7;
inline constexpr int PLAT_SM_CYDLGFRAME = 8;
inline constexpr int PLAT_SM_CYVTHUMB = 9;
inline constexpr int PLAT_SM_CXHTHUMB = 10;
inline constexpr int PLAT_SM_CXICON = 11;
inline constexpr int PLAT_SM_CYICON = 12;
inline constexpr int PLAT_SM_CYMENU = 15;
inline constexpr int PLAT_SM_CXFULLSCREEN = 16;
inline constexpr int PLAT_SM_CYFULLSCREEN = 17;
inline constexpr int PLAT_SM_CYVSCROLL = 20;
inline constexpr int PLAT_SM_CXHSCROLL = 21;
inline constexpr int PLAT_SM_SWAPBUTTON = 23;
inline constexpr int PLAT_SM_CXFRAME = 32;
inline constexpr int PLAT_SM_CYFRAME = 33;
inline constexpr int PLAT_SM_CXEDGE = 45;
inline constexpr int PLAT_SM_CYEDGE = 46;
inline constexpr int PLAT_SM_CXSMICON = 49;
inline constexpr int PLAT_SM_CYSMICON = 50;
inline constexpr int PLAT_SM_CXDRAG = 68;
inline constexpr int PLAT_SM_CYDRAG = 69;
inline constexpr int PLAT_SM_COUNT = 100;
int plat_get_system_metric(int index);
// Sets the virtual screen; the full-screen client size follows (screen less caption and task bar).
void plat_set_screen_size(int width, int height);

inline constexpr int PLAT_COLOR_SCROLLBAR = 0;
inline constexpr int PLAT_COLOR_BACKGROUND = 1;
inline constexpr int PLAT_COLOR_ACTIVECAPTION = 2;
inline constexpr int PLAT_COLOR_INACTIVECAPTION = 3;
inline constexpr int PLAT_COLOR_MENU = 4;
inline constexpr int PLAT_COLOR_WINDOW = 5;
inline constexpr int PLAT_COLOR_WINDOWFRAME = 6;
inline constexpr int PLAT_COLOR_MENUTEXT = 7;
inline constexpr int PLAT_COLOR_WINDOWTEXT = 8;
inline constexpr int PLAT_COLOR_CAPTIONTEXT = 9;
inline constexpr int PLAT_COLOR_HIGHLIGHT = 13;
inline constexpr int PLAT_COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int PLAT_COLOR_BTNFACE = 15;
inline constexpr int PLAT_COLOR_BTNSHADOW = 16;
inline constexpr int PLAT_COLOR_GRAYTEXT = 17;
inline constexpr int PLAT_COLOR_BTNTEXT = 18;
inline constexpr int PLAT_COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int PLAT_COLOR_BTNHIGHLIGHT = 20;
inline constexpr int PLAT_COLOR_COUNT = 31;
plat_colour plat_get_sys_colour(int index);

// ---- classes and windows ----
struct plat_wndclass {
    unsigned style = 0;
    plat_wndproc proc = nullptr;
    std::uintptr_t instance = 0;
    const char* icon = nullptr;     // resource name (recorded only)
    const char* cursor = nullptr;   // resource name (recorded only)
    std::uintptr_t background = 0;  // brush handle, or system colour index + 1 (below 64)
    const char* menu_name = nullptr;
    const char* class_name = nullptr;
};
struct plat_createstruct {
    void* create_param = nullptr;
    std::uintptr_t instance = 0;
    std::uintptr_t menu_or_id = 0;
    plat_hwnd parent = 0;
    int cy = 0, cx = 0, y = 0, x = 0;
    std::uint32_t style = 0;
    const char* name = nullptr;
    const char* class_name = nullptr;
    std::uint32_t ex_style = 0;
};
struct plat_minmaxinfo {
    plat_point reserved, max_size, max_position, min_track_size, max_track_size;
};
struct plat_window_placement {
    unsigned show_cmd = PLAT_SW_SHOWNORMAL;
    plat_rect normal_position;  // restored rectangle (parent client or screen coordinates)
};

// Registers a class; 0 when the name exists already or the record is incomplete.
unsigned plat_register_class(const plat_wndclass& cls);
bool plat_unregister_class(const char* class_name);
bool plat_get_class_info(const char* class_name, plat_wndclass* out);
std::uintptr_t plat_get_class_background(plat_hwnd hwnd);
void plat_set_class_background(plat_hwnd hwnd, std::uintptr_t brush);
unsigned plat_get_class_style(plat_hwnd hwnd);
std::string plat_get_class_name(plat_hwnd hwnd);

// Creates a window. For a child (WS_CHILD) menu_or_id is its control identifier; for a
// top-level window a menu handle. A top-level parent becomes the owner.
plat_hwnd plat_create_window(std::uint32_t ex_style, const char* class_name, const char* title,
                             std::uint32_t style, int x, int y, int width, int height,
                             plat_hwnd parent, std::uintptr_t menu_or_id, std::uintptr_t instance,
                             void* create_param);
bool plat_destroy_window(plat_hwnd hwnd);
bool plat_is_window(plat_hwnd hwnd);

plat_lresult plat_def_window_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult plat_def_mdi_child_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult plat_def_frame_proc(plat_hwnd frame, plat_hwnd mdi_client, unsigned, plat_wparam,
                                 plat_lparam);
plat_lresult plat_call_window_proc(plat_wndproc proc, plat_hwnd, unsigned, plat_wparam,
                                   plat_lparam);

std::intptr_t plat_get_window_long(plat_hwnd hwnd, int index);
std::intptr_t plat_set_window_long(plat_hwnd hwnd, int index,
                                   std::intptr_t value);  // returns the old value
// The state a window of the layer's own keeps as its user data (null when it has none).
template <class State>
State* plat_window_state(plat_hwnd hwnd)
{
    return reinterpret_cast<State*>(plat_get_window_long(hwnd, PLAT_GWL_USERDATA));
}

plat_hwnd plat_get_parent(plat_hwnd hwnd);  // parent of a child, owner of a popup
plat_hwnd plat_get_window(plat_hwnd hwnd, unsigned relation);
plat_hwnd plat_get_dlg_item(plat_hwnd parent, int id);
int plat_get_dlg_ctrl_id(plat_hwnd hwnd);
bool plat_is_child(plat_hwnd parent, plat_hwnd hwnd);
plat_hwnd plat_find_window(const char* class_name, const char* title);  // top-level windows

bool plat_set_window_text(plat_hwnd hwnd, const char* text);
std::string plat_get_window_text(plat_hwnd hwnd);

// geometry: window rectangles in screen coordinates, client rectangles from 0,0
bool plat_get_window_rect(plat_hwnd hwnd, plat_rect* out);
bool plat_get_client_rect(plat_hwnd hwnd, plat_rect* out);
bool plat_client_to_screen(plat_hwnd hwnd, plat_point* point);
bool plat_screen_to_client(plat_hwnd hwnd, plat_point* point);
bool plat_adjust_window_rect_ex(plat_rect* rect, std::uint32_t style, bool menu,
                                std::uint32_t ex_style);
bool plat_move_window(plat_hwnd hwnd, int x, int y, int width, int height, bool repaint);
bool plat_set_window_pos(plat_hwnd hwnd, plat_hwnd insert_after, int x, int y, int width,
                         int height, unsigned flags);
bool plat_get_window_placement(plat_hwnd hwnd, plat_window_placement* out);
// A user resize by the frame: clamped to the window's WM_GETMINMAXINFO track limits.
bool plat_user_size_window(plat_hwnd hwnd, int width, int height);
// The part of a window a screen point is on (the default answer to WM_NCHITTEST): the client
// area, the caption, a sizing edge or corner of a thick frame (none while maximised), another
// part of the frame, or nowhere.
int plat_hit_test(plat_hwnd hwnd, plat_point screen);
// The close box at the right end of the caption of a window with a system menu, in screen
// coordinates (empty when it has none), and whether Close can be chosen (greyed otherwise).
plat_rect plat_close_box(plat_hwnd hwnd);
bool plat_close_enabled(plat_hwnd hwnd);
// Moves (edge 0) or sizes (edges 1 .. 8 as SC_SIZE numbers them) a window after the mouse from
// a press at a screen point until the left button comes up, held to its WM_GETMINMAXINFO
// track limits; Esc puts it back. The default procedure runs it for SC_MOVE and SC_SIZE, which
// it sends for a press on the caption or a sizing edge (WM_NCLBUTTONDOWN).
void plat_track_move_size(plat_hwnd hwnd, int edge, plat_point start);

// show state, z-order, activation, focus
bool plat_show_window(plat_hwnd hwnd, int command);  // returns whether it was visible
bool plat_is_window_visible(plat_hwnd hwnd);         // visible with all its parents
bool plat_is_iconic(plat_hwnd hwnd);
bool plat_is_zoomed(plat_hwnd hwnd);
bool plat_open_icon(plat_hwnd hwnd);
bool plat_bring_window_to_top(plat_hwnd hwnd);
bool plat_enable_window(plat_hwnd hwnd, bool enable);  // returns whether it was disabled
bool plat_is_window_enabled(plat_hwnd hwnd);
plat_hwnd plat_set_active_window(plat_hwnd hwnd);
plat_hwnd plat_get_active_window();
plat_hwnd plat_set_focus(plat_hwnd hwnd);  // returns the previous focus window
plat_hwnd plat_get_focus();
plat_hwnd plat_set_capture(plat_hwnd hwnd);
bool plat_release_capture();
plat_hwnd plat_get_capture();
// z-order of the children of parent (0: the top-level windows), front first
std::span<const plat_hwnd> plat_child_windows(plat_hwnd parent);

// painting
struct plat_paintstruct {
    std::uintptr_t dc = 0;
    bool erase = false;
    plat_rect paint;
};
bool plat_invalidate_rect(plat_hwnd hwnd, const plat_rect* rect, bool erase);
bool plat_validate_rect(plat_hwnd hwnd, const plat_rect* rect);
bool plat_get_update_rect(plat_hwnd hwnd, plat_rect* out, bool erase);
bool plat_update_window(plat_hwnd hwnd);
bool plat_redraw_window(plat_hwnd hwnd, const plat_rect* rect, unsigned flags);
std::uintptr_t plat_begin_paint(plat_hwnd hwnd, plat_paintstruct* ps);
void plat_end_paint(plat_hwnd hwnd, const plat_paintstruct* ps);

// ---- messages, queue and timers ----
struct plat_msg {
    plat_hwnd hwnd = 0;
    unsigned message = 0;
    plat_wparam wparam = 0;
    plat_lparam lparam = 0;
    std::uint32_t time = 0;
    plat_point pt;
};
inline constexpr unsigned PLAT_PM_NOREMOVE = 0;
inline constexpr unsigned PLAT_PM_REMOVE = 1;

plat_lresult plat_send_message(plat_hwnd hwnd, unsigned message, plat_wparam wparam,
                               plat_lparam lparam);
bool plat_post_message(plat_hwnd hwnd, unsigned message, plat_wparam wparam, plat_lparam lparam);
void plat_post_quit_message(int exit_code);
// Waits for the next message. Returns false on WM_QUIT, and also when nothing can ever arrive
// (queue empty, no timers, no idle hook that produced input): then msg holds WM_QUIT.
bool plat_get_message(plat_msg* msg, plat_hwnd filter, unsigned first, unsigned last);
bool plat_peek_message(plat_msg* msg, plat_hwnd filter, unsigned first, unsigned last,
                       unsigned remove);
plat_lresult plat_dispatch_message(const plat_msg* msg);
bool plat_translate_message(const plat_msg* msg);
// The front end's source of input: called when the queue is empty; true when it posted something.
void plat_set_idle_hook(bool (*hook)());
// The front end's keyboard mapping: the character a key-down message types, 0 for none, -1
// for a key it did not report (the plain mapping applies). The plain mapping (a null source)
// types the letters, digits, space and control keys of a US keyboard.
void plat_set_key_character_source(int (*character_of)(const plat_msg* key_down));
// Whether a front end shows the windows on a screen: input then arrives while the program
// waits, so a wait for a timer or a click can last. Reset with the queue.
void plat_set_display_present(bool present);
bool plat_display_present();
unsigned plat_register_window_message(const char* name);  // same name, same number

std::uintptr_t plat_set_timer(plat_hwnd hwnd, std::uintptr_t id, unsigned elapse_ms,
                              plat_timerproc proc);
bool plat_kill_timer(plat_hwnd hwnd, std::uintptr_t id);
bool plat_timer_exists(plat_hwnd hwnd, std::uintptr_t id);
// Milliseconds until the next timer is due: 0 when one is due now, -1 when there is none.
int plat_next_timer_wait();
// Milliseconds since the layer's reset on the layer's clock; tests move it forward.
std::uint32_t plat_get_tick_count();
void plat_advance_clock(unsigned ms);
// A frozen clock moves only by plat_advance_clock, so timers fire exactly when a test says.
void plat_freeze_clock(bool frozen);

// keyboard state (virtual keys) as the front end reports it
inline constexpr int PLAT_VK_LBUTTON = 0x01;
inline constexpr int PLAT_VK_RBUTTON = 0x02;
inline constexpr int PLAT_VK_BACK = 0x08;
inline constexpr int PLAT_VK_TAB = 0x09;
inline constexpr int PLAT_VK_RETURN = 0x0D;
inline constexpr int PLAT_VK_SHIFT = 0x10;
inline constexpr int PLAT_VK_CONTROL = 0x11;
inline constexpr int PLAT_VK_MENU = 0x12;
inline constexpr int PLAT_VK_ESCAPE = 0x1B;
inline constexpr int PLAT_VK_PRIOR = 0x21;
inline constexpr int PLAT_VK_NEXT = 0x22;
inline constexpr int PLAT_VK_END = 0x23;
inline constexpr int PLAT_VK_HOME = 0x24;
inline constexpr int PLAT_VK_LEFT = 0x25;
inline constexpr int PLAT_VK_UP = 0x26;
inline constexpr int PLAT_VK_RIGHT = 0x27;
inline constexpr int PLAT_VK_DOWN = 0x28;
inline constexpr int PLAT_VK_INSERT = 0x2D;
inline constexpr int PLAT_VK_DELETE = 0x2E;
inline constexpr int PLAT_VK_F1 = 0x70;
inline constexpr int PLAT_VK_NUMPAD0 = 0x60;  // to 0x69
inline constexpr int PLAT_VK_MULTIPLY = 0x6A;
inline constexpr int PLAT_VK_ADD = 0x6B;
inline constexpr int PLAT_VK_SUBTRACT = 0x6D;
inline constexpr int PLAT_VK_DECIMAL = 0x6E;
inline constexpr int PLAT_VK_DIVIDE = 0x6F;
// punctuation keys of a US keyboard: ; = , - . / ` [ \ ] '
inline constexpr int PLAT_VK_OEM_1 = 0xBA;
inline constexpr int PLAT_VK_OEM_PLUS = 0xBB;
inline constexpr int PLAT_VK_OEM_COMMA = 0xBC;
inline constexpr int PLAT_VK_OEM_MINUS = 0xBD;
inline constexpr int PLAT_VK_OEM_PERIOD = 0xBE;
inline constexpr int PLAT_VK_OEM_2 = 0xBF;
inline constexpr int PLAT_VK_OEM_3 = 0xC0;
inline constexpr int PLAT_VK_OEM_4 = 0xDB;
inline constexpr int PLAT_VK_OEM_5 = 0xDC;
inline constexpr int PLAT_VK_OEM_6 = 0xDD;
inline constexpr int PLAT_VK_OEM_7 = 0xDE;
inline constexpr int PLAT_VK_OEM_8 = 0xDF;  // any other key that types a character
short plat_get_key_state(int vk);           // high bit set while down
void plat_set_key_state(int vk, bool down);

// ---- menus and accelerators ----
inline constexpr unsigned PLAT_MF_STRING = 0x0000;
inline constexpr unsigned PLAT_MF_BYCOMMAND = 0x0000;
inline constexpr unsigned PLAT_MF_ENABLED = 0x0000;
inline constexpr unsigned PLAT_MF_UNCHECKED = 0x0000;
inline constexpr unsigned PLAT_MF_GRAYED = 0x0001;
inline constexpr unsigned PLAT_MF_DISABLED = 0x0002;
inline constexpr unsigned PLAT_MF_CHECKED = 0x0008;
inline constexpr unsigned PLAT_MF_POPUP = 0x0010;
inline constexpr unsigned PLAT_MF_SEPARATOR = 0x0800;
inline constexpr unsigned PLAT_MF_BYPOSITION = 0x0400;
plat_hmenu plat_create_menu();
plat_hmenu plat_create_popup_menu();
bool plat_destroy_menu(plat_hmenu menu);
bool plat_append_menu(plat_hmenu menu, unsigned flags, std::uintptr_t id_or_popup,
                      const char* text);
bool plat_delete_menu(plat_hmenu menu, unsigned item, unsigned flags);
// Replaces an item's text and its greyed state (by command or by position); false without it.
bool plat_modify_menu_text(plat_hmenu menu, unsigned item, unsigned flags, const char* text);
// The check-mark pictures of an item (bitmap objects), and reading one back.
bool plat_set_menu_item_bitmaps(plat_hmenu menu, unsigned item, unsigned flags,
                                std::uintptr_t unchecked, std::uintptr_t checked);
std::uintptr_t plat_get_menu_item_bitmap(plat_hmenu menu, unsigned item, unsigned flags,
                                         bool checked);
int plat_enable_menu_item(plat_hmenu menu, unsigned item,
                          unsigned flags);  // previous state, -1 no item
int plat_check_menu_item(plat_hmenu menu, unsigned item,
                         unsigned flags);  // previous state, -1 no item
int plat_get_menu_state(plat_hmenu menu, unsigned item,
                        unsigned flags);  // -1 when there is no item
// Whether a state read by plat_get_menu_state is a separator's: a popup's state carries its
// item count above the flag bits, which can hold the separator bit.
inline bool plat_menu_state_separator(int state)
{
    return state >= 0 && !(unsigned(state) & PLAT_MF_POPUP) &&
           (unsigned(state) & PLAT_MF_SEPARATOR);
}
int plat_get_menu_item_count(plat_hmenu menu);
int plat_get_menu_item_id(plat_hmenu menu, int position);  // -1 for a popup or no item
plat_hmenu plat_get_sub_menu(plat_hmenu menu, int position);
std::string plat_get_menu_string(plat_hmenu menu, unsigned item, unsigned flags);
bool plat_set_menu(plat_hwnd hwnd, plat_hmenu menu);
plat_hmenu plat_get_menu(plat_hwnd hwnd);
plat_hmenu plat_get_system_menu(plat_hwnd hwnd, bool revert);
bool plat_draw_menu_bar(plat_hwnd hwnd);
// Told of each plat_draw_menu_bar of a window (a front end that shows menu bars; null: none).
void plat_set_menu_bar_observer(void (*observer)(plat_hwnd hwnd));
// Takes a window's menu bar through the keyboard (a front end that shows menu bars; null:
// none): the default procedure calls it for SC_KEYMENU of a window with a menu bar, with the
// letter typed with Alt (its menu opens) or 0 (the menu key: the bar's first item is marked
// and the arrow keys move over the bar).
void plat_set_menu_bar_tracker(void (*tracker)(plat_hwnd hwnd, unsigned letter));
void plat_track_menu_bar(plat_hwnd hwnd, unsigned letter);
// Headless popup menus: the answer of the next TrackPopupMenu comes from this choice (0 = none).
void plat_set_popup_menu_choice(unsigned id);
inline constexpr unsigned PLAT_TPM_RETURNCMD = 0x0100;
// Where the menu stands against the point: its top there (below it), centred on it, or its
// bottom there (above it).
inline constexpr unsigned PLAT_TPM_TOPALIGN = 0x0000;
inline constexpr unsigned PLAT_TPM_VCENTERALIGN = 0x0010;
inline constexpr unsigned PLAT_TPM_BOTTOMALIGN = 0x0020;
int plat_track_popup_menu(plat_hmenu menu, unsigned flags, int x, int y, plat_hwnd owner);
// The last popup menu tracked: its screen point, flags and owner (front ends and tests).
struct plat_popup_track {
    int x = 0, y = 0;
    unsigned flags = 0;
    plat_hwnd owner = 0;
};
plat_popup_track plat_last_popup_track();

// The keys the window system gives the children of an MDI client: Ctrl+F4 closes the active
// child as Close of its system menu does (nothing when Close is greyed). True when the
// message was such a key.
bool plat_translate_mdi_sys_accel(plat_hwnd mdi_client, const plat_msg* msg);

// ---- scroll bars ----
int plat_set_scroll_info(plat_hwnd hwnd, int bar, const plat_scroll_info& info, bool redraw);
bool plat_get_scroll_info(plat_hwnd hwnd, int bar, plat_scroll_info* info);
int plat_set_scroll_pos(plat_hwnd hwnd, int bar, int pos, bool redraw);  // returns the old position
int plat_get_scroll_pos(plat_hwnd hwnd, int bar);
bool plat_set_scroll_range(plat_hwnd hwnd, int bar, int min, int max, bool redraw);
bool plat_get_scroll_range(plat_hwnd hwnd, int bar, int* min, int* max);
bool plat_enable_scroll_bar(plat_hwnd hwnd, int bar, unsigned arrows);
bool plat_show_scroll_bar(plat_hwnd hwnd, int bar, bool show);
// State for tests and painting: shown, and which arrows are disabled (ESB_ bits).
bool plat_scroll_bar_shown(plat_hwnd hwnd, int bar);
unsigned plat_scroll_bar_disabled(plat_hwnd hwnd, int bar);

// ---- built-in controls: "STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR",
// "msctls_statusbar32", "tooltips_class32" and "MDICLIENT" ----
inline constexpr unsigned PLAT_BN_CLICKED = 0;
inline constexpr unsigned PLAT_EN_SETFOCUS = 0x0100;
inline constexpr unsigned PLAT_EN_CHANGE = 0x0300;
inline constexpr unsigned PLAT_LBN_SELCHANGE = 1;
inline constexpr unsigned PLAT_LBN_DBLCLK = 2;
inline constexpr unsigned PLAT_CBN_DROPDOWN = 7;
inline constexpr unsigned PLAT_CBN_CLOSEUP = 8;
inline constexpr unsigned PLAT_EM_GETSEL = 0x00B0;
inline constexpr unsigned PLAT_EM_SETSEL = 0x00B1;
inline constexpr unsigned PLAT_EM_SETRECT = 0x00B3;
inline constexpr unsigned PLAT_EM_REPLACESEL = 0x00C2;
inline constexpr unsigned PLAT_EM_LIMITTEXT = 0x00C5;
inline constexpr unsigned PLAT_EM_CANUNDO = 0x00C6;
inline constexpr unsigned PLAT_EM_UNDO = 0x00C7;
inline constexpr unsigned PLAT_EM_SETTABSTOPS = 0x00CB;
inline constexpr unsigned PLAT_LB_ADDSTRING = 0x0180;
inline constexpr unsigned PLAT_LB_RESETCONTENT = 0x0184;
inline constexpr unsigned PLAT_LB_SETCURSEL = 0x0186;
inline constexpr unsigned PLAT_LB_GETCURSEL = 0x0188;
inline constexpr unsigned PLAT_LB_GETTEXT = 0x0189;
inline constexpr unsigned PLAT_LB_GETTEXTLEN = 0x018A;
inline constexpr unsigned PLAT_LB_GETCOUNT = 0x018B;
inline constexpr unsigned PLAT_LB_GETTOPINDEX = 0x018E;
inline constexpr unsigned PLAT_LB_SETTOPINDEX = 0x0197;
inline constexpr unsigned PLAT_LB_GETITEMHEIGHT = 0x01A1;
inline constexpr unsigned PLAT_CB_LIMITTEXT = 0x0141;
inline constexpr unsigned PLAT_CB_ADDSTRING = 0x0143;
inline constexpr unsigned PLAT_CB_GETCOUNT = 0x0146;
inline constexpr unsigned PLAT_CB_RESETCONTENT = 0x014B;
inline constexpr unsigned PLAT_CB_SHOWDROPDOWN = 0x014F;
inline constexpr unsigned PLAT_CB_GETDROPPEDSTATE = 0x0157;
inline constexpr unsigned PLAT_SB_SETTEXT = 0x0401;
inline constexpr unsigned PLAT_SB_GETTEXT = 0x0402;
inline constexpr unsigned PLAT_SB_SETPARTS = 0x0404;
inline constexpr unsigned PLAT_SB_GETPARTS = 0x0406;
inline constexpr unsigned PLAT_TTM_ADDTOOL = 0x0404 + 0x10;
// The tooltip control's delays in ms: how long the pointer rests before a tip shows (initial),
// how long a tip stays shown (auto-pop) and how soon the next tip shows when the pointer moves
// on (reshow). SETDELAYTIME takes the kind in wparam and the delay in lparam; a negative delay
// gives the kind back its default (initial 500, auto-pop 10 x initial, reshow initial / 5).
// The automatic kind sets all three from one initial delay. GETDELAYTIME answers one kind.
inline constexpr unsigned PLAT_TTM_SETDELAYTIME = 0x0403 + 0x10;
inline constexpr unsigned PLAT_TTM_GETDELAYTIME = 0x0415 + 0x10;
enum : int {
    PLAT_TTDT_AUTOMATIC = 0,
    PLAT_TTDT_RESHOW = 1,
    PLAT_TTDT_AUTOPOP = 2,
    PLAT_TTDT_INITIAL = 3,
};
// Styles of the tooltip control: shown whether or not its owner is active; '&' shown as is.
inline constexpr std::uint32_t PLAT_TTS_ALWAYSTIP = 0x01;
inline constexpr std::uint32_t PLAT_TTS_NOPREFIX = 0x02;
constexpr int PLAT_LB_ERR = -1;
// Owner-drawn buttons: WM_DRAWITEM carries a pointer to this record.
inline constexpr unsigned PLAT_ODT_BUTTON = 4;
inline constexpr unsigned PLAT_ODA_DRAWENTIRE = 1;
inline constexpr unsigned PLAT_ODA_SELECT = 2;
inline constexpr unsigned PLAT_ODA_FOCUS = 4;
inline constexpr unsigned PLAT_ODS_SELECTED = 1;
inline constexpr unsigned PLAT_ODS_DISABLED = 4;
inline constexpr unsigned PLAT_ODS_FOCUS = 16;
struct plat_drawitem {
    unsigned ctl_type = 0, ctl_id = 0, item_id = 0, action = 0, state = 0;
    plat_hwnd item = 0;
    std::uintptr_t dc = 0;
    plat_rect rect;
    std::uintptr_t data = 0;
};
// WM_NOTIFY header
struct plat_nmhdr {
    plat_hwnd from = 0;
    std::uintptr_t id = 0;
    int code = 0;
};
constexpr int PLAT_NM_DBLCLK = -3;
// Simulated input on controls (front ends and tests): a click of a button, a choice in a
// list box (posts LBN_SELCHANGE).
void plat_button_click(plat_hwnd button);
void plat_listbox_choose(plat_hwnd listbox, int index, bool double_click);
// The edit field of a combo box.
plat_hwnd plat_combo_edit(plat_hwnd combo);

// ---- resources ----
// Bitmaps by resource name (the program registers its artwork; none is built in).
struct plat_dib {
    int width = 0, height = 0;  // height > 0: rows stored bottom-up
    int bit_count = 24;         // 24 (B, G, R) or 32 (B, G, R, x), rows padded to 4 bytes
    std::string bits;
};
void plat_register_bitmap_resource(const char* name, const plat_dib& dib);
const plat_dib* plat_find_bitmap_resource(const char* name);

// Returns the whole layer (windows, classes, queue, timers, menus, GDI objects, metrics,
// colours, resources) to its start state.
void plat_window_reset();
