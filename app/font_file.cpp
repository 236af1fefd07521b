// The shell font file and the font chooser.
#include "app/font_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/window_framework.h"
#include "platform/atomic_save.h"
#include "platform/font_dialog.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/app.h"
#include "messages/sheet_labels.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Shifts the bytes out lowest first, so the file does not depend on the machine's byte order: 400
// (0x190) becomes 90 01 00 00, and -13 becomes F3 FF FF FF.
void put_i32(unsigned char* p, std::int32_t v)
{
    const std::uint32_t u = std::uint32_t(v);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more is not shifted
// into the sign bit of an int.
std::int32_t get_i32(const unsigned char* p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// The font a role starts from: the file's record, else the font in use.
plat_logfont current_font(const char* role, plat_hgdiobj in_use)
{
    plat_logfont lf;
    // font_file_read leaves lf alone when it finds nothing, so the font in use then fills an
    // untouched record.
    if (font_file_read(frame_state.font_file, role, lf)) return lf;
    if (in_use) plat_get_font_logfont(in_use, &lf);
    return lf;
}

}  // namespace

// The font starts at byte 32: five integers at offsets 0 to 19, eight single bytes at 20 to 27,
// the face name at 28 to 59. font_record_decode reads the same offsets, so the two must change
// together.
font_record font_record_encode(const char* role, const plat_logfont& lf)
{
    font_record rec{};
    // At most 31 characters are copied into the zeroed record, which keeps byte 31 as the
    // terminator.
    if (role) std::strncpy(reinterpret_cast<char*>(rec.data()), role, 31);
    unsigned char* p = rec.data() + 32;
    put_i32(p, lf.height);
    put_i32(p + 4, lf.width);
    put_i32(p + 8, lf.escapement);
    put_i32(p + 12, lf.orientation);
    put_i32(p + 16, lf.weight);
    p[20] = lf.italic;
    p[21] = lf.underline;
    p[22] = lf.strike_out;
    p[23] = lf.char_set;
    p[24] = lf.out_precision;
    p[25] = lf.clip_precision;
    p[26] = lf.quality;
    p[27] = lf.pitch_and_family;
    std::memcpy(p + 28, lf.face_name, 32);
    // A face name that fills all 32 bytes loses its last character to the terminator.
    p[28 + 31] = 0;
    return rec;
}

void font_record_decode(const font_record& rec, std::string& role, plat_logfont& lf)
{
    const char* name = reinterpret_cast<const char*>(rec.data());
    role.assign(name, strnlen(name, 32));  // a name without its terminator stops at 32
    const unsigned char* p = rec.data() + 32;
    lf.height = get_i32(p);
    lf.width = get_i32(p + 4);
    lf.escapement = get_i32(p + 8);
    lf.orientation = get_i32(p + 12);
    lf.weight = get_i32(p + 16);
    lf.italic = p[20];
    lf.underline = p[21];
    lf.strike_out = p[22];
    lf.char_set = p[23];
    lf.out_precision = p[24];
    lf.clip_precision = p[25];
    lf.quality = p[26];
    lf.pitch_and_family = p[27];
    std::memcpy(lf.face_name, p + 28, 32);
    lf.face_name[31] = 0;
}

bool font_file_read(const std::string& path, const char* role, plat_logfont& lf)
{
    if (path.empty() || !role || !*role) return false;
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
    font_record rec;
    // A file that did not open, the end of the file and a last record cut short all end the search
    // in the same way.
    while (f && std::fread(rec.data(), 1, rec.size(), f.get()) == rec.size()) {
        std::string name;
        plat_logfont found;
        font_record_decode(rec, name, found);
        if (name != role) continue;
        // Assigned only on a match, so the caller's font survives a false result.
        lf = found;
        return true;
    }
    return false;
}

int font_file_write(const std::string& path, const plat_logfont& fixed,
                    const plat_logfont& variable)
{
    // Both records are joined in memory, 184 bytes, and handed over in one call, so the file is
    // replaced as a pair and not role by role.
    std::string bytes;
    for (const font_record& rec :
         {font_record_encode("fixed", fixed), font_record_encode("variable", variable)})
        bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    return plat_save_whole(path, bytes) == 0 ? 0 : msg_font_file_unwritten;
}

int choose_fonts()
{
    plat_font_request fixed{"fixed-width font for text areas", true,
                            current_font("fixed", frame_state.fixed_font)};
    // Nothing has been stored yet, so a cancel here or in the second dialog needs no undoing.
    if (plat_font_dialog(fixed) != PLAT_IDOK) return 0;
    plat_font_request variable{"variable-width font for controls", false,
                               current_font("variable", frame_state.variable_font)};
    if (plat_font_dialog(variable) != PLAT_IDOK) return 0;
    if (const int r = font_file_write(frame_state.font_file, fixed.font, variable.font)) {
        return fail(r, frame_state.font_file);
    }
    show_error(msg_change_takes_effect_when_program);
    return 0;
}
