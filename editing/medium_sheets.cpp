// The per-wavelength medium data of the current surface: a model glass typed in, the
// refractive index sheet (a medium given by indices under a name of its own, kept in a
// used-glass definition), the internal transmittance sheet and the extra glass sheet.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/editing_services.h"
#include "lens/glass_catalog.h"
#include "lens/glass_env.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/media_used_glass.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/lens_sheet.h"
#include "messages/runtime_tables.h"
#include "output/sheet_cells.h"

// Cells of the medium sheets.
namespace medium_cell {
// Edits the medium data of the current surface through prompts and three spreadsheets: indices,
// internal transmittances and extra glass. Each sheet pairs a display function with an event
// callback. The fill event takes a snapshot and prepares working data, value events write into
// that data, update the lens and redraw, and the close event settles the data and the snapshot.
// The shared medium_sheets flags carry state between events, so a sheet that was merely covered by
// another resumes without a new snapshot. The index sheet works on a used-glass record just past
// the counted ones.
constexpr int glass_name = 906;
// The callbacks compare event codes with the literals 906, 816 and 822, so a code changed here has
// to change there as well.
constexpr int remove_transmittances = 816;
constexpr int remove_extra_glass = 822;
}  // namespace medium_cell

namespace {

}  // namespace

// Lives longer than a single event: the kept, reopen and pending flags set by one callback call
// are read by a later one.
medium_sheet_state medium_sheets;

