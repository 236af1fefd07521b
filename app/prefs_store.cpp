// The preference table and the value block.
#include "app/prefs_store.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Shorthands for the table below.
constexpr pref_descriptor D(std::uint8_t type, int dim1 = 0, int dim2 = 0)
{
    // The offset starts at 0 and stays meaningless until prefs_layout_table fills it in. The
    // dimensions are narrowed to 16 bits here, so neither may exceed 32767.
    return pref_descriptor{type, 0, std::int16_t(dim1), std::int16_t(dim2), 0};
}
// A scalar has both dimensions 0 and still counts as one element. X is a reserved number: it has
// no elements, takes no bytes, and pref_valid refuses it.
constexpr pref_descriptor I = D(PREF_INT), R = D(PREF_DOUBLE), F = D(PREF_CHAR), X = D(PREF_NONE);
// n is the whole length of the text buffer in bytes, so a terminated text in S(260) has at most
// 259 characters. F above is also PREF_CHAR, but a single byte without a length.
constexpr pref_descriptor S(int n) { return D(PREF_CHAR, n); }

// The section names of the key table. Changing one moves its keys to another section, and values
// already stored under the old name are no longer found there.
constexpr const char* G = "Graphics";
constexpr const char* L = "Lens";
constexpr const char* O = "Optimization";
constexpr const char* P = "Program";

}  // namespace

// The position of a row is the preference number, and pref_keys must hold the same preference at
// the same position. A row inserted or removed in one table only would pair later keys with the
// wrong type and size. The table is not constant because prefs_layout writes each offset into it.
pref_descriptor pref_descriptors[PREF_COUNT] = {
    R,
    R,
    D(PREF_DOUBLE, 3),
    D(PREF_DOUBLE, 3),
    R,
    R,
    I,
    I,
    I,
    I,  // 0-9
    I,
    I,
    I,
    I,
    I,
    D(PREF_INT, 41, 7),
    D(PREF_INT, 256),
    X,
    I,
    D(PREF_INT, 16),  // 10-19
    I,
    I,
    I,
    I,
    X,
    X,
    X,
    X,
    X,
    X,  // 20-29
    I,
    I,
    I,
    I,
    I,
    S(11),
    F,
    F,
    F,
    F,  // 30-39
    F,
    F,
    S(260),
    S(260),
    S(260),
    S(260),
    S(47),
    F,
    F,
    S(260),  // 40-49
    S(260),
    F,
    F,
    F,
    S(260),
    S(260),
    F,
    F,
    F,
    F,  // 50-59
    F,
    S(37),
    S(37),
    S(37),
    F,
    F,
    F,
    F,
    F,
    F,  // 60-69
    F,
    F,
    F,
    F,
    F,
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),  // 70-79
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),  // 80-89
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    S(260),
    F,
    F,
    S(260),
    S(16),  // 90-99
    S(128),
    F,
    F,
    F,
    S(260),
    F,
    F,
    S(260),
    F,
    S(128),  // 100-109
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),  // 110-119
    S(128),
    S(128),
    S(128),
    S(128),
    S(128),
    F,
    F,
    F,
    F,
    F,  // 120-129
    F,
    F,
    F,
    F,
    F,
    F,
    S(260),
    X,
    X,
    X,  // 130-139
};

