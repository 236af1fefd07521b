// Calls a built-in command's handler the way the dispatcher does: the arguments are records
// over the test's own scalars and arrays, which the handler reads and writes in place.
#pragma once

#include "runtime/definitions.h"
#include "runtime/dispatch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The arguments of one call: scalars and arrays that the handler reads and writes in place.
struct call_args {
    std::vector<value_record> records;
    std::vector<value_record*> pointers;

    call_args& real(double x)
    {
        value_record r;
        r.kind = 2;
        r.real_value = x;
        records.push_back(r);
        return *this;
    }
    call_args& integer(int n)
    {
        value_record r;
        r.kind = 1;
        r.int_value = n;
        records.push_back(r);
        return *this;
    }
    // An array over the caller's storage: rows x columns (columns 0 for one dimension).
    call_args& array(std::vector<double>& data, int rows, int columns = 0)
    {
        value_record r;
        r.kind = 2;
        r.pointer = data.data();
        r.count = static_cast<uint16_t>(rows);
        r.second_dimension = static_cast<uint16_t>(columns);
        records.push_back(r);
        return *this;
    }
    // A char array of this size holding the text (the size includes room for the NUL).
    call_args& text(std::vector<char>& data, const std::string& s, size_t size = 0)
    {
        data.assign(size ? size : s.size() + 1, '\0');
        std::memcpy(data.data(), s.c_str(), std::min(s.size(), data.size() - 1));
        value_record r;
        r.kind = 3;
        r.pointer = data.data();
        r.count = static_cast<uint16_t>(data.size());
        records.push_back(r);
        return *this;
    }
    int run(int command, int (*handler)())
    {
        pointers.clear();
        for (auto& r : records) pointers.push_back(&r);
        dispatcher.current_command = command;
        dispatcher.arg_count = static_cast<int>(pointers.size());
        dispatcher.arg_list = pointers.data();
        dispatcher.result_value.real_value = 0.0;
        return handler();
    }
};
