// The compiler driver: options and environment, the error table and error printing, the
// list of sources, and the order of the work from loading the base table to writing.
#include "msgbuild/msgbuild.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int max_defines = 8;
constexpr size_t max_define_length = 48;
constexpr size_t max_sources = 19;
constexpr size_t max_source_name = 256;
// The limit is tested with ">", so the 31st counted error is the one that ends the run.
constexpr int max_errors = 30;
constexpr int exit_failure_code = 8;

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string upper(std::string s)
{
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string join(const std::string& dir, const char* rest)
{
    // An empty directory gives a relative path, and a trailing slash is not doubled: "/a" and
    // "/a/" with "qdl" both give "/a/qdl".
    if (dir.empty()) return rest;
    return dir.back() == '/' ? dir + rest : dir + "/" + rest;
}

// The error text with the detail in place of its first "%s" ("%%" gives '%'); any other '%'
// stays as it is. The text is never used as a printf format.
std::string expand_detail(const std::string& text, std::string_view detail)
{
    // One pass over the text, so a "%s" inside the detail is not expanded again. With the detail
    // "x", "%s: 5%% of %s" becomes "x: 5% of %s", since the second "%s" is copied as it stands.
    std::string out;
    bool used = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            if (text[i + 1] == 's' && !used) {
                out.append(detail);
                used = true;
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

void write_line(msgbuild_run& run, const std::string& line)
{
    std::FILE* out = run.out ? run.out : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
}

void print_error(msgbuild_run& run, int n, std::string_view detail, const std::string& source,
                 int line)
{
    int cls = 0;
    std::string text = msgbuild_message_text(run, n, cls);
    // Without the format bit the text is printed unchanged, so even a "%%" in it stays doubled.
    if (cls & mb_class_format) text = expand_detail(text, detail);
    std::string prefix = " ";
    if ((cls & mb_class_location) && !source.empty())
        prefix = " " + source + " " + std::to_string(line) + ": ";
    write_line(run, prefix + text + "\n");
    run.error_count++;
    // Without an error table the classes are unknown, so the first error already ends the run. The
    // callers see this only through run.fatal; nothing is thrown.
    if (!run.have_error_table || (cls & mb_class_fatal)) run.fatal = true;
}

// Ends the run: closes the sources and outputs, removes a half-written table, and after
// errors in a private run with -x removes the private user table.
int finish(msgbuild_run& run, int code)
{
    msgbuild_close_input(run);
    // Only the table below the private data directory is removed here, never in a public run. The
    // prefix test matters because msgbuild_main clears a refused prefix, and without one the path
    // would name a different file.
    if (code != 0 && run.private_mode && run.delete_on_error && !run.prefix.empty())
        std::remove(msgbuild_amo_path(run, run.data_dir, "usmsgs.amo").c_str());
    // Standard output is only flushed, as it does not belong to the run; the -m file is closed
    // before it is removed.
    if (run.out_is_file) {
        std::fclose(run.out);
        run.out = nullptr;
        run.out_is_file = false;
        if (code == 0) std::remove(run.error_file.c_str());  // success leaves no error file
    } else {
        std::fflush(stdout);
    }
    return code;
}

// Parses the options into run; the first option error stays in run.option_error.
void parse_options(msgbuild_run& run, int argc, char** argv, bool& have_prefix)
{
    auto fail = [&](int code, std::string detail) {
        if (!run.option_error) {
            run.option_error = code;
            run.option_detail = std::move(detail);
        }
    };
    if (argc < 2) fail(mb_option_missing, "");
    for (int i = 1; i < argc && !run.option_error; ++i) {
        const char* arg = argv[i];
        // The first argument without a dash ends the options, and whatever follows it is ignored.
        if (arg[0] != '-') break;
        // An option is exactly a dash and one letter, so "-avk" is refused and the value must be
        // an argument of its own. This also means opt below is not the terminating zero, which
        // strchr would find in any list.
        if (std::strlen(arg) != 2) {
            fail(mb_option_bad, arg);
            break;
        }
        char opt = arg[1];
        if (opt == 'p') {
            run.private_mode = true;
            continue;
        }
        if (opt == 'x') {
            run.delete_on_error = true;
            continue;
        }
        if (!std::strchr("amDcgl", opt)) {
            fail(mb_option_bad, arg);
            break;
        }
        if (i + 1 >= argc) {
            fail(mb_option_missing, arg);
            break;
        }
        // The next argument is taken as the value even when it starts with a dash; advancing i
        // keeps the loop from reading it as an option.
        std::string value = argv[++i];
        switch (opt) {
        case 'a':
            run.prefix = value;
            have_prefix = true;
            break;
        case 'm': run.error_file = value; break;
        case 'D':
            // The length covers the whole argument, "=VALUE" included, and may be at most 47
            // characters.
            if (static_cast<int>(run.defines.size()) >= max_defines ||
                value.size() >= max_define_length)
                fail(mb_option_bad, value);
            else run.defines.push_back(value);
            break;
        default:  // -c, -g and -l take an argument that this compiler does not use
            break;
        }
    }
    if (!run.option_error && !have_prefix) fail(mb_option_missing, "-a");
}

void print_usage(std::FILE* out)
{
    std::fputs(
        "usage: msgbuild -a PREFIX [-p] [-x] [-m ERROR_FILE] [-D NAME[=VALUE]]...\n"
        "  -a PREFIX      table prefix of 1 to 3 letters or digits (not am): compiles\n"
        "                 ROOT/public/qdl/a_string*.qdl into ROOT/bin/amo/PREFIXusmsgs.amo,\n"
        "                 ROOT being the variable named PREFIX in capitals + ROOT\n"
        "                 (VKROOT for vk)\n"
        "  -p             the private sources and table, below PREFIX + DATA (VKDATA)\n"
        "  -x             after errors in a private run, remove the private table\n"
        "  -m ERROR_FILE  write the errors to this file\n"
        "  -D NAME        define a name for #ifdef (at most 8)\n"
        "  -c, -g, -l X   accepted and ignored\n",
        out);
}

// A prefix names files and environment variables: letters, digits and '_' only.
bool prefix_is_safe(const std::string& prefix)
{
    return std::all_of(prefix.begin(), prefix.end(), [](char ch) {
        return ch == '_' || std::isalnum(static_cast<unsigned char>(ch));
    });
}

std::string environment(const std::string& name)
{
    // An unset variable and an empty one give the same result, which the path functions read as
    // the current directory.
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string msgbuild_amo_path(const msgbuild_run& run, const std::string& dir, const char* name)
{
    return join(dir, "bin/amo/") + run.prefix + name;
}

std::string msgbuild_message_text(const msgbuild_run& run, int n, int& cls)
{
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "Error %d", n);
    // Set before the lookup so that each fallback return is fatal; the entry's own class replaces
    // it only once the entry has proved usable.
    cls = mb_class_fatal;
    if (!run.have_error_table) return fallback;
    // Error -22 is looked up at entry 78. A number outside the table falls back to entry 0.
    long index = static_cast<long>(n) + 100;
    if (index < 0 || index > run.errors.highest) index = 0;
    const message_entry& e = run.errors.entries[static_cast<size_t>(index)];
    // The end of the text is checked against the pool, so a damaged table yields the fallback
    // instead of a read past its end.
    if (e.length == 0 || static_cast<size_t>(e.pool_offset) + e.length > run.errors.pool.size())
        return fallback;
    cls = e.msg_class;
    std::string text = message_table_get_text(run.errors, static_cast<int>(index));
    // An empty text is stored as a single NUL byte, which must not reach the output.
    if (text.size() == 1 && text[0] == '\0') text.clear();
    return text;
}

void msgbuild_error(msgbuild_run& run, int n, std::string_view detail)
{
    std::string source;
    int line = 0;
    // The top of the stack is the file being read, so an error inside an include names the
    // include. With no open source the name is empty and the line is 0.
    if (!run.input.stack.empty()) {
        const auto& top = run.input.stack.back();
        size_t slash = top.path.find_last_of('/');
        source = slash == std::string::npos ? top.path : top.path.substr(slash + 1);
        line = top.line;
    }
    // An error repeated at the same place is neither printed nor counted, even if its detail
    // differs. Only the error just before is remembered, so the same one returns after a different
    // error.
    if (n == run.last_error && line == run.last_line && source == run.last_source) return;
    run.last_error = n;
    run.last_line = line;
    run.last_source = source;
    print_error(run, n, detail, source, line);
    // The closing message goes straight to print_error, past the repeat check, and run.fatal is
    // set here whatever class the table gives that message.
    if (run.error_count > max_errors && !run.fatal) {
        print_error(run, mb_too_many_errors, "", source, line);
        run.fatal = true;
    }
}

int msgbuild_find_sources(const std::string& folder, std::vector<std::string>& names)
{
    namespace fs = std::filesystem;
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    // A folder that does not exist counts as one without sources; msgbuild_main then takes its
    // path for an empty list.
    if (ec) return ec == std::errc::no_such_file_or_directory ? 0 : mb_source_list;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return mb_source_list;
        std::string name = it->path().filename().string();
        std::string low = lower(name);
        // Twelve is the length of "a_string.qdl", the shortest match, so prefix and extension
        // cannot overlap. The test uses the lower-cased name, but the original spelling is listed
        // because the file is opened by it.
        if (name.size() >= max_source_name || low.size() < 12 || low.rfind("a_string", 0) != 0 ||
            low.compare(low.size() - 4, 4, ".qdl") != 0)
            continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        names.push_back(name);
    }
    // Sorted ignoring case, and the same list on every run when there are too many.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string la = lower(a), lb = lower(b);
        // Names that differ only in case are ordered by their bytes, which makes the order
        // independent of how the folder is listed.
        return la != lb ? la < lb : a < b;
    });
    if (names.size() > max_sources) names.resize(max_sources);
    return 0;
}

