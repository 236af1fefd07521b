// The test-glass ranking: for every surface the nearest test glass, the one on the other side of
// its radius, and five rankings of how much the change to the test glass matters.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/status.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/geometry_commands.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/manufacturing.h"
#include "defs/geometry.h"

// Its entry is null until some other code sets it; the ranking then finds no list and refuses to
// run.
manufacturing_services manufacturing_service;

void manufacturing_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, manufacturing_service, VK_ENTRY(test_glass_radii));
}

namespace {

constexpr double tiny = 1e-40;

// Curvature of a radius, where a radius of 0 stands for a flat surface or a missing glass and
// gives 0.
double inverse(double x) { return std::fabs(x) >= tiny ? 1.0 / x : 0.0; }

// The list holds whole numbers: 512345 is 51.2345 mm.
double list_radius(const std::vector<int>& list, size_t i) { return list[i] / 10000.0; }

// Index of the radius nearest a (a magnitude), the smaller one on a tie.
size_t nearest_index(const std::vector<int>& list, double a)
{
    size_t best = 0;
    // The strict comparison keeps the earlier entry on a tie, which is the smaller one only
    // because the list is ascending.
    for (size_t i = 1; i < list.size(); ++i)
        if (std::fabs(list_radius(list, i) - a) < std::fabs(list_radius(list, best) - a)) best = i;
    return best;
}

// The per-surface values of the ranking.
struct ranked_surface {
    double r = 0, rt = 0, ra = 0;  // radius, nearest and other-side test glass (lens units)
    double index_step = 0;         // sum over the wavelengths of the index change
    // -1 means unranked.
    int rank[5] = {-1, -1, -1, -1, -1};
};

// Fills one rank column per pass, each from its own key. Row 0 is not ranked, and rows must hold
// at least one entry because the order list has n - 1.
void rank_surfaces(std::vector<ranked_surface>& rows)
{
    const int n = int(rows.size());
    for (int which = 0; which < 5; ++which) {
        std::vector<double> key(size_t(n), 0.0);
        std::vector<char> qualifies(size_t(n), 0);
        for (int s = 1; s < n; ++s) {
            const ranked_surface& v = rows[size_t(s)];
            const bool fitted = surfaces[s].cvtyp == curvature_kind::test_glass;
            double k = 0.0;
            switch (which) {
            // Spread in curvature between the two test glasses around the radius, weighted by the
            // index change.
            case 0: k = v.index_step * std::fabs(inverse(v.rt) - inverse(v.ra)); break;
            // The change actually made by moving to the nearest glass; the next key is the same
            // without the index weight.
            case 1: k = std::fabs(v.index_step * (inverse(v.r) - inverse(v.rt))); break;
            case 2: k = std::fabs(inverse(v.r) - inverse(v.rt)); break;
            case 3: k = std::fabs(v.index_step * inverse(v.r)); break;
            default: k = std::fabs(inverse(v.r)); break;
            }
            // A surface already fitted to a test glass has nothing left to change, so it gets no
            // rank.
            if (fitted) k = 0.0;
            key[size_t(s)] = k;
            // The first ranking needs a nonzero key. The others also take a curved surface whose
            // key is 0, which then comes last.
            qualifies[size_t(s)] = k >= tiny || (which > 0 && v.r != 0.0 && !fitted);
        }
        std::vector<int> order(size_t(n - 1));
        std::iota(order.begin(), order.end(), 1);
        // Largest key first; equal keys by surface number.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return key[size_t(a)] > key[size_t(b)]; });
        int next = 1;
        // Surfaces that do not qualify use up no number: first-ranking keys 0.5, 0 and 0.2 give
        // ranks 1, none and 2.
        for (int s : order) rows[size_t(s)].rank[which] = qualifies[size_t(s)] ? next++ : -1;
    }
}

// Decides where the listing gets a blank line: after a space whose first index is exactly 1, but
// not inside a nonsequential group.
bool new_element_before(int s)
{
    if (s <= 1) return false;
    const surface_record& sr = surfaces[s];
    if (sr.grptype == group_kind::nonsequential &&
        (sr.grpcode == group_position::member || sr.grpcode == group_position::leaves))
        return false;
    const surface_record& before = surfaces[s - 1];
    return before.tir == 0 && before.rn && before.rn[0] == 1.0;
}

}  // namespace

double nearest_test_glass(const std::vector<int>& list, double r)
{
    if (list.size() < 2) return 0.0;
    const double a = std::fabs(r);
    const size_t n = list.size();
    const double largest = list_radius(list, n - 1);
    // With 90 and 100 as the last radii, 110 still gets 100 while 111 gets 0. There is no such
    // limit below the smallest radius.
    if (a - largest > largest - list_radius(list, n - 2)) return 0.0;
    const double rt = list_radius(list, nearest_index(list, a));
    return r < 0.0 ? -rt : rt;
}

