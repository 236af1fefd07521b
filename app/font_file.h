// The shell font file "fonts.bin": records of a 32-byte role name ("fixed", "variable") and
// the logical font in its 60-byte little-endian layout, and the font chooser that writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gdi.h"

constexpr int font_record_size = 32 + 60;
using font_record = std::array<unsigned char, font_record_size>;

font_record font_record_encode(const char* role, const plat_logfont& lf);
// The role (cut at its NUL or the record's end) and the font of a record.
void font_record_decode(const font_record& rec, std::string& role, plat_logfont& lf);
// The first record of the role in the file; false when the file cannot be read or has none.
bool font_file_read(const std::string& path, const char* role, plat_logfont& lf);
// Writes "fixed", then "variable"; 0 or msg_font_file_unwritten.
int font_file_write(const std::string& path, const plat_logfont& fixed,
                    const plat_logfont& variable);

// The font dialogs for both shell fonts, then the font file is written anew (the fonts in use
// change at the next start). Cancelling either dialog writes nothing. 0 or a message number.
int choose_fonts();
