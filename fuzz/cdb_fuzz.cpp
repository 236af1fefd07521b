// Fuzz target: the user database reader (".cdb" and plain tables). The file is loaded,
// its checksum text made as a save would make it, and the database closed; a question of
// the reader is answered with a cancel.
#include "fuzz/program_setup.h"
#include "runtime/user_database.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        if (!fuzz::runtime_ready()) std::abort();
        db_plain_file_question = [](int, char*, size_t) { return -1; };
        return (fuzz::scratch() / "table.cdb").string();
    }();
    fuzz::write_file(path, data, size);
    db_close();
    user_db.state = 0;
    user_db.path = path;
    if (db_load() == 0) db_checksum();
    db_close();
    user_db.state = 0;
    return 0;
}
