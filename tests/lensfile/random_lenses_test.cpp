// Random lenses through the lens file: catalog glasses (those with parentheses among them),
// model glasses with names of any printable characters, conics, aspheres, decentres and
// configuration items. Each lens is saved, read back and saved again twice: every read takes
// every line and says nothing, and the second and third saves are the same but for the last
// digits of a radius, which the file holds as written from its curvature (1/cv).
// VK_RANDOM_LENSES sets how many lenses (100 unless given).
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lens/glass_catalog.h"
#include "tests/lensfile/config_fixture.h"

namespace {

class RandomLenses : public ConfigFileTest {};

std::string trimmed(const char* name)
{
    std::string s = name;
    return s.erase(s.find_last_not_of(' ') + 1);
}

std::vector<std::string> catalog_glass_names()
{
    std::vector<std::string> names;
    for (int c = 0; c < glass_catalog_count; ++c)
        for (int i = 0; i < glass_catalogs[c].count; ++i)
            names.push_back(trimmed(glass_catalogs[c].records[i].name));
    return names;
}

// The commands of one random lens.
class lens_maker {
public:
    explicit lens_maker(unsigned seed) : random_(seed) {}

    std::vector<std::string> lens(int k, const std::vector<std::string>& glasses)
    {
        std::vector<std::string> c = {"LEN NEW \"RANDOM " + std::to_string(k) + "\"",
                                      "EBR " + number(1, 10), "ANG " + number(0, 20),
                                      "WV 0.58756 0.48613 0.65627"};
        const int count = 2 + int(random_() % 7);
        std::vector<std::string> catalog_used;
        for (int s = 1; s <= count; ++s) {
            c.push_back("nxt");
            if (chance(0.9)) c.push_back("rd " + signed_number(8, 400));
            c.push_back("th " + number(0.5, 20));
            const double kind = uniform();
            if (kind < 0.5) {
                const std::string& g = glasses[random_() % glasses.size()];
                c.push_back("gla " + g);
                catalog_used.push_back(std::to_string(s) + " 2 " + g);
            } else if (kind < 0.7) {
                c.push_back("gla mod \"" + model_name() + "\" " + number(1.45, 1.9) + " " +
                            number(20, 90));
            }
            if (chance(0.3)) c.push_back("cc " + signed_number(0.01, 3));
            if (chance(0.2)) c.push_back("ad " + signed_number(1e-7, 1e-5));
            if (chance(0.2)) c.push_back("ae " + signed_number(1e-10, 1e-8));
            if (chance(0.15)) c.push_back("dcy " + signed_number(0.01, 2));
            if (chance(0.15)) c.push_back("tla " + signed_number(0.01, 5));
        }
        c.push_back("nxt");
        c.push_back("END " + std::to_string(count + 1));
        if (chance(0.5)) {
            c.push_back("configuration_edit new");
            c.push_back("TH 1 2 " + number(0.5, 20));
            c.push_back("EBR 2 " + number(1, 10));
            if (!catalog_used.empty())
                c.push_back("GLA " + catalog_used[random_() % catalog_used.size()]);
            c.push_back("END");
        }
        return c;
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }
    bool chance(double p) { return uniform() < p; }
    static std::string text(double v)
    {
        char t[32];
        std::snprintf(t, sizeof t, "%.6g", v);
        return t;
    }
    std::string number(double low, double high) { return text(low + (high - low) * uniform()); }
    std::string signed_number(double low, double high)
    {
        return (chance(0.5) ? "-" : "") + number(low, high);
    }
    // A model glass name of up to 10 characters that a lens file carries: any printable
    // character but the blank and the double quote, not "//", not beginning like a number.
    std::string model_name()
    {
        static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static const std::string others = "0123456789_.-+()/*#,;?&{}[]'$%@!~^=<>|:\\";
        std::string name(1, letters[random_() % letters.size()]);
        const int length = 1 + int(random_() % 9);
        while (int(name.size()) < length) {
            const std::string& from = chance(0.5) ? letters : others;
            const char c = from[random_() % from.size()];
            if (c == '/' && name.back() == '/') continue;
            name += c;
        }
        std::string typed;  // as typed in a quoted text
        for (char c : name) typed += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return typed;
    }

    std::mt19937 random_;
};

// The two files line for line the same but for the header (its checksums follow every digit)
// and a radius in its last digits; "" or the first lines that differ.
std::string difference(const std::string& a, const std::string& b)
{
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    std::getline(ia, la);
    std::getline(ib, lb);
    while (true) {
        const bool more_a = bool(std::getline(ia, la)), more_b = bool(std::getline(ib, lb));
        if (!more_a || !more_b) return more_a == more_b ? "" : "the files differ in length";
        if (la == lb) continue;
        const bool radii = la.rfind("RD ", 0) == 0 && lb.rfind("RD ", 0) == 0;
        const double x = radii ? std::strtod(la.c_str() + 3, nullptr) : 0.0,
                     y = radii ? std::strtod(lb.c_str() + 3, nullptr) : 0.0;
        if (radii && std::fabs(x - y) <= 1e-9 * std::fabs(x)) continue;
        return la + " | " + lb;
    }
}

TEST_F(RandomLenses, SavedReadAndSavedAgainGiveTheSameLens)
{
    const char* wanted = std::getenv("VK_RANDOM_LENSES");
    const int count = wanted && *wanted ? std::atoi(wanted) : 100;
    const std::vector<std::string> glasses = catalog_glass_names();
    ASSERT_FALSE(glasses.empty());
    lens_maker maker(20261226);
    int refused_reads = 0, moved_lines = 0;
    for (int k = 0; k < count; ++k) {
        const std::vector<std::string> lines = maker.lens(k, glasses);
        std::string typed;
        for (const std::string& l : lines) typed += l + "\n";
        SCOPED_TRACE(typed);
        lens_new();
        for (const std::string& l : lines)
            ASSERT_EQ(run1(l.c_str()), 0) << l << ": " << message_buffer;
        update();
        std::vector<std::string> saves = {written()};
        entry_lines().clear();
        entry_errors().clear();
        for (int again = 0; again < 2; ++again) {
            lens_new();
            ASSERT_EQ(read_text(saves.back()), 0) << message_buffer;
            if (last_lens_read.failed_lines != 0 || last_lens_read.missing_lines) ++refused_reads;
            EXPECT_EQ(last_lens_read.failed_lines, 0) << saves.back();
            EXPECT_FALSE(last_lens_read.missing_lines) << saves.back();
            saves.push_back(written());
        }
        // (this test has no optimisation sections: the END lines that empty them before a
        // read are unknown here and report so)
        std::string reported;
        for (const std::string& e : entry_errors())
            if (e.find("Unknown name END.") == std::string::npos) reported += e + "\n";
        EXPECT_EQ(reported, "");
        EXPECT_TRUE(all_lines().empty()) << all_lines();
        const std::string moved = difference(saves[1], saves[2]);
        if (!moved.empty()) ++moved_lines;
        EXPECT_EQ(moved, "") << saves[1] << saves[2];
    }
    std::printf(
        "%d random lenses: %d reads with lines not taken, %d second and third saves "
        "that differ\n",
        count, refused_reads, moved_lines);
}

}  // namespace
