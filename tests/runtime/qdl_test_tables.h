// Small definitions and compiled-code tables for the command-language tests, written into a
// sandbox root next to the shipped message, list and font tables, and loaded by the run-time
// start.
#pragma once

#include "table_sandbox.h"

#include "runtime/definitions.h"
#include "runtime/name_index.h"
#include "runtime/qdl_compiler.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Collects symbols, commands, variables and sources in memory and turns them into the table files
// a run-time start reads. The add_ methods fill the image or hold entries back, and install then
// lays out the variables, builds the name indexes, compiles the sources against the image, writes
// the files and starts the run time. Everything must therefore be added before install. Install
// appends the variables to the image, so one object is meant for one installation.
struct qdl_test_tables {
    definitions_image image;
    // Command names with their numbers, kept apart until install builds the index from the
    // complete list.
    std::vector<std::pair<std::string, uint16_t>> names;
    struct variable {
        int kind, dim1, dim2;
    };
    // The map is ordered by name, so variables are numbered alphabetically and not in the order
    // they were added; adding a name twice replaces the first entry.
    std::map<std::string, variable> variables;
    std::vector<qdl_source_file> sources;

    // A symbol's number is its position, so these two must come first; the first symbol a test
    // adds gets number 2.
    qdl_test_tables()
    {
        image.code_area_size = 65536;
        image.work_area_size = 8000;
        add_symbol("open_list", 1);    // symbol 0: open argument list
        add_symbol("plain_value", 1);  // symbol 1: a plain value
    }

    int add_constant(double v)
    {
        image.constants.push_back(v);
        // The reference is the position with 0x2000 added: the third constant is 0x2002. Equal
        // values are not merged.
        return 0x2000 + static_cast<int>(image.constants.size() - 1);
    }

    int add_symbol(const std::string& name, int kind, int default_ref = 0, int mode = 0,
                   int lower = 0, int upper = 0)
    {
        symbol_record s;
        s.kind = static_cast<uint8_t>(kind);
        s.default_ref = static_cast<uint16_t>(default_ref);
        s.default_mode = static_cast<uint8_t>(mode);
        s.lower_ref = static_cast<uint16_t>(lower);
        s.upper_ref = static_cast<uint16_t>(upper);
        // The offset is taken before the name is appended, so it points at the first character;
        // the zero byte added after the name ends it. It is kept in 16 bits, which limits the text
        // block.
        s.name_offset = static_cast<uint16_t>(image.text_block.size());
        image.text_block.insert(image.text_block.end(), name.begin(), name.end());
        image.text_block.push_back(0);
        image.symbols.push_back(s);
        return static_cast<int>(image.symbols.size() - 1);
    }

    // A command with its handler slot, result kind and argument entries (symbol numbers,
    // 0x4000 added for a reference argument).
    void add_command(int number, const std::vector<std::string>& command_names, int slot,
                     int result_kind, const std::vector<uint16_t>& args = {},
                     char context_letter = 0)
    {
        // Descriptors are indexed by command number, so numbers skipped get default entries. The
        // resize comes before the reference below is taken, since growing the vector would
        // invalidate it.
        if (image.descriptors.size() <= static_cast<size_t>(number))
            image.descriptors.resize(static_cast<size_t>(number) + 1);
        command_descriptor& d = image.descriptors[static_cast<size_t>(number)];
        d.handler = static_cast<int16_t>(slot);
        d.result_flags = static_cast<uint8_t>(result_kind);
        d.argument_count = static_cast<uint8_t>(args.size());
        d.context_letter = static_cast<uint8_t>(context_letter);
        // A single argument is stored in the descriptor itself; with two or more, argument_ref is
        // the position of the first in the shared argument_symbols list. Readers must check
        // argument_count to know which is meant.
        if (args.size() == 1) {
            d.argument_ref = static_cast<int16_t>(args[0]);
        } else if (args.size() > 1) {
            d.argument_ref = static_cast<int16_t>(image.argument_symbols.size());
            image.argument_symbols.insert(image.argument_symbols.end(), args.begin(), args.end());
        }
        for (const std::string& n : command_names)
            names.emplace_back(n, static_cast<uint16_t>(number));
    }

    // A program variable of a kind, scalar (dim1 0) or array.
    void add_variable(const std::string& name, int kind, int dim1 = 0, int dim2 = 0)
    {
        variables[name] = {kind, dim1, dim2};
    }

    void add_source(const std::string& name, const std::string& text)
    {
        sources.push_back({name, text});
    }

    // Writes the tables into the sandbox root (with the shipped messages, lists and font)
    // and starts the run time on them. The compiled-code table can be changed before it is
    // written through `edit_code`.
    template <class F>
    void install(const table_sandbox& box, F edit_code)
    {
        std::vector<std::string> program;
        int item = 0;
        for (const auto& [name, v] : variables) {
            program.push_back(name);
            global_item_source g;
            const int size = v.kind == 2 ? 8 : v.kind == 1 ? 4 : 1;
            if (v.dim1) {
                // An array starts with its two dimensions, high byte first, then the zeroed
                // elements. A dimension of 300 gives the bytes 1 and 44, and a 3 x 2 array of kind
                // 2 takes 4 + 8 * 6 = 52 bytes.
                g.bytes = {static_cast<uint8_t>(v.dim1 >> 8), static_cast<uint8_t>(v.dim1),
                           static_cast<uint8_t>(v.dim2 >> 8), static_cast<uint8_t>(v.dim2)};
                g.bytes.resize(4 + static_cast<size_t>(size) * v.dim1 * (v.dim2 ? v.dim2 : 1), 0);
            } else {
                // A scalar gets 8 bytes whatever its kind.
                g.bytes.assign(8, 0);
            }
            image.globals.push_back(g);
            const int dims = v.dim1 ? (v.dim2 ? 2 : 1) : 0;
            // Four bytes for each variable, in the same order as the globals and the names: the
            // item number, high byte first, ties them together.
            image.program_slots.insert(
                image.program_slots.end(),
                {static_cast<uint8_t>(v.kind | 0x10), static_cast<uint8_t>(item >> 8),
                 static_cast<uint8_t>(item), static_cast<uint8_t>(dims)});
            ++item;
        }
        image.program_names = program_index_build(program);
        image.command_names = name_index_build(names);
        std::vector<uint8_t> code;
        std::string errors;
        ASSERT_EQ(qdl_build_library(image, sources, code, errors), 0) << errors;
        // Runs after compiling and before encoding, so changes to either the image or the code
        // reach the files.
        edit_code(image, code);
        std::vector<uint8_t> defs;
        ASSERT_EQ(definitions_encode(image, defs), 0);
        ASSERT_EQ(table_write_file(box.root_amo() + "/vkrtdefs.amo", defs), 0);
        ASSERT_EQ(table_write_file(box.root_amo() + "/vkmacode.amo", code), 0);
        for (const char* t : {"vkrtmsgs.amo", "vkalists.amo", "vkgsfont.amo"})
            std::filesystem::copy_file(std::string(VK_ROOT_DIR) + "/bin/amo/" + t,
                                       box.root_amo() + "/" + t,
                                       std::filesystem::copy_options::overwrite_existing);
        // The files must be in place before the start, which loads them. A failed assertion above
        // leaves just this function, so the calling test goes on unless it checks for the failure.
        box.use();
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    }
    void install(const table_sandbox& box)
    {
        install(box, [](definitions_image&, std::vector<uint8_t>&) {});
    }
};
