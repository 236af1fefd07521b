// Fuzz target: the replies of the background annealing program as the main program's link
// reads them. A stand-in child (cat of the input) sends the bytes on the link's pipe; the
// link must print what it reads and close by itself when the bytes end.
#include "anneal/anneal_link.h"
#include "fuzz/program_setup.h"
#include "optim/asa_engine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::program_ready()) __builtin_trap();
    asa_service.print = [](const char*) {};
    const std::string path = (fuzz::scratch() / "replies.bin").string();
    fuzz::write_file(path, data, size);
    if (anneal_link_start({"/bin/cat", path}) != 0) return 0;
    for (int k = 0; k < 200 && anneal_link_up(); ++k) anneal_link_wait(50);
    if (anneal_link_up()) __builtin_trap();  // the link did not see the end of the bytes
    return 0;
}
