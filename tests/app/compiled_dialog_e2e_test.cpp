// The dialog of a compiled command in the built program's console form: a data directory
// whose tables hold a small QDL function; "\dialog" opens the dialog for it, the following
// lines type into its fields, Enter runs the function and Esc drops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_tables.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

struct run_result {
    std::vector<std::string> out;
    std::string err;
};

class CompiledDialog : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_compiled_dialog");
        // the program's own QDL library and one function of the test's
        const fs::path qdl = dir / "qdl";
        copy_program_qdl(qdl);
        std::ofstream(qdl / "product.qdl")
            << "void product_of(int n, double x)\n{\n    print(n * x);\n}\n"
            << "void eleven()\n{\n    print(11);\n}\n"
            << "void outside(int n)\n{\n    int a[2];\n    a[n] = 1;\n}\n"
            << "void say(char s[])\n{\n    print(s);\n}\n"
            << "void sketch(int n)\n{\n    gr_begin(1, 0);\n    gr_move(0, 0);\n"
            << "    gr_draw(n, n);\n    gr_end();\n}\n";
        const fs::path amo = dir / "data" / "bin" / "amo";
        fs::create_directories(amo);
        const std::string gen =
            program_tables_command(amo, qdl) + " > '" + (dir / "gen.txt").string() + "' 2>&1";
        ASSERT_EQ(std::system(gen.c_str()), 0) << file_text(dir / "gen.txt");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    run_result run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' < in.txt > out.txt 2> err.txt";
        run_result r;
        std::system(cmd.c_str());
        std::istringstream out(file_text(dir / "out.txt"));
        for (std::string line; std::getline(out, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            r.out.push_back(line);
        }
        r.err = file_text(dir / "err.txt");
        return r;
    }
    // Whether a line of the output is the number alone.
    static bool has_number(const run_result& r, double value)
    {
        return std::any_of(r.out.begin(), r.out.end(), [value](const std::string& l) {
            char* end = nullptr;
            const double got = std::strtod(l.c_str(), &end);
            return end != l.c_str() && *end == '\0' && got == value;
        });
    }
    static bool has_line_starting(const run_result& r, const std::string& text)
    {
        return std::any_of(r.out.begin(), r.out.end(),
                           [&text](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
};

TEST_F(CompiledDialog, OkRunsTheFunctionWithTheTypedValues)
{
    const run_result r =
        run("\\dialog product_of\n3\n\\key tab\n2.5\n\\show\n\\key enter\nhistory\n");
    // the controls were shown on opening and on \show, the second time with the typed values
    EXPECT_NE(r.err.find("dialog product_of"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": 3\n> "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": 2.5"), std::string::npos) << r.err;
    EXPECT_TRUE(has_number(r, 7.5)) << r.err;
    // the history holds the typed form of the command in place of the line that opened it
    EXPECT_TRUE(has_line_starting(r, "product_of 3 2.5")) << r.err;
}

TEST_F(CompiledDialog, CancelRunsNothingAndDropsTheLine)
{
    const run_result r = run("print(4)\n\\dialog product_of\n3\n\\key esc\nhistory\n");
    EXPECT_TRUE(has_number(r, 4));
    EXPECT_FALSE(has_number(r, 0)) << r.err;
    EXPECT_FALSE(has_line_starting(r, "product_of")) << r.err;
}

TEST_F(CompiledDialog, CommandNameInAFieldIsRefused)
{
    // the command's own name is refused with its message; the 2 typed next is kept
    const run_result r = run("\\dialog product_of\nproduct_of\n2\n\\key tab\n4\n\\key enter\n");
    EXPECT_NE(r.err.find("command name"), std::string::npos) << r.err;
    EXPECT_TRUE(has_number(r, 8)) << r.err;
}

TEST_F(CompiledDialog, WithoutArgumentsTheFunctionRunsAtOnce)
{
    // no dialog opens: the next line is a command again
    const run_result r = run("\\dialog eleven\nprint(12)\n");
    EXPECT_EQ(r.err.find("dialog eleven"), std::string::npos) << r.err;
    EXPECT_TRUE(has_number(r, 11)) << r.err;
    EXPECT_TRUE(has_number(r, 12)) << r.err;
}

TEST_F(CompiledDialog, ShiftTabWalksBackFromTheFirstField)
{
    // from N backward: Help, Cancel, OK, then X, which takes the 5
    const run_result r =
        run("\\dialog product_of\n2\n\\key shift+tab shift+tab shift+tab shift+tab\n5\n"
            "\\key enter\n");
    EXPECT_TRUE(has_number(r, 10)) << r.err;
}

TEST_F(CompiledDialog, TypedValuesCommitWithEnterAndASecondEnterRuns)
{
    const run_result r =
        run("\\dialog product_of\n\\type 3\n\\key tab\n\\type 2.5\n\\key enter\n\\key enter\n"
            "history\n");
    EXPECT_TRUE(has_number(r, 7.5)) << r.err;
    EXPECT_TRUE(has_line_starting(r, "product_of 3 2.5")) << r.err;
}

TEST_F(CompiledDialog, EscRestoresTheFieldThenCancels)
{
    // the first Esc puts the 0 back (the dialog stays), the second runs nothing
    const run_result r =
        run("\\dialog product_of\n\\key tab\n\\type 7\n\\key esc\n\\show\n\\key esc\n"
            "print(4)\nhistory\n");
    EXPECT_NE(r.err.find("X: 0"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("X: 7"), std::string::npos) << r.err;
    EXPECT_TRUE(has_number(r, 4)) << r.err;
    EXPECT_FALSE(has_number(r, 0)) << r.err;
    EXPECT_FALSE(has_line_starting(r, "product_of")) << r.err;
}

TEST_F(CompiledDialog, ARunErrorRunsTheErrorHandlerOnce)
{
    const run_result r = run("on_error print(99)\n\\dialog outside\n5\n\\key enter\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), std::string("99")) +
                  std::count(r.out.begin(), r.out.end(), std::string(" 99")),
              1)
        << r.err;
}

TEST_F(CompiledDialog, ATextOfMoreThan255CharactersIsRefused)
{
    const std::string longer(300, 'y');
    const run_result r = run("\\dialog say\nhello\n" + longer + "\n\\key enter\n");
    EXPECT_NE(r.err.find("longer"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line_starting(r, "hello")) << r.err;
}

TEST_F(CompiledDialog, APictureDrawnStoresTheCommandForTheWindowsRerun)
{
    // the window's re-run asks again, starting from the value the picture was drawn with
    const run_result r = run("\\dialog sketch\n7\n\\key enter\ngr_rerun\n\\key esc\n");
    EXPECT_NE(r.err.find("dialog sketch\n> N: 0\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dialog sketch\n> N: 7\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no stored command"), std::string::npos) << r.err;
}

}  // namespace