// Indexed by preference number in step with pref_descriptors. An array default lists its elements
// separated by spaces: number 3 is three reals and has "1 1 1". Rows with a null key keep their
// place so that the numbers after them do not shift; some of them still carry a default text, as
// number 14 does with "0".
const pref_key pref_keys[PREF_COUNT] = {
    {"Graphics_scale", G, "0"},
    {"Graphics_current_scale", G, "0"},
    {"Wavelength_default_", L, "0.58756 0.48613 0.65627"},
    {"Weight_default_", L, "1 1 1"},
    {"Graphics_minimum_scale", G, "1e-10"},
    {"Ray_arrow_length", G, "0.5"},
    {"Oprd_maxvariables", O, "50"},
    {"Oprd_maxoperands", O, "300"},
    {"Oprd_maxconops", O, "50"},
    {"Max_surfaces", L, "150"},
    {"Max_wavelengths", L, "25"},  // 10
    {"Max_spd_rays", P, "32000"},
    {"Print_destination", P, "0"},
    {"Plot_destination", P, "0"},
    {nullptr, nullptr, "0"},
    {"Window_geometry_", P, "0"},
    {"Graphics_pen_sequence", G, "1 2 3 4 5 6 7 8"},
    {nullptr, nullptr, nullptr},
    {"Graphics_pen_width", G, "100"},
    {"Status_bar_field", P, "1 2 6 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"Main_win_row1_tbars", P, "3"},  // 20
    {"Txt_win1_row1_tbars", P, "2"},
    {"Txt_win2_row1_tbars", P, "2"},
    {"Startup_tip_number", P, "0"},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"Oprd_maxrays", O, "30"},  // 30
    {"Oprd_maxfpts", O, "5"},
    {"Max_config_items", L, "200"},
    {"Oprd_maxspds", O, "5"},
    {"Oprd_maxextcmp", O, "20"},
    {"Designer", L, "VESK"},
    {"Output_page_mode", P, "On"},
    {nullptr, nullptr, "On"},
    {"Output_log", P, "Off"},
    {"Output_echo", P, "Off"},
    {"Debug", P, "Off"},  // 40
    {nullptr, nullptr, "Off"},
    {"Lens_file", P, ""},
    {"Edit_file", P, ""},
    {"Current_directory", P, ""},
    {"Current_text_directory", P, ""},
    {nullptr, nullptr, ""},
    {"Graphics_axes", G, "On"},
    {"Graphics_labels", G, "On"},
    {nullptr, nullptr, ""},
    {"Public_directory", P, ""},  // 50
    {"Graphics_autoclear", G, "On"},
    {"Show_toolbar", P, "On"},
    {"Show_menubar", P, "On"},
    {"Print_file", P, "vesk.txt"},
    {"Plot_file", P, "vesk"},
    {"Revert_enable", P, "On"},
    {"Graphics_white_bkgnd", G, "On"},
    {"Lens_auto_open", P, "Off"},
    {"Graphics_black_and_white", G, "Off"},
    {"Graphics_alternate_mode", G, "Off"},  // 60
    {"Address1", L, ""},
    {"Address2", L, ""},
    {"Address3", L, ""},
    {"Spreadsheet_curvature_mode", P, "Off"},
    {"Print_zero", P, "Off"},
    {"Non_zero_special_data", L, "Off"},
    {"QDL_auto_compile", P, "On"},
    {"Element_drawing_commas", L, "Off"},  // the read pass follows the locale
    {"Graphics_HPGL2", G, "On"},
    {"Cmd_history_aliases", P, "On"},  // 70
    {"Output_text", P, "On"},
    {"Trim_numeric_output", P, "Off"},
    {"No_error_boxes", P, "Off"},
    {"Five_place_numeric_output", P, "Off"},
    {"MRU_file_1", P, ""},
    {"MRU_file_2", P, ""},
    {"MRU_file_3", P, ""},
    {"MRU_file_4", P, ""},
    {"MRU_file_5", P, ""},
    {"MRU_file_6", P, ""},
    {"MRU_file_7", P, ""},
    {"MRU_file_8", P, ""},
    {"MRU_file_9", P, ""},
    {"MRU_file_10", P, ""},
    {"MRU_file_11", P, ""},
    {"MRU_file_12", P, ""},
    {"MRU_file_13", P, ""},
    {"MRU_file_14", P, ""},
    {"MRU_file_15", P, ""},
    {"MRU_file_16", P, ""},
    {"MRU_file_17", P, ""},
    {"MRU_file_18", P, ""},
    {"MRU_file_19", P, ""},
    {"MRU_file_20", P, ""},
    {nullptr, nullptr, ""},  // 95
    {"Entrance_pup_wvfrnt_coords", L, "Off"},
    {"Rpt_gfx_date_and_time", P, "On"},
    {"Test_glass_file", P, "mg.tgl"},
    {"Version_number", P, program_version},
    {"QDL_compiler_options", P, ""},  // 100
    {"Surface_labels", P, "On"},
    {"Graphics_isomorphic_labels", G, "On"},
    {"Vkl_lens_file_extension", P, "Off"},
    {"Private_directory", P, ""},
    {"Check_escape", P, "On"},
    {"Show_graphics_toolbar", P, "On"},
    {"Text_editor", P, ""},
    {"Show_status_bar", P, "On"},
    {"Status_bar_1", P, ""},
    {"Status_bar_2", P, ""},
    {"Status_bar_3", P, ""},
    {"Status_bar_4", P, ""},
    {"Status_bar_5", P, ""},
    {"Status_bar_6", P, ""},
    {"Status_bar_7", P, ""},
    {"Status_bar_8", P, ""},
    {"Status_bar_9", P, ""},
    {"Status_bar_10", P, ""},
    {"Status_bar_11", P, ""},
    {"Status_bar_12", P, ""},
    {"Status_bar_13", P, ""},
    {"Status_bar_14", P, ""},
    {"Status_bar_15", P, ""},
    {"Status_bar_16", P, ""},
    {"Show_tips_at_startup", P, "On"},  // 125
    {"Slow_mouse_wheel", P, "Off"},
    {"Graphics_emf_sizing", G, "Off"},
    {"Program_startup_command", P, "On"},
    {"Open_lens_ss_with_file", P, "On"},
    {"Glass_warning_messages", L, "Off"},  // 130
    {"Draw_ray_arrows", G, "Off"},
    {"Pos_phase_change_ang", P, "Off"},
    {"Save_ASA_best_so_far", P, "Off"},
    {"Compact_chg_tbl_output", P, "On"},
    {"Config_graphics_update", P, "Off"},
    {"Int_file_directory", P, ""},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

// The match is exact, including upper and lower case. An unknown key and a null key both give -1,
// so a caller has to test the result before using it as an index.
int pref_key_number(const char* key)
{
    // The key table is constant: an index of its keys, the first number of each key kept as
    // the search from number 0 finds it, built on first use. The pictures look their
    // preferences up by name every time they draw.
    static const std::unordered_map<std::string_view, int> numbers = [] {
        // The views refer to the key texts of the constant table without copying them, which holds
        // because those texts last for the whole run.
        std::unordered_map<std::string_view, int> m;
        // The numbers are visited upwards and emplace leaves an existing entry alone, so a key
        // listed twice would keep its lowest number. Assigning through the index operator would
        // keep the highest instead.
        for (int n = 0; n < PREF_COUNT; ++n)
            if (pref_keys[n].key) m.emplace(pref_keys[n].key, n);
        return m;
    }();
    // This has to come before the search, because making a string_view from a null pointer is
    // undefined.
    if (!key) return -1;
    const auto found = numbers.find(key);
    return found != numbers.end() ? found->second : -1;
}

// Null until prefs_layout succeeds and again after prefs_release; pref_valid relies on that to
// tell whether there is any storage.
unsigned char* pref_block = nullptr;
int pref_block_size = 0;

namespace {

// Elements, not bytes: the layout multiplies by the width of the type. A 41 by 7 matrix gives 287,
// a text gives its buffer length.
int element_count(const pref_descriptor& d)
{
    // The type is tested first because a reserved number has dimension 0 as well and would
    // otherwise count as a scalar.
    if (d.type == PREF_NONE) return 0;
    if (d.dim1 <= 0) return 1;
    return d.dim2 > 0 ? d.dim1 * d.dim2 : d.dim1;
}

}  // namespace

// Places the preferences one after another in table order and then allocates one block for them.
// On failure block_out and size_out are left as they were, but offsets already written to the
// table stay. The caller owns the block and releases it with free.
int prefs_layout_table(pref_descriptor* table, int count, unsigned char** block_out, int* size_out)
{
    long offset = 0;
    for (int n = 0; n < count; ++n) {
        pref_descriptor& d = table[n];
        long width = 1;
        if (d.type == PREF_INT) width = 4;
        else if (d.type == PREF_DOUBLE) width = 8;
        // Rounds up to a multiple of the element width so that ints and doubles are aligned. After
        // one char, a double moves from 1 to (1 + 7) / 8 * 8 = 8. The program's own table has its
        // doubles first, then the ints, then the chars, so it gets no gaps.
        offset = (offset + width - 1) / width * width;
        const long end = offset + width * element_count(d);
        // Tested before the offset is stored, since a larger value would not survive the cast to
        // 16 bits. A block of exactly 32767 bytes is still accepted.
        if (end > PREF_BLOCK_LIMIT) return -1;
        d.offset = std::int16_t(offset);
        offset = end;
    }
    // At least one byte is requested, so an empty table still gets a block and a null result can
    // only mean failure. The zero fill makes numbers start at 0 and texts start empty.
    auto* block = static_cast<unsigned char*>(std::calloc(size_t(offset > 0 ? offset : 1), 1));
    if (!block) return -1;
    *block_out = block;
    *size_out = int(offset);
    return 0;
}

int prefs_layout()
{
    // Releasing first keeps a repeated call from leaking the old block, and leaves the pointer
    // null if the new layout fails. Values in the old block are lost and pointers into it become
    // invalid.
    prefs_release();
    return prefs_layout_table(pref_descriptors, PREF_COUNT, &pref_block, &pref_block_size);
}

// May be called without a block or twice in a row, because free accepts null and the pointer is
// cleared. Afterwards pref_valid is false for every number.
void prefs_release()
{
    std::free(pref_block);
    pref_block = nullptr;
    pref_block_size = 0;
}

bool pref_valid(int n)
{
    // The range is tested before the table is indexed. Even a good number is refused while no
    // block is allocated, so the answer changes with prefs_layout and prefs_release.
    return n >= 0 && n < PREF_COUNT && pref_descriptors[n].type != PREF_NONE && pref_block;
}

int pref_element_count(int n)
{
    // Works from the table alone and so answers before the layout too, unlike pref_valid. Number
    // 16 gives 256, number 35 gives 11 and the reserved number 17 gives 0.
    return (n >= 0 && n < PREF_COUNT) ? element_count(pref_descriptors[n]) : 0;
}
