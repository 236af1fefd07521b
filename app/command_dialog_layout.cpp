// Geometry of the command dialogs.
#include "app/command_dialog_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>

// Works out a dialog's rectangles from font and frame measures. One cursor is handed from
// dialog_layout_start through each row or group to dialog_layout_buttons: a row places its
// controls at x, widens content_width where needed, moves y down in multiples of q and sets x back
// to 10. The button row comes last, since it centres itself in the width the rows have left and
// derives the window size from it.
dialog_field_format dialog_field_for(dialog_flavour flavour, int kind, long long value,
                                     int max_length)
{
    switch (kind) {
    case dialog_kind::integer:
        if (flavour == dialog_flavour::compiled)
            return value <= 9999 ? dialog_field_format{7, 8, "%5d"}
                                 : dialog_field_format{12, 13, "%8d"};
        return std::llabs(value) < 10000 ? dialog_field_format{7, 8, "%5d"}
                                         : dialog_field_format{10, 11, "%7d"};
    case dialog_kind::character: return {7, 8, "%5d"};
    case dialog_kind::real: return {14, 15, nullptr};
    default: {
        int chars = std::max(max_length, 14);
        // The built-in dialog keeps a field for an unbounded text to a readable width.
        if (flavour == dialog_flavour::builtin && max_length >= 260) chars = 60;
        return {chars, chars + 1, nullptr};
    }
    }
}

dialog_cursor dialog_layout_start(const dialog_metrics& m)
{
    // q is a quarter of the character height, rounded down: a height of 13 gives q = 3 and a first
    // row at y = 10.
    return {10, (4 * m.char_height) / 5, m.char_height / 4, 0};
}

dialog_field_row dialog_layout_field_row(dialog_cursor& c, const dialog_metrics& m,
                                         const dialog_field_format& f, int label_width)
{
    dialog_field_row row;
    row.field = {c.x, c.y, f.width_chars * m.char_width, m.char_height + 2 * m.cy_edge};
    c.x += f.advance_chars * m.char_width;
    c.content_width = std::max(c.content_width, c.x);
    row.label = {c.x, c.y + 3, label_width, m.char_height};
    c.content_width = std::max(c.content_width, c.x + label_width + 2 * m.char_width);
    c.y += 8 * c.q;
    c.x = 10;
    return row;
}

dialog_radio_columns dialog_radio_arrangement(int entries, int widest_label, int screen_width)
{
    // Labels fit when k of the widest stay under a third of the screen: at 1024 the limit is 341,
    // so four of 80 fit and four of 90 do not.
    const auto fit = [&](int k) { return k * widest_label < screen_width / 3; };
    switch (entries) {
    case 1:
    case 2:
    case 3: return {entries, true};
    case 4: return fit(4) ? dialog_radio_columns{4, true} : dialog_radio_columns{2, false};
    case 5: return fit(5) ? dialog_radio_columns{5, true} : dialog_radio_columns{3, false};
    case 6: return {3, false};
    case 7: return {fit(4) ? 4 : 3, false};
    case 8: return {fit(4) ? 4 : 2, false};
    default: return {3, false};
    }
}

dialog_radio_group dialog_layout_radio_group(dialog_cursor& c, const dialog_metrics& m,
                                             int title_width, const int* label_widths, int count,
                                             bool first_hidden)
{
    dialog_radio_group g;
    const int cw = m.char_width;
    g.box = {c.x, c.y, 0, 0};
    int right = c.x + title_width + 4 * cw;
    c.y += 5 * c.q;
    int widest = 0;
    for (int k = 0; k < count; ++k) widest = std::max(widest, label_widths[k]);
    const dialog_radio_columns arrangement =
        dialog_radio_arrangement(count, widest, m.screen_width);
    g.rows = 1;
    c.x = 10;
    // k is the list position, so a hidden first entry still counts in the wrap test below: with
    // three columns the first row then holds entries 1 and 2.
    for (int k = first_hidden && count >= 2 ? 1 : 0; k < count; ++k) {
        const int tw = label_widths[k];
        g.buttons.push_back({c.x + 5, c.y, tw + 4 * cw, m.char_height});
        right = std::max(right, c.x + tw + 6 * cw);
        if (arrangement.one_row) {
            c.x += tw + 6 * cw;
        } else if (k > 0 && (k + 1) % arrangement.columns == 0) {
            c.y += 5 * c.q;
            ++g.rows;
            c.x = 10;
        } else {
            c.x += widest + 6 * cw;
        }
    }
    // A last row not yet wrapped is counted here. rows thus ends as the button rows plus one for
    // the title: six entries in three columns give 3, and a box of 16q.
    if (c.x != 10) {
        ++g.rows;
        c.y += 5 * c.q;
    }
    c.x = 10;
    g.box.width = right - 2 * cw;
    g.box.height = (5 * g.rows + 1) * c.q;
    c.y += 3 * c.q;
    c.content_width = std::max(c.content_width, right);
    return g;
}

dialog_button_row dialog_layout_buttons(dialog_cursor& c, const dialog_metrics& m)
{
    const int cw = m.char_width;
    // The 24 added to the window width below covers the two 12-pixel gaps between the buttons.
    // With cw = 6, content of 200 becomes 218, x0 is 1 and the Help button ends at 241.
    if (c.content_width < 36 * cw) c.content_width = 36 * cw + 2;
    const int x0 = (c.content_width - 36 * cw) / 2;
    const int top = c.y + m.char_height / 2;
    const int width = 12 * cw, height = 7 * c.q;
    dialog_button_row row;
    row.ok = {x0, top, width, height};
    row.cancel = {x0 + 12 * cw + 12, top, width, height};
    row.help = {x0 + 24 * cw + 24, top, width, height};
    row.window_width = c.content_width + 2 * m.cx_frame + 24;
    row.window_height = top + height + m.cy_caption + 2 * m.cy_frame + 10;
    return row;
}

std::string dialog_prompt_clean(const std::string& prompt)
{
    std::string s = prompt;
    // The word goes with the character after it: "Enter angle:" becomes "angle:" and then "Angle".
    // "Enter" alone leaves an empty text, hence the tests below.
    if (s.size() > 4 && strncasecmp(s.c_str(), "enter", 5) == 0)
        s.erase(0, std::min<std::size_t>(6, s.size()));
    else if (strncasecmp(s.c_str(), "select", 6) == 0)
        s.erase(0, std::min<std::size_t>(7, s.size()));
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    if (!s.empty() && s.back() == ':') s.pop_back();
    return s;
}