namespace {

// Numbers below this count as not given, and stored indices below it as not yet set.
constexpr double tiny = 1e-40;

// A name cut to 10 characters, upper-cased and blank-padded.
std::string glass_field(const std::string& text)
{
    std::string t = text.substr(0, 10);
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The fixed width matters because names are compared with strcmp: "bk7" becomes "BK7" and
    // seven blanks, and an empty text becomes ten blanks.
    t.resize(10, ' ');
    return t;
}

// Surface 12 gives "GLASS12" padded to ten characters; a number of more than five digits would
// lose its last ones to the cut.
std::string default_name(int s)
{
    char t[16];
    std::snprintf(t, sizeof t, "GLASS%d", s);
    return glass_field(t);
}

// Record and text are cleared first so that an answer from an earlier prompt cannot be read as the
// answer to this one.
int prompt(int k, value_record& v, char* text)
{
    v = value_record{};
    text[0] = '\0';
    return prompt_command_argument(lse_prompt_command, k, v, text);
}

double prompt_number(const value_record& v)
{
    return v.kind == value_kind::integer ? v.int_value : v.real_value;
}

// Fresh definition arrays of a used-glass record: wavelengths (Max_wavelengths + 1, ended
// by 0) and values (Max_wavelengths); false when either cannot be had.
bool definition_arrays(used_glass_record& r)
{
    const int n = max_wavelengths();
    auto* w = static_cast<double*>(mem_alloc_array(n + 1, sizeof(double)));
    // Given n + 1 places like the wavelengths, because the clearing loop below runs up to and
    // including n for both arrays.
    auto* v = static_cast<double*>(mem_alloc_array(n + 1, sizeof(double)));
    if (!w || !v) {
        mem_free(w);
        mem_free(v);
        return false;
    }
    for (int i = 0; i <= n; ++i) w[i] = v[i] = 0.0;
    // Earlier pointers are overwritten, not released; a record that already owns arrays has to go
    // through free_definition first.
    r.definition.wavelengths = w;
    r.definition.values = v;
    r.formula_kind = formula_definition;
    return true;
}

// Does nothing for records of another formula kind. The kind itself stays as it was with null
// pointers, so the caller must attach new arrays or change the kind afterwards.
void free_definition(used_glass_record& r)
{
    if (r.formula_kind != formula_definition) return;
    mem_free(r.definition.wavelengths);
    mem_free(r.definition.values);
    r.definition.wavelengths = r.definition.values = nullptr;
}

// The search stops before index `below`. Called with used_glass_count it skips the pending record,
// which would otherwise match its own name.
int find_definition(const char* name, int below)
{
    for (int i = 0; i < below; ++i)
        if (used_glasses[std::size_t(i)].formula_kind == formula_definition &&
            std::strcmp(used_glasses[std::size_t(i)].name, name) == 0)
            return i;
    return -1;
}

void restore_or_discard(int name, int sub_code)
{
    // An abandoned close passes 1; any other close passes 0.
    call_if(lens_file_service.snapshot_restore, name, sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
}

int unchanged(int name) { return call_or(lens_file_service.snapshot_unchanged, 1, name); }

void redisplay(void (*display)())
{
    call_if(lens_sheet_service.end_spreadsheet);
    display();
    sheet_end_fill();
}

// With item 0 the values are printed as plain text instead of cells. The row number i given to a
// cell is what the callbacks test as first_row. Null values print as 0.
void wavelength_lines(int item, const double* values)
{
    for (int i = 0; i < lens.numw; ++i) {
        print_text(" |`");
        // Both formats fill three columns, so the rows stay aligned: 99 prints with a trailing
        // blank, 100 without.
        if (i < 99) print_formatted("%2d ", i + 1);
        else print_formatted("%3d", i + 1);
        print_text(" | ");
        print_real(wavelengths[i].wavelength);
        print_text(" | ");
        if (item) set_line_attribute(item, i);
        print_real(values ? values[i] : 0.0);
        print_text("`|\n");
    }
}

// The pending record of the index sheet: the one just past the counted records.
used_glass_record* pending()
{
    // Null means that the table is full; the fill event then grows it and asks again.
    if (used_glass_count >= used_glass_capacity()) return nullptr;
    return &used_glasses[std::size_t(used_glass_count)];
}

}  // namespace

// Asks for the name, the first index and, depending on the number of wavelengths, a second number.
// The surface and the glass table are first written after the last prompt, so a prompt that
// returns nonzero leaves the lens as it was.
int model_glass_choice(int s)
{
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE];
    if (const int r = prompt(2, v, text); r != 0) return r;
    std::string name =
        v.kind == value_kind::text && v.pointer ? static_cast<const char*>(v.pointer) : text;
    // The empty test comes before padding, since glass_field would turn an empty answer into ten
    // blanks.
    name = name.empty() ? default_name(s) : glass_field(name);
    char lookup[11];
    std::snprintf(lookup, sizeof lookup, "%s", name.c_str());
    int catalog = -1;
    // A name found in a catalog is refused, so a model glass cannot share its name with a catalog
    // glass.
    if (find_glass(lookup, &catalog) >= 0) {
        return fail(msg_catalog_glass_model_glass_needs, name.c_str());
    }
    const double* rn = surfaces[s].rn;
    if (const int r = prompt(3, v, text); r != 0) return r;
    double first = prompt_number(v);
    // Zero and negative answers also fall below the limit and take the surface's present first
    // index, or 1.0 if it has no indices.
    if (first < tiny) first = rn ? rn[0] : 1.0;
    double second = 0.0;
    // With exactly two wavelengths the second number is an index; with three or more it is an Abbe
    // number; with one wavelength it is not asked.
    if (lens.numw == 2) {
        if (const int r = prompt(5, v, text); r != 0) return r;
        second = prompt_number(v);
        if (std::fabs(second) < tiny) second = rn ? rn[1] : 0.0;
    } else if (lens.numw > 2) {
        if (const int r = prompt(4, v, text); r != 0) return r;
        second = prompt_number(v);
        // The absolute value is tested, so a negative Abbe number is accepted; one near zero is
        // replaced by the value computed from the surface's present indices.
        if (std::fabs(second) < tiny && rn) second = abbe_from_indices(rn[0], rn[1], rn[2]);
    }
    glass_name_store(surfaces[s].glass_name, name.c_str());
    int k = -1;
    // A definition of the same name is reused, so surfaces naming the same glass share one record
    // and all see the new values.
    for (int i = 0; i < used_glass_count; ++i)
        if (used_glasses[std::size_t(i)].formula_kind == formula_definition &&
            std::strcmp(used_glasses[std::size_t(i)].name, surfaces[s].glass_name) == 0) {
            k = i;
            break;
        }
    if (k >= 0) {
        free_definition(used_glasses[std::size_t(k)]);
    } else {
        if (used_glass_count >= used_glass_capacity() && !used_glass_grow()) {
            return fail(msg_table_glasses_use_full_cannot);
        }
        k = used_glass_count++;
        std::memcpy(used_glasses[std::size_t(k)].name, surfaces[s].glass_name, 11);
    }
    used_glass_record& r = used_glasses[std::size_t(k)];
    if (!definition_arrays(r)) {
        return fail(msg_lens_no_memory);
    }
    // The two typed numbers go into the first two values. With three wavelengths, 1.6 and 40 give
    // values 1.6, 40 and 0, the last left from the clearing in definition_arrays.
    r.definition.wavelengths[0] = wavelengths[0].wavelength;
    r.definition.values[0] = first;
    if (lens.numw >= 2) {
        r.definition.wavelengths[1] = wavelengths[1].wavelength;
        r.definition.values[1] = second;
    }
    if (lens.numw >= 3) r.definition.wavelengths[2] = wavelengths[2].wavelength;
    surfaces[s].gltyp = medium_kind::model_glass;
    surfaces[s].glpksn = 0;
    // Raised before the update below, so that the update runs with the medium marked as changed.
    lens.media_changed = 1;
    return sheet_lens_update();
}