double other_side_test_glass(const std::vector<int>& list, double r, double rt)
{
    if (list.size() < 2 || rt == 0.0) return 0.0;
    const double a = std::fabs(r), at = std::fabs(rt);
    // Finds rt's place in the list again. With 40, 50 and 60, r = 48 has rt = 50 and gets 40,
    // while r = 52 gets 60.
    const size_t i = nearest_index(list, at);
    const bool has_smaller = i > 0, has_larger = i + 1 < list.size();
    double other = 0.0;
    if (at > a) {
        if (has_smaller) other = list_radius(list, i - 1);
    } else if (at < a) {
        if (has_larger) other = list_radius(list, i + 1);
    } else if (has_smaller && has_larger) {
        const double below = list_radius(list, i - 1), above = list_radius(list, i + 1);
        other = at - below <= above - at ? below : above;
    } else if (has_smaller || has_larger) {
        other = list_radius(list, has_smaller ? i - 1 : i + 1);
    }
    return r < 0.0 ? -other : other;
}

int test_glass_ranking_cmd()
{
    // The lens must be up to date before its curvatures and indices are read; a nonzero result
    // ends the command.
    if (const int u = ray_commands_update_lens()) return u;
    const std::vector<int>* list = call_or(manufacturing_service.test_glass_radii, nullptr);
    if (!list || list->size() < 2) return msg_test_glass_too_few;
    if (!surfaces) return 0;
    const int image = lens.imsnbr;
    std::vector<ranked_surface> rows;
    std::vector<int> glasses;  // the radii as magnitudes: a list may hold both signs
    try {
        // Keeps row 0 even without an image surface, so that rank_surfaces does not get an empty
        // table.
        rows.resize(size_t(std::max(image, 1)));
        for (int r : *list) glasses.push_back(std::abs(r));
    } catch (const std::bad_alloc&) {
        return numeric_status::no_memory;
    }
    // The lookups need ascending radii without repeats: a repeated one would appear as its own
    // neighbour and make the last spacing 0.
    std::sort(glasses.begin(), glasses.end());
    glasses.erase(std::unique(glasses.begin(), glasses.end()), glasses.end());
    const bool in_mm = std::fabs(lens.uni - 1.0) < tiny;
    for (int s = 1; s < image; ++s) {
        ranked_surface& v = rows[size_t(s)];
        const surface_record& sr = surfaces[s];
        // A flat surface keeps r, rt and ra at 0.
        if (std::fabs(sr.cv) >= tiny) {
            v.r = 1.0 / sr.cv;
            // The glass list is in millimetres, so the radius is converted for the lookup and the
            // result converted back: with lens.uni = 10, r = 5 is looked up as 50.
            const double scale = in_mm ? 1.0 : lens.uni;
            v.rt = nearest_test_glass(glasses, v.r * scale) / scale;
            v.ra = other_side_test_glass(glasses, v.r * scale, v.rt * scale) / scale;
        }
        // Absolute differences, so that changes of opposite sign at different wavelengths do not
        // cancel.
        for (int w = 0; w < lens.numw; ++w)
            if (sr.rn && surfaces[s - 1].rn)
                v.index_step += std::fabs(sr.rn[w] - surfaces[s - 1].rn[w]);
    }
    rank_surfaces(rows);

    print_message(msg_ranking_heading);
    print_message(msg_ranking_file);
    print_formatted("%s", preference_text(PREF_TEST_GLASS_FILE));
    print_newline();
    print_message(msg_ranking_columns);
    for (int s = 1; s < image; ++s) {
        // The other-side glass ra is not printed; it only feeds the first ranking.
        const ranked_surface& v = rows[size_t(s)];
        if (new_element_before(s)) print_newline();
        print_int(s);
        print_blanks(1);
        echo_double(v.r);
        if (surfaces[s].cvtyp == curvature_kind::test_glass) print_formatted(" %c ", 'T');
        else print_blanks(3);
        echo_double(v.rt);
        for (int k = 0; k < 5; ++k) {
            print_blanks(6);
            if (v.rank[k] >= 1) {
                outbuf_record(v.rank[k]);
                print_formatted("%3.0f", double(v.rank[k]));
            } else {
                // A missing rank is recorded as 0, not as the internal -1.
                outbuf_record(0.0);
                print_message(msg_ranking_none);
            }
        }
        print_newline();
    }
    return 0;
}

// Puts both commands into their dispatch slots.
void manufacturing_commands_install()
{
    command_table_install(slot::doe_zone_radii_cmd, doe_zone_radii_cmd);
    command_table_install(slot::test_glass_ranking_cmd, test_glass_ranking_cmd);
}
