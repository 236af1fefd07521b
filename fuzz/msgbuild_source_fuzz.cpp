// Fuzz target: the message compiler on one string source. The input is the public string
// source a_string1.qdl of a scratch installation whose tables are the built ones; a second
// source names.qdl beside it can be included. The whole compile runs as the program does,
// errors going to a file of the scratch folder.
#include "fuzz/fuzz_support.h"
#include "msgbuild/msgbuild.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        const fs::path r = fuzz::scratch() / "msgbuild_root";
        fuzz::copy_built_tables(r);
        fuzz::write_file(r / "public/qdl/names.qdl",
                         "#define FIRST 1\n#define SECOND (FIRST + 1)\n7, e, \"seven\";\n");
        setenv("VKROOT", r.c_str(), 1);
        return r;
    }();
    fuzz::write_file(root / "public/qdl/a_string1.qdl", data, size);
    const std::string errors = (fuzz::scratch() / "msgbuild_errors.txt").string();
    char a0[] = "msgbuild", a1[] = "-a", a2[] = "vk", a3[] = "-m";
    char* argv[] = {a0, a1, a2, a3, const_cast<char*>(errors.c_str()), nullptr};
    msgbuild_main(5, argv);
    std::error_code ec;
    fs::remove(root / "bin/amo/vkusmsgs.amo", ec);
    return 0;
}
