// Reading a program's listing in the end-to-end tests: the lines that begin with a prefix,
// the words of a line, a saved file's lines.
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

// A lens file's text with its line ends (CR LF) as "\n".
inline std::string without_carriage_returns(const std::string& text)
{
    std::string t;
    for (char c : text)
        if (c != '\r') t += c;
    return t;
}

inline std::vector<std::string> line_words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}
