// Every glass of every shipped catalog goes through the lens file: a lens whose surfaces each
// take one glass by name is saved, read back and saved again, and every surface has its glass
// and every line was read.
#include <string>
#include <vector>

#include "lens/glass_catalog.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

class CatalogGlassNames : public LensFileTest {};

std::string trimmed(const char* name)
{
    std::string s = name;
    return s.erase(s.find_last_not_of(' ') + 1);
}

TEST_F(CatalogGlassNames, EveryCatalogGlassReadsBackByItsName)
{
    std::vector<std::string> names;
    for (int c = 0; c < glass_catalog_count; ++c)
        for (int i = 0; i < glass_catalogs[c].count; ++i)
            names.push_back(trimmed(glass_catalogs[c].records[i].name));
    // Independent: the shipped catalogs list over a thousand glasses (hikari.glc alone 363)
    ASSERT_GT(names.size(), 1000u);
    constexpr size_t batch = 40;  // surfaces of one lens
    for (size_t first = 0; first < names.size(); first += batch) {
        const size_t last = std::min(names.size(), first + batch);
        std::vector<std::string> lines = {"LEN NEW \"GLASSES\"", "EBR 1", "WV 0.58756"};
        for (size_t k = first; k < last; ++k)
            for (const std::string& l :
                 {std::string("nxt"), std::string("th 1"), "gla " + names[k]})
                lines.push_back(l);
        lines.insert(lines.end(), {"nxt", "END " + std::to_string(last - first + 1)});
        std::vector<const char*> commands;
        for (const std::string& l : lines) commands.push_back(l.c_str());
        build({"", commands});
        const std::string saved = written();
        lens_new();
        ASSERT_EQ(read_text(saved), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0) << saved;
        ASSERT_EQ(lens.imsnbr, int(last - first) + 1);
        for (size_t k = first; k < last; ++k)
            EXPECT_EQ(trimmed(surfaces[k - first + 1].glass_name), names[k]);
        EXPECT_EQ(written(), saved);
    }
}

}  // namespace
