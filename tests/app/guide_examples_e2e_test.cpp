// Every example of the designer's guide (docs/guide.md) runs through the built program, and what
// it prints matches the guide: the words of each line exactly, the numbers to their last printed
// digit. An example is a ```qdl block (attributes lens=NAME, the sample lens copied into the run
// folder and opened at start, and env=NAME=VALUE); the ```output block after it is the standard
// output, an optional ```messages block the standard error, and ```text file=NAME blocks before
// it are written into the run folder (NAME may name folders below it). The run folder's path prints as <folder>.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

struct guide_example {
    int line = 0;  // line of the ```qdl fence in the guide
    std::map<std::string, std::string> attributes;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::string script;
    std::optional<std::string> output, messages;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The fence's kind ("qdl", "output", ...) and its attributes NAME=VALUE.
std::string fence_kind(const std::string& fence, std::map<std::string, std::string>& attributes)
{
    std::istringstream in(fence.substr(3));
    std::string kind, word;
    in >> kind;
    while (in >> word)
        if (const size_t eq = word.find('='); eq != std::string::npos)
            attributes[word.substr(0, eq)] = word.substr(eq + 1);
    return kind;
}

std::vector<guide_example> read_guide(const fs::path& file)
{
    const std::vector<std::string> lines = lines_of(file_text(file));
    std::vector<guide_example> examples;
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].rfind("```", 0) != 0) continue;
        std::map<std::string, std::string> attributes;
        const std::string kind = fence_kind(lines[i], attributes);
        std::string body;
        const size_t start = i;
        for (i++; i < lines.size() && lines[i] != "```"; i++) body += lines[i] + "\n";
        if (kind == "text" && attributes.count("file")) {
            files.emplace_back(attributes["file"], body);
        } else if (kind == "qdl") {
            guide_example e;
            e.line = static_cast<int>(start) + 1;
            e.attributes = attributes;
            e.files = std::move(files);
            files.clear();
            e.script = body;
            examples.push_back(std::move(e));
        } else if (kind == "output" && !examples.empty() && !examples.back().output) {
            examples.back().output = body;
        } else if (kind == "messages" && !examples.empty() && !examples.back().messages) {
            examples.back().messages = body;
        }
    }
    return examples;
}

// A whole word that is a number, and the size of a unit in its last printed digit.
bool number_word(const std::string& word, double& value, double& unit)
{
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(value)) return false;
    if (word.find_first_of("0123456789") == std::string::npos) return false;
    const size_t e = word.find_first_of("eE");
    const std::string mantissa = word.substr(0, e);
    const size_t dot = mantissa.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(word.c_str() + e + 1);
    unit = std::pow(10.0, exponent - decimals);
    return true;
}

