// Reading a program's listing in the end-to-end tests: the lines that begin with a prefix
// and the words of a line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> output_lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) v.push_back(line);
    return v;
}

inline std::vector<std::string> line_words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}
