// Running an outside reader from a test: the standard output of a shell command, and a
// python3 that has the modules a reader script needs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Everything the command writes on its standard output ("" when it does not start).
inline std::string command_output(const std::string& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// An interpreter that imports the modules ("numpy, PIL"), or "" when none does.
inline std::string python_with(const std::string& modules)
{
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import " + modules + "' 2> /dev/null").c_str()) ==
            0)
            return p;
    return "";
}