// Whether a printed word matches the guide's: equal text, or numbers within two units of the
// guide's last digit. Values that are zero up to round-off (below 1e-9, or printed "--", the
// listings' zero) match each other, as the round-off of a solver's zero is not reproducible.
bool words_match(const std::string& want, const std::string& got)
{
    if (want == got) return true;
    constexpr double round_off = 1e-9;
    double w = 0, wu = 0, g = 0, gu = 0;
    const bool wn = number_word(want, w, wu), gn = number_word(got, g, gu);
    if (wn && gn)
        return std::fabs(w - g) <= 2.0 * wu + 1e-12 * std::fabs(w) ||
               (std::fabs(w) < round_off && std::fabs(g) < round_off);
    if (wn && got == "--") return std::fabs(w) < round_off;
    if (gn && want == "--") return std::fabs(g) < round_off;
    return false;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The first difference between the guide's text and the program's, or "" when they match.
std::string difference(const std::string& want, const std::string& got)
{
    const std::vector<std::string> w = lines_of(want), g = lines_of(got);
    for (size_t i = 0; i < std::max(w.size(), g.size()); i++) {
        const std::string wl = i < w.size() ? w[i] : "(no line)";
        const std::string gl = i < g.size() ? g[i] : "(no line)";
        const std::vector<std::string> ww = words_of(wl), gw = words_of(gl);
        bool same = ww.size() == gw.size() && i < w.size() && i < g.size();
        for (size_t k = 0; same && k < ww.size(); k++) same = words_match(ww[k], gw[k]);
        if (!same)
            return "line " + std::to_string(i + 1) + "\n  guide:   " + wl + "\n  program: " + gl;
    }
    return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class GuideExamples : public ::testing::Test {
protected:
    const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";
    const fs::path guide = fs::path(VK_SOURCE_DIR) / "docs" / "guide.md";
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    }
};

TEST_F(GuideExamples, EveryExampleHasItsOutputAndASampleLensThatExists)
{
    const std::vector<guide_example> examples = read_guide(guide);
    // one or more per section of the guide
    EXPECT_GE(examples.size(), 18u);
    for (const guide_example& e : examples) {
        SCOPED_TRACE("the example at line " + std::to_string(e.line));
        EXPECT_TRUE(e.output.has_value());
        if (e.attributes.count("lens")) {
            EXPECT_TRUE(fs::exists(fs::path(VK_SOURCE_DIR) / "data" / "len" /
                                   (e.attributes.at("lens") + ".len")));
        }
    }
}

// What one run printed, its folder's path shown as <folder>.
struct example_run {
    bool exited_well = false;
    std::string out, err;
};

// Runs an example in a folder of its own, with the files and the sample lens it names.
example_run run_example(const fs::path& program, const guide_example& e)
{
    example_run r;
    const fs::path dir = make_temp_dir("vk_guide");
    if (dir.empty()) return r;
    for (const auto& [name, text] : e.files) {
        std::error_code ec;  // a name with folders, such as data/bin/glc/multilay.vcd
        fs::create_directories((dir / name).parent_path(), ec);
        std::ofstream(dir / name) << text;
    }
    std::ofstream(dir / "in.txt") << e.script;
    std::string lens;
    if (e.attributes.count("lens")) {
        const std::string name = e.attributes.at("lens") + ".len";
        std::error_code ec;
        fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / name, dir / name, ec);
        lens = " '" + name + "'";
    }
    const std::string env = e.attributes.count("env") ? e.attributes.at("env") + " " : "";
    const std::string cmd =
        "cd '" + dir.string() + "' && mkdir -p run && DISPLAY= VESK_THREADS=1 XDG_RUNTIME_DIR='" +
        (dir / "run").string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' VKDATA='" +
        (dir / "data").string() + "' " + env + "'" + program.string() + "'" + lens +
        " < in.txt > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    r.exited_well = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    r.out = replaced(file_text(dir / "out.txt"), dir.string(), "<folder>");
    r.err = replaced(file_text(dir / "err.txt"), dir.string(), "<folder>");
    fs::remove_all(dir);
    return r;
}

TEST_F(GuideExamples, EveryExamplePrintsWhatTheGuideShows)
{
    const std::vector<guide_example> examples = read_guide(guide);
    // the examples are independent programs: they run side by side
    std::vector<std::future<example_run>> runs;
    for (const guide_example& e : examples)
        runs.push_back(std::async(std::launch::async, run_example, program, e));
    for (size_t i = 0; i < examples.size(); i++) {
        const guide_example& e = examples[i];
        SCOPED_TRACE("the example at line " + std::to_string(e.line) + " of docs/guide.md");
        const example_run r = runs[i].get();
        EXPECT_TRUE(r.exited_well) << r.err;
        if (e.output) {
            EXPECT_EQ(difference(*e.output, r.out), "") << r.out << r.err;
        }
        if (e.messages) {
            EXPECT_EQ(difference(*e.messages, r.err), "") << r.err;
        }
    }
}

// The comparison itself: a change in a number's last digits beyond the tolerance, or in a
// word, is a difference; the round-off of a zero is not.
TEST(GuideComparison, NumbersToTheirLastDigitAndWordsExactly)
{
    EXPECT_EQ(difference("EFL 49.212989\n", "EFL             49.212989\n"), "");
    EXPECT_EQ(difference("EFL 49.212989\n", "EFL 49.212991\n"), "");
    EXPECT_NE(difference("EFL 49.212989\n", "EFL 49.212999\n"), "");
    EXPECT_NE(difference("EFL 49.212989\n", "BFL 49.212989\n"), "");
    EXPECT_EQ(difference("x 1.2345e-05\n", "x 1.2346e-05\n"), "");
    EXPECT_NE(difference("x 1.2345e-05\n", "x 1.2355e-05\n"), "");
    EXPECT_EQ(difference("c 1.4211e-14\n", "c --\n"), "");
    EXPECT_NE(difference("c 0.000150\n", "c --\n"), "");
    EXPECT_NE(difference("a\nb\n", "a\n"), "");
    EXPECT_NE(difference("a b\n", "a b c\n"), "");
}

}  // namespace