// ---- Refractive index sheet ----

void surface_index_sheet_display()
{
    const int s = cursnbr;
    used_glass_record* p = pending();
    set_sheet_context(-1045, msg_refractive_indices_lens_sheet);
    print_surface_heading();
    print_text(" ` ");
    print_message(msg_medium_sheets_medium);
    // The name is an editable cell just while lens.cfg is at most 1; in higher configurations it
    // is printed as plain text.
    if (lens.cfg <= 1) set_line_attribute(CELL_TEXT | medium_cell::glass_name, s);
    print_padded(surfaces[s].glass_name, 10, 0);
    print_text("\\10`\n");
    print_text(" |`");
    print_message(msg_no_wavelength_index);
    print_text("`\n");
    // 0x038b is 907 in decimal, the item code that the callback tests for an index cell.
    wavelength_lines(0x038b,
                     p && p->formula_kind == formula_definition ? p->definition.values : nullptr);
}

// While the sheet is open its record lies at index used_glass_count, outside the counted ones. The
// count is raised around each lens update in this function so that the update can see the record,
// and lowered again afterwards; whether it stays counted is decided on closing.
int surface_index_sheet_callback(sheet_event* event)
{
    const int s = cursnbr;
    used_glass_record* p = pending();
    switch (event->event_code) {
    case SHEET_FILL: {
        // A reopened sheet keeps the first snapshot; a new one would hold edits already made, and
        // abandoning could no longer undo them.
        if (!medium_sheets.index_reopen && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(sheet_snapshot::index);
        flag_set(flag::editor_drives_entry);
        if (!p) {
            if (!used_glass_grow()) {
                return fail(msg_table_glasses_use_full_cannot);
            }
            // The pointer is fetched anew because before the growth there was no record past the
            // counted ones.
            p = pending();
        }
        // On reopening, a pending definition with its edits is kept; otherwise one is built from
        // the surface's current indices.
        if (!medium_sheets.index_reopen || p->formula_kind != formula_definition) {
            if (!definition_arrays(*p)) {
                return fail(msg_lens_no_memory);
            }
            // A surface already given by indices keeps its name; any other medium gets the default
            // name, so that its old glass name is not redefined.
            if (surfaces[s].gltyp != medium_kind::table_glass &&
                surfaces[s].gltyp != medium_kind::table_glass_matched)
                glass_name_store(surfaces[s].glass_name, default_name(s).c_str());
            for (int i = 0; i < lens.numw; ++i) {
                p->definition.wavelengths[i] = wavelengths[i].wavelength;
                p->definition.values[i] = surfaces[s].rn ? surfaces[s].rn[i] : 1.0;
            }
            std::memcpy(p->name, surfaces[s].glass_name, 11);
            surfaces[s].gltyp = medium_kind::table_glass;
            lens.media_changed = 1;
            ++used_glass_count;
            sheet_lens_update();
            --used_glass_count;
        }
        surface_index_sheet_display();
        return sheet_end_fill();
    }
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::index);
    case SHEET_CLOSE: {
        int r = 0;
        if (!p || p->formula_kind != formula_definition) return 0;
        // If a counted record already has this name, the arrays move into it and the pending
        // record is emptied, so each array keeps a single owner.
        const int k = find_definition(p->name, used_glass_count);
        if (k >= 0) {
            used_glass_record& found = used_glasses[std::size_t(k)];
            free_definition(found);
            found.definition = p->definition;
            found.formula_kind = formula_definition;
            std::memset(p->name, ' ', 10);
            p->formula_kind = 0;
            p->definition.wavelengths = p->definition.values = nullptr;
        }
        const used_glass_record& target = k >= 0 ? used_glasses[std::size_t(k)] : *p;
        int given = 0;
        for (int i = 0; i < lens.numw; ++i)
            if (target.definition.wavelengths && target.definition.wavelengths[i] > 0.0) ++given;
        // A definition under a new name becomes permanent by being counted. A reused record is
        // counted already. With no positive wavelength there is nothing to keep and the surface
        // turns to air.
        if (given > 0 && k < 0) ++used_glass_count;
        else if (given == 0) r = surface_set_glass(s, medium_kind::air, "AIR       ", 0);
        lens.media_changed = 1;
        if (r == 0) r = sheet_lens_update();
        if (surfaces[s].medium_var_bits) remove_glass_variables(s);
        // A covered sheet will be filled again, so its snapshot is left alone until the real
        // close.
        medium_sheets.index_reopen = event->sub_code == SHEET_COVERED ? 1 : 0;
        if (!medium_sheets.index_reopen) restore_or_discard(sheet_snapshot::index, event->sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !p) return 0;
        if (event->item_code == 907 && event->first_row >= 0 && event->first_row < lens.numw)
            std::snprintf(out, 256, "%s",
                          format_real(p->definition.values[event->first_row], 2, 0));
        else if (event->item_code == 906) std::snprintf(out, 256, "%s", p->name);
        return 0;
    }
    case SHEET_VALUE_CHANGED: {
        int r = 0;
        if (!p) return 0;
        if (event->item_code == 906 && event->value_kind == VALUE_TEXT) {
            const std::string name = glass_field(event->value.text ? event->value.text : "");
            // Surface and pending record must carry the same name, because definitions are found
            // by name.
            glass_name_store(surfaces[s].glass_name, name.c_str());
            std::memcpy(p->name, surfaces[s].glass_name, 11);
            lens.media_changed = 1;
        } else if (event->item_code == 907) {
            const int row = event->first_row;
            const double v = event->value_kind == VALUE_INT ? event->value.i : event->value.d;
            // Zero and negative indices are refused with a message. The update and redraw below
            // still run and put the old value back into the cell.
            if (v < 1e-20) {
                show_error(msg_index_must_least_left_was, 1e-20);
            } else if (row >= 0 && row < lens.numw) {
                // Up to configuration 1 the index goes into the definition itself, and into the
                // record's rn as well when that exists; in higher ones it is stored as an item of
                // that configuration.
                if (lens.cfg <= 1) {
                    p->definition.values[row] = v;
                    if (p->rn) p->rn[row] = v;
                } else {
                    // The item number joins the wavelength row and the record index: row 2 with
                    // five counted records gives 5002. It is computed before the count is raised
                    // below, so it names the pending record.
                    store_config_item(config_code::index, s, lens.cfg,
                                      row + 1000 * used_glass_count, v);
                }
                lens.media_changed = 1;
            }
        }
        ++used_glass_count;
        r = sheet_lens_update();
        --used_glass_count;
        redisplay(surface_index_sheet_display);
        return r;
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(event->value.text, 1);
        // A failed command, or a refresh word of 0, returns without drawing the sheet again.
        if (r != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
            return r;
        redisplay(surface_index_sheet_display);
        return 0;
    }
    default: {
        ++used_glass_count;
        const int r = sheet_lens_update();
        --used_glass_count;
        redisplay(surface_index_sheet_display);
        return r;
    }
    }
}

// ---- Internal transmittance sheet ----

void surface_option_sheet_display_a(int kept)
{
    const int s = cursnbr;
    set_sheet_context(-1061, msg_internal_transmittance);
    print_surface_heading();
    print_text(" ` ");
    print_message(msg_medium_sheets_medium);
    print_padded(surfaces[s].glass_name, 10, 0);
    print_text("\\10`\n");
    print_text(" |`");
    print_message(msg_no_wavelength_transmittance);
    print_text("`\n");
    // 0x032f is 815 in decimal, the transmittance cell tested in the callback below.
    wavelength_lines(0x032f, surfaces[s].itn);
    // The removal button appears just when the surface has transmittances to keep, not for values
    // put in merely to be displayed.
    if (kept) {
        set_line_attribute(CELL_BUTTON | medium_cell::remove_transmittances, 0);
        print_message(msg_remove_transmittances);
    }
    print_text("@\n");
}

int surface_option_sheet_callback_a(sheet_event* event)
{
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    auto show = [] { surface_option_sheet_display_a(medium_sheets.transmittance_kept); };
    switch (event->event_code) {
    case SHEET_FILL:
        if (!medium_sheets.transmittance_reopen) {
            call_if(lens_file_service.snapshot_save, sheet_snapshot::transmittance);
            // Noted before the array is created below, since afterwards it could not be told
            // whether the surface had transmittances of its own.
            medium_sheets.transmittance_kept = r.itn ? 1 : 0;
        }
        if (!r.itn) {
            const int n = max_wavelengths();
            r.itn = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
            if (!r.itn) return msg_no_memory;
            for (int i = 0; i < n; ++i) r.itn[i] = 1.0;
            // Catalog values replace the 1.0 for the wavelengths in use; entries beyond lens.numw
            // stay 1.0.
            if (r.catalog_transmittance)
                for (int i = 0; i < lens.numw; ++i) r.itn[i] = r.catalog_transmittance[i];
        }
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        show();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::transmittance);
    case SHEET_CLOSE:
        // Looking at the sheet without typing a value must not leave transmittances on the
        // surface, so the display array is dropped. A covered sheet builds it again when refilled.
        if (!medium_sheets.transmittance_kept) {
            mem_free(r.itn);
            r.itn = nullptr;
        }
        medium_sheets.transmittance_reopen = event->sub_code == SHEET_COVERED ? 1 : 0;
        if (!medium_sheets.transmittance_reopen)
            restore_or_discard(sheet_snapshot::transmittance, event->sub_code);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (out && r.itn && event->item_code == 815 && event->first_row >= 0 &&
            event->first_row < lens.numw)
            std::snprintf(out, 256, "%s", format_real(r.itn[event->first_row], 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK:
        if (event->item_code == 816) {
            mem_free(r.itn);
            r.itn = nullptr;
            call_if(lens_sheet_service.close);
            // Returns here because the array is gone; the common ending would draw the sheet
            // again.
            return 0;
        }
        break;
    case SHEET_VALUE_CHANGED: {
        const double v = event->value_kind == VALUE_INT ? event->value.i : event->value.d;
        const int row = event->first_row;
        // A negative value is dropped without a message, and the redraw shows the old one. Zero is
        // accepted, and there is no upper limit.
        if (event->item_code == 815 && v >= 0.0 && r.itn && row >= 0 && row < lens.numw) {
            r.itn[row] = v;
            // One typed value is enough to keep the whole array, including the entries the user
            // did not touch.
            medium_sheets.transmittance_kept = 1;
        }
        break;
    }
    case SHEET_COMMAND_LINE: {
        const int rc = execute_command_string(event->value.text, 1);
        if (rc != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
            return rc;
        call_if(lens_sheet_service.end_spreadsheet);
        show();
        sheet_end_fill();
        return 0;
    }
    default: break;
    }
    // Events that leave the switch with break end here: the lens is updated first so that the new
    // sheet shows the updated state, and the result of the update is returned after drawing.
    const int u = sheet_lens_update();
    call_if(lens_sheet_service.end_spreadsheet);
    show();
    sheet_end_fill();
    return u;
}

// ---- Extra glass sheet ----

namespace {

void free_extra(surface_record& r)
{
    if (!r.birefringence) return;
    mem_free(r.birefringence->rne);
    delete r.birefringence;
    r.birefringence = nullptr;
}

// Takes glass g of catalog c into the extra glass record.
void take_catalog_glass(birefringence_record& x, int g, int c)
{
    used_glass_record details{};
    const glass_record& rec = glass_catalogs[c].records[g];
    // On a fault the box is shown and the extra glass keeps its former name, kind and
    // coefficients.
    if (const int fault = read_glass_details(rec.position, c, details)) {
        glass_error_box(fault, rec.name);
        return;
    }
    std::memcpy(x.name, details.name, sizeof x.name);
    x.formula = details.formula_kind;
    x.kind = 2;
    // Kinds 1 and 2 take six coefficients, kind 3 takes three, others none. Places beyond that
    // number keep their old contents, so the formula tells how many are current.
    const int n = details.formula_kind == 1 || details.formula_kind == 2 ? 6
                  : details.formula_kind == 3                            ? 3
                                                                         : 0;
    for (int i = 0; i < n; ++i) x.coefficients[i] = details.coefficients[i];
    lens.media_changed = 1;
    // From now on closing the sheet keeps the record.
    medium_sheets.extra_kept = 1;
}

}  // namespace

void surface_option_sheet_display_b(int kept)
{
    const int s = cursnbr;
    const birefringence_record* x = surfaces[s].birefringence;
    if (!x) return;
    // True when the name holds nothing but blanks: for ten blanks both counts are 10. Labels and
    // direction cells are then greyed until a glass is named.
    const bool g = std::strspn(x->name, " ") == std::strlen(x->name);
    auto label = [g](int message) {
        if (g) set_line_attribute(SHEET_GREYED, 0);
        print_message(message);
    };
    const int grey = g ? SHEET_GREYED : 0;
    set_sheet_context(-1070, msg_extra_glass);
    print_surface_heading();
    print_text("@\n");
    label(msg_name);
    set_line_attribute(x->kind == 2 ? 0x4331 : 0x1b31, s);
    print_padded(x->name, 10, 0);
    print_newline();
    print_blanks(3);
    // The 2 here and the 0 in the next choice are the values of kind; the callback tests first_row
    // for the same two numbers.
    print_choice_item_text(590, 2, 0, x->kind == 2, message_text(msg_catalog_glass));
    print_blanks(3);
    print_choice_item_text(590, 0, 0, x->kind == 0, message_text(msg_indices_given));
    print_text("@\n");
    label(msg_direction);
    print_newline();
    print_blanks(3);
    label(msg_k);
    print_value_cell(0x0332 | grey, s, x->cak);
    print_blanks(3);
    label(msg_l);
    print_value_cell(0x0333 | grey, s, x->cal);
    print_blanks(3);
    label(msg_m);
    print_value_cell(0x0334 | grey, s, x->cam);
    print_text("@\n");
    label(msg_switch);
    set_line_attribute(g ? 0x8335 : 0x6335, s);
    print_message(x->bry ? msg_medium_sheets_on : msg_medium_sheets_off);
    print_text("@\n");
    print_text(" `\\33`\n");
    print_text(" |`");
    label(msg_no_wavelength_index_lens_sheet);
    print_text("`\n");
    // The indices are editable just for a named glass given by indices; otherwise item 0 prints
    // them as plain text.
    wavelength_lines(!g && x->kind == 0 ? 0x038b : 0, x->rne);
    if (kept) {
        set_line_attribute(CELL_BUTTON | medium_cell::remove_extra_glass, 0);
        print_message(msg_remove_extra_glass);
    }
    print_text("@\n");
}

int surface_option_sheet_callback_b(sheet_event* event)
{
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    int rc = 0;
    switch (event->event_code) {
    case SHEET_FILL: {
        if (!medium_sheets.extra_reopen) {
            call_if(lens_file_service.snapshot_save, sheet_snapshot::extra_glass);
            medium_sheets.extra_kept = r.birefringence ? 1 : 0;
            // A list choice left waiting from an earlier session must not be applied to this
            // surface.
            medium_sheets.extra_pending = 0;
        }
        if (!r.birefringence) {
            auto* x = new (std::nothrow) birefringence_record{};
            const int n = max_wavelengths();
            double* rne = x ? static_cast<double*>(mem_alloc_array(n, sizeof(double))) : nullptr;
            // The array is requested only if the record exists, so deleting the record is all the
            // clean-up a failure needs.
            if (!x || !rne) {
                delete x;
                return msg_no_memory;
            }
            // Zero marks an index as not set; when the glass is named, such entries are filled
            // from the surface's own indices.
            for (int i = 0; i < n; ++i) rne[i] = 0.0;
            x->rne = rne;
            std::memset(x->name, ' ', 10);
            x->name[10] = '\0';
            x->cal = 1.0;
            x->axis[1] = 1.0;
            x->kind = 2;
            r.birefringence = x;
        }
        // The sheet comes back from the glass list that covered it. The choice is read now, and
        // -1, set before the list opened, fails the range test and leaves the glass unchanged.
        if (medium_sheets.extra_reopen && medium_sheets.extra_pending) {
            const int g = glass_list.choice;
            if (g >= 0 && g < glass_catalogs[glass_list.catalog].count) {
                take_catalog_glass(*r.birefringence, g, glass_list.catalog);
                sheet_lens_update();
            }
            medium_sheets.extra_pending = 0;
        }
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        surface_option_sheet_display_b(medium_sheets.extra_kept);
        return sheet_end_fill();
    }
    case SHEET_CLOSE_REQUEST: return unchanged(sheet_snapshot::extra_glass);
    case SHEET_CLOSE:
        // A covered sheet keeps its record even if nothing has been entered, because a choice from
        // the glass list still has to go into it.
        if (!medium_sheets.extra_kept && event->sub_code != SHEET_COVERED) free_extra(r);
        medium_sheets.extra_reopen = event->sub_code == SHEET_COVERED ? 1 : 0;
        if (!medium_sheets.extra_reopen)
            restore_or_discard(sheet_snapshot::extra_glass, event->sub_code);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        const birefringence_record* x = r.birefringence;
        if (!out || !x) return 0;
        switch (event->item_code) {
        case 817: std::snprintf(out, 256, "%s", x->name); break;
        case 818: std::snprintf(out, 256, "%s", format_real(x->cak, 2, 0)); break;
        case 819: std::snprintf(out, 256, "%s", format_real(x->cal, 2, 0)); break;
        case 820: std::snprintf(out, 256, "%s", format_real(x->cam, 2, 0)); break;
        case 907:
            if (event->first_row >= 0 && event->first_row < lens.numw)
                std::snprintf(out, 256, "%s", format_real(x->rne[event->first_row], 2, 0));
            break;
        default: break;
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        birefringence_record* x = r.birefringence;
        if (event->item_code == 822) {
            free_extra(r);
            call_if(lens_sheet_service.close);
            // Leaves before the common ending, since no record is left to update or draw.
            return 0;
        }
        if (!x) break;
        if (event->item_code == 821) {
            // Flips between 0 and 1, which relies on bry holding no other value.
            x->bry = uint8_t(1 - x->bry);
        } else if (event->item_code == 590) {
            // Going to typed indices keeps the name and the present indices as a starting point.
            if (event->first_row == 0 && x->kind == 2) x->kind = 0;
            else if (event->first_row == 2 && x->kind == 0) {
                // Going back to a catalog glass clears indices and name, and the record is no
                // longer kept on closing until a catalog glass has been taken.
                for (int i = 0; i < max_wavelengths(); ++i) x->rne[i] = 0.0;
                medium_sheets.extra_kept = 0;
                x->kind = 2;
                std::memset(x->name, ' ', 10);
            }
        } else if (event->item_code == 817 && x->kind == 2) {
            value_record v{};
            char text[ARGUMENT_TEXT_SIZE];
            rc = prompt(1, v, text);
            if (rc == 0) {
                const int c = int(prompt_number(v));
                glass_list.choice = -1;
                // Tells the next fill event that the glass list was opened from here and that its
                // choice belongs to this sheet.
                medium_sheets.extra_pending = 1;
                char name[11];
                std::memcpy(name, x->name, sizeof name);
                int found = -1;
                // The present glass is handed to the list only when it is found in the catalog
                // just asked for; otherwise null is passed.
                const bool known = find_glass(name, &found) >= 0 && found == c;
                rc = glass_list_open(c, 1, known ? name : nullptr);
            }
        }
        break;
    }
    case SHEET_VALUE_CHANGED: {
        birefringence_record* x = r.birefringence;
        if (!x) break;
        const double v = event->value_kind == VALUE_INT ? event->value.i : event->value.d;
        switch (event->item_code) {
        case 817: {
            const std::string name = glass_field(
                event->value_kind == VALUE_TEXT && event->value.text ? event->value.text : "");
            if (x->kind == 0) {
                std::memcpy(x->name, name.c_str(), 10);
                x->formula = 0;
                // Fills just the indices not yet set: 0, 1.61, 0 with surface indices 1.50, 1.52,
                // 1.49 become 1.50, 1.61, 1.49.
                for (int i = 0; i < lens.numw; ++i)
                    if (x->rne[i] < tiny) x->rne[i] = r.rn ? r.rn[i] : 1.0;
                medium_sheets.extra_kept = 1;
            } else if (x->kind == 2) {
                char lookup[11];
                std::snprintf(lookup, sizeof lookup, "%s", name.c_str());
                int c = -1;
                if (find_glass(lookup, &c) < 0) {
                    // An unknown name returns at once, without update or redraw, and the record
                    // stays as it was.
                    return fail(msg_glass_not_in_catalogs, name.c_str());
                }
                const glass_catalog_block& b = glass_catalogs[c];
                // take_catalog_glass needs the index of the record within its catalog, so the
                // padded name is searched again in the block that find_glass reported.
                for (int g = 0; g < b.count; ++g)
                    if (std::strcmp(b.records[g].name, lookup) == 0) {
                        take_catalog_glass(*x, g, c);
                        break;
                    }
            }
            break;
        }
        // The direction numbers are stored as typed, without scaling to unit length, and do not by
        // themselves cause a new record to be kept.
        case 818: x->cak = v; break;
        case 819: x->cal = v; break;
        case 820: x->cam = v; break;
        case 907:
            // The same condition on kind as in the display: the indices of a catalog glass cannot
            // be typed over.
            if (x->kind == 0 && event->first_row >= 0 && event->first_row < lens.numw)
                x->rne[event->first_row] = v;
            break;
        default: break;
        }
        break;
    }
    case SHEET_COMMAND_LINE:
        rc = execute_command_string(event->value.text, 1);
        // Tested before the result of the command, so a refresh word of 0 prevents the redraw
        // after a successful command too.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return rc;
        if (rc == 0) {
            call_if(lens_sheet_service.end_spreadsheet);
            surface_option_sheet_display_b(medium_sheets.extra_kept);
            sheet_end_fill();
        }
        return rc;
    default: break;
    }
    // A nonzero result from the catalog prompt or the glass list skips both the update and the
    // redraw.
    if (rc == 0) {
        rc = sheet_lens_update();
        call_if(lens_sheet_service.end_spreadsheet);
        surface_option_sheet_display_b(medium_sheets.extra_kept);
        sheet_end_fill();
    }
    return rc;
}