// Each way out goes through finish, which closes the inputs and settles the error file, so a new
// early return must do the same.
int msgbuild_main(int argc, char** argv)
{
    msgbuild_run run;
    bool have_prefix = false;
    parse_options(run, argc, argv, have_prefix);

    // Directories and the error table; a prefix that could reach outside the table folder
    // is refused before it names any file.
    bool safe = have_prefix && prefix_is_safe(run.prefix);
    if (have_prefix && !run.option_error) {
        if (!safe || run.prefix.size() >= 4) {
            run.option_error = mb_prefix_bad;
            run.option_detail = run.prefix;
        } else if (lower(run.prefix) == "am") {
            run.option_error = mb_prefix_am;
            run.option_detail = run.prefix;
        }
    }
    // This runs even after an option error, so that the error can be printed with its text from
    // the table. For the prefix "VK" it reads VKROOT and then loads vkmsmsgs.amo below that
    // directory.
    if (safe) {
        std::string env = upper(run.prefix);
        run.prefix = lower(run.prefix);
        run.root_dir = environment(env + "ROOT");
        run.data_dir = run.private_mode ? environment(env + "DATA") : run.root_dir;
        if (msgbuild_read_table_file(msgbuild_amo_path(run, run.root_dir, "msmsgs.amo"),
                                     run.errors) == 0)
            run.have_error_table = true;
    } else {
        run.prefix.clear();
    }
    // Opened before the option error is reported, so that this error reaches the file too. If the
    // file cannot be created, the output goes to standard output.
    if (!run.error_file.empty()) {
        run.out = std::fopen(run.error_file.c_str(), "w");
        run.out_is_file = run.out != nullptr;
    }
    if (!run.out) run.out = stdout;
    if (run.option_error) {
        msgbuild_error(run, run.option_error, run.option_detail);
        // A person at a terminal also gets the usage; a caller that reads the error output
        // gets the error line alone.
        if (isatty(fileno(stderr))) print_usage(stderr);
        return finish(run, exit_failure_code);
    }

    std::string folder =
        run.private_mode ? join(run.data_dir, "qdl") : join(run.root_dir, "public/qdl");
    run.include_folders.push_back(join(run.root_dir, "public/qdl"));
    // The private folder is open to includes in a public run as well. An unset variable adds
    // nothing, since joining an empty directory would admit a "qdl" folder below the current one.
    if (const std::string private_dir = environment(upper(run.prefix) + "DATA");
        !private_dir.empty())
        run.include_folders.push_back(join(private_dir, "qdl"));
    std::vector<std::string> sources;
    if (int rc = msgbuild_find_sources(folder, sources)) {
        msgbuild_error(run, rc, folder);
        return finish(run, exit_failure_code);
    }
    // Printed only to standard output, which leaves the -m file with nothing but errors.
    if (!run.out_is_file)
        write_line(run, run.private_mode ? "Compiling private qdl strings\n"
                                         : "Compiling public qdl strings\n");
    // Without sources there is nothing to compile, so an existing user table is removed and the
    // run succeeds.
    if (sources.empty()) {
        std::remove(msgbuild_amo_path(run, run.data_dir, "usmsgs.amo").c_str());
        return finish(run, 0);
    }

    if (msgbuild_load_table(run) != 0) return finish(run, exit_failure_code);
    // The sources share run.table, but names defined in one are cleared before the next. After an
    // error that is not fatal the loop goes on, so one run can report the errors of several
    // sources.
    for (const auto& name : sources) {
        if (msgbuild_open_main(run, join(folder, name.c_str())) == 0) msgbuild_compile_file(run);
        if (run.fatal) return finish(run, exit_failure_code);
    }
    // A single error in any source is enough to keep the table from being written.
    if (run.error_count > 0) return finish(run, exit_failure_code);
    if (run.table.highest == 0) {
        msgbuild_error(run, mb_no_entries, "");
        return finish(run, exit_failure_code);
    }
    if (msgbuild_write_table(run) != 0) return finish(run, exit_failure_code);
    return finish(run, 0);
}
