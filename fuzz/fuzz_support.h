// Shared pieces of the fuzz targets: a private scratch folder per process (removed at exit)
// and small file helpers. Every target keeps the files it writes inside that folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// The scratch folder of this process, created on first use.
inline const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "vkfuzzXXXXXX").string();
        std::filesystem::path p = mkdtemp(templ.data());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return p;
    }();
    return folder;
}

inline void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline void write_file(const std::filesystem::path& path, std::string_view text)
{
    write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Copies the generated tables of the built tree (VK_ROOT_DIR/bin/amo) into folder/bin/amo.
inline void copy_built_tables(const std::filesystem::path& folder)
{
    const std::filesystem::path from = std::filesystem::path(VK_ROOT_DIR) / "bin/amo";
    std::filesystem::create_directories(folder / "bin/amo");
    for (const auto& entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(entry.path(), folder / "bin/amo" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace fuzz
