// Fuzz target: the coating library files. The input is taken as a coating file and as a
// film-material file at once: every coating record is read with its materials, and names
// are looked up in both; no count read from the input may allocate without bound.
#include "fuzz/fuzz_support.h"
#include "polar/library/coating_files.h"
#include "polar/trace/coating_record.h"
#include "polar/library/coating_table.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* coatings = fmemopen(bytes.data(), bytes.size(), "r");
    std::string copy = bytes;
    std::FILE* materials = fmemopen(copy.data(), copy.size(), "r");
    if (!coatings || !materials) return 0;
    library_line line;
    read_library_line(coatings, line);
    while (read_library_line(coatings, line)) {
        if (line.text.size() < 3 || !library_entry_header(line)) continue;
        if ((line.text[0] | 0x20) != 'm' || (line.text[1] | 0x20) != 'u') continue;
        coating_record c;
        read_coating_record(coatings, materials, c);
        for (const coating_layer& l : c.layers)
            if (l.data_n.size() > size) __builtin_trap();  // never more points than lines
    }
    find_coating("AR", coatings);
    if (find_film_material("MGF2", materials) > library_count_limit) __builtin_trap();
    std::fclose(coatings);
    std::fclose(materials);
    return 0;
}
