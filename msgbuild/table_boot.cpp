// Build-time helper: compiles the compiler's own error table from its string source, with
// the same lexer and entry rules, but for the error numbers -100..-1 at entries 0..99 and
// with no table underneath. Usage: msgbuild_boot SOURCE OUTPUT
#include "msgbuild/msgbuild.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: msgbuild_boot SOURCE OUTPUT\n", stderr);
        return 2;
    }
    msgbuild_run run;
    run.out = stderr;
    run.range = msgbuild_entry_range{-100, -1, 100};
    run.remaining = static_cast<long>(message_pool_capacity);
    if (msgbuild_open_main(run, argv[1]) != 0) return 1;
    msgbuild_compile_file(run);
    if (run.error_count > 0) return 1;
    if (!table_entry_in_use(run.table, 0)) {
        std::fprintf(stderr, "%s: the text of entry 0 (number -100) is missing\n", argv[1]);
        return 1;
    }
    table_fill_unused(run.table, 1);
    return msgbuild_write_table_to(run, argv[2]) == 0 ? 0 : 1;
}
