#include "optim/operand_plan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "optim/ei_data.h"
#include "optim/opt_tables.h"
#include "paraxial/operand_chain_services.h"
#include "raytrace/evaluation/operand_rays.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

int plan_chain_head = -1;
int plan_config_count = 1;
int component_cursor = -1;
std::vector<int16_t> paraxial_levels;
uint8_t ray_mark_17_30 = 0, ray_mark_43_60_61 = 0, ray_mark_52_59 = 0, ray_mark_33_37 = 0;

namespace {

// The chain in order and each component's place in it (-1 off the chain): the cursor steps
// along the array, not from component to component, so that the components a few places
// ahead are fetched from memory before the walk reaches them (the chain's order is not the
// table's, and the table of a large error function does not stay in the cache).
std::vector<int32_t> chain_order, chain_place;
size_t cursor_place = 0;

// The chains of a parting, by part and the combinations last, made for the plan of their
// generation; those of the two partings used last are kept (the derivative columns and the
// trial steps may be parted differently). While a part is walked, its chain stands in
// chain_order and chain_place, and the whole chain in its slot.
struct parted_chains {
    plan_parting parting{};
    unsigned generation = 0;
    bool made = false;
    unsigned used = 0;  // when it was last asked for
    std::vector<std::vector<int32_t>> orders, places;
};
parted_chains parted_sets[2];
unsigned plan_generation = 0, parted_uses = 0;
int walked_part = plan_part::whole_chain;
parted_chains* walked_set = nullptr;
constexpr size_t fetch_ahead = 8;

void fetch_component(size_t place)
{
    if (place >= chain_order.size()) return;
    const char* c = reinterpret_cast<const char*>(&component_table[chain_order[place]]);
    __builtin_prefetch(c);
    __builtin_prefetch(c + sizeof(operand_component) - 1);
}

// The view of the component at the cursor, made when the cursor first shows it there: the
// traces ask for the component at the cursor several times for each component.
paraxial_component_view cursor_view{};
bool cursor_view_made = false;

// The first components of a walk that starts at place, before the walk fetches ahead.
void fetch_start(size_t place)
{
    for (size_t k = 0; k < fetch_ahead; k++) fetch_component(place + k);
}

void cursor_to_place(size_t place)
{
    cursor_view_made = false;
    cursor_place = place;
    component_cursor = place < chain_order.size() ? chain_order[place] : -1;
}

constexpr int aux_tag = 42;
constexpr int pref_plan_listing = 41;

struct aux_block {
    double x, y;
    int16_t tag;
};

void ensure_aux(operand_component& c)
{
    if (c.subcode == aux_tag) {
        auto* a = static_cast<aux_block*>(c.aux_record);
        if (a && a->tag != aux_tag) {
            mem_free(a);
            c.aux_record = nullptr;
        }
        if (!c.aux_record) {
            a = static_cast<aux_block*>(mem_alloc_array(1, sizeof(aux_block)));
            if (!a) {
                show_error(msg_no_memory);
                return;
            }
            *a = aux_block{0.0, 0.0, aux_tag};
            c.aux_record = a;
        }
    } else if (c.aux_record) {
        mem_free(c.aux_record);
        c.aux_record = nullptr;
    }
}

bool references_hold(const operand_component& c)
{
    const int s = resolved_surface(c.surface);
    const int w = c.wavelength_index, f = c.field_point, r = c.ray;
    switch (c.kind) {
    case component_kind::lens: return s >= 0 && s <= preference_int(PREF_MAX_SURFACES);
    case component_kind::paraxial:
        if (s < 0 || s > lens.imsnbr) return false;
        return (c.subcode >= 7 && c.subcode <= 10) || (w >= 0 && w < lens.numw);
    case component_kind::spot_set:
        if (c.subcode == 1 || c.subcode == 2) return f >= 0 && f <= spot_set_last && r >= 0;
        if (c.subcode == 3) return f >= 0 && f <= spot_set_last;
        if (c.subcode == 4) return f >= 0 && f <= spot_set_last && w >= 0 && w <= 36;
        return true;
    case component_kind::ray:
        if (f < 0 || f >= fptmax || r < 0 || r >= raymax || w < 0 || w >= lens.numw) return false;
        return c.subcode >= 38 || (s >= 0 && s <= lens.imsnbr);
    default: return true;
    }
}

// The table sizes of the derived indices, read from the preferences when a walk along the
// chain starts (they are fixed while the lens is allocated): the traces ask for the component
// at the cursor several times for each component.
int walk_max_surfaces = 0, walk_max_wavelengths = 0;

void read_walk_sizes()
{
    walk_max_surfaces = preference_int(PREF_MAX_SURFACES);
    walk_max_wavelengths = preference_int(PREF_MAX_WAVELENGTHS);
}

paraxial_component_view make_view(const operand_component& c)
{
    paraxial_component_view v;
    v.kind = c.kind;
    v.sub_code = c.subcode;
    v.wavelength = c.wavelength_index;
    // a ray-set component names its ray as the operand rays decode it
    v.derived_index = c.kind == component_kind::ray
                          ? ray_operand_index(c.wavelength_index, c.field_point, c.ray, c.surface,
                                              walk_max_surfaces, walk_max_wavelengths)
                          : c.wavelength_index * walk_max_surfaces + resolved_surface(c.surface);
    v.field_point = c.kind == component_kind::ray ? c.field_point : 0;
    v.ray = c.kind == component_kind::ray ? c.ray : 0;
    return v;
}

// The chain table of the paraxial trace over the plan.
int view_cursor(paraxial_component_view* out)
{
    if (component_cursor < 0) return -1;
    if (!cursor_view_made) {
        if (walk_max_surfaces == 0) read_walk_sizes();  // a walk that did not start at the head
        cursor_view = make_view(component_table[component_cursor]);
        cursor_view_made = true;
    }
    *out = cursor_view;
    return 0;
}
int view_index() { return component_cursor; }
void view_store(double value, bool served)
{
    if (component_cursor < 0) return;
    component_table[component_cursor].value = value;
    if (served) component_table[component_cursor].component_failed = 0;
}
int view_level(int w)
{
    return w >= 0 && w < static_cast<int>(paraxial_levels.size()) ? paraxial_levels[w] : 0;
}

}  // namespace

int resolved_surface(int surface) { return surface < 1 ? surface + lens.imsnbr : surface; }

namespace {
void build_plan();
}

namespace {

size_t part_slot(const plan_parting& parting, int part)
{
    return part == plan_part::combinations ? static_cast<size_t>(parting.parts)
                                           : static_cast<size_t>(part);
}

// The whole chain back in chain_order.
void walk_whole_chain()
{
    if (walked_part == plan_part::whole_chain) return;
    const size_t slot = part_slot(walked_set->parting, walked_part);
    chain_order.swap(walked_set->orders[slot]);
    chain_place.swap(walked_set->places[slot]);
    walked_part = plan_part::whole_chain;
    walked_set = nullptr;
}

bool same_parting(const plan_parting& a, const plan_parting& b)
{
    return a.parts == b.parts && std::equal(a.first_field, a.first_field + a.parts, b.first_field,
                                            b.first_field + b.parts);
}

// The part of the whole chain's component c: the lens-data and paraxial components go to part
// 0 (a ray-set component of no field point goes there too: every walk marks it undefined), the
// group means to the combinations.
int part_of(const plan_parting& parting, const operand_component& c)
{
    switch (c.kind) {
    case component_kind::lens:
    case component_kind::paraxial: return 0;
    case component_kind::ray: {
        int p = 0;
        while (p + 1 < parting.parts && c.field_point >= parting.first_field[p + 1]) ++p;
        return p;
    }
    default: return plan_part::combinations;
    }
}

parted_chains& parted_chains_for(const plan_parting& parting)
{
    ++parted_uses;
    for (parted_chains& set : parted_sets)
        if (set.made && set.generation == plan_generation && same_parting(set.parting, parting)) {
            set.used = parted_uses;
            return set;
        }
    walk_whole_chain();
    parted_chains& parted =
        parted_sets[0].used <= parted_sets[1].used ? parted_sets[0] : parted_sets[1];
    parted.made = false;
    parted.used = parted_uses;
    const size_t slots = static_cast<size_t>(parting.parts) + 1;
    parted.orders.assign(slots, {});
    parted.places.assign(slots, std::vector<int32_t>(chain_place.size(), -1));
    for (const int32_t j : chain_order) {
        const size_t slot = part_slot(parting, part_of(parting, component_table[j]));
        parted.places[slot][static_cast<size_t>(j)] =
            static_cast<int32_t>(parted.orders[slot].size());
        parted.orders[slot].push_back(j);
    }
    parted.parting = parting;
    parted.generation = plan_generation;
    parted.made = true;
    return parted;
}

}  // namespace

plan_parting plan_parting_for(int parts)
{
    plan_parting one;
    walk_whole_chain();
    parts = std::min(parts, plan_part::most);
    // (wide-angle aiming keeps its aim from one field point to the next)
    if (parts < 2 || !component_table || !operand_plan_valid || fptmax <= 0 || lens.warm ||
        lens.raim == aim_mode::wide_angle)
        return one;
    std::vector<int64_t> count(static_cast<size_t>(fptmax), 0);
    for (const int32_t j : chain_order) {
        const operand_component& c = component_table[j];
        switch (c.kind) {
        // (references, ends of groups and constants are off the walk's array)
        case component_kind::lens:
        case component_kind::paraxial:
        case component_kind::group_start: break;
        case component_kind::ray:
            // pupil values go to the component's own record, which its group's RMS reads
            if (c.subcode == aux_tag) return one;
            // a ray aimed at the stop moves the reference ray of its field point
            if (ray_table && c.ray >= 0 && c.ray < raymax && ray_table[c.ray].ray_kind == 1)
                return one;
            if (c.field_point >= 0 && c.field_point < fptmax) count[c.field_point]++;
            break;
        default: return one;
        }
    }
    int64_t total = 0;
    int fields = 0;
    for (int f = 0; f < fptmax; f++) {
        if (count[f] == 0) continue;
        // pupil data keep the rays of that field point on the walk alone
        if (ei_record_of(f, false) || ei_record_of(f, true)) return one;
        total += count[f];
        fields++;
    }
    parts = std::min(parts, fields);
    if (parts < 2) return one;
    // part p begins at the field point nearest to where p / parts of the components lie before
    // it, each part holding at least one field point with components
    plan_parting out;
    out.parts = parts;
    int64_t before = 0;
    int p = 1, seen = 0;
    for (int f = 0; f < fptmax && p < parts; f++) {
        if (count[f] == 0) continue;
        if (seen >= p &&
            ((2 * before + count[f]) * parts >= 2 * total * p || fields - seen == parts - p))
            out.first_field[p++] = f;
        before += count[f];
        seen++;
    }
    if (p < parts) return one;
    return out;
}

void plan_walk_part(const plan_parting& parting, int part)
{
    walk_whole_chain();
    if (part != plan_part::whole_chain && parting.parts > 1 &&
        (part == plan_part::combinations || (part >= 0 && part < parting.parts))) {
        parted_chains& parted = parted_chains_for(parting);
        const size_t slot = part_slot(parting, part);
        chain_order.swap(parted.orders[slot]);
        chain_place.swap(parted.places[slot]);
        walked_part = part;
        walked_set = &parted;
    }
    cursor_to_place(chain_order.size());
}

const std::vector<int32_t>& plan_part_components(const plan_parting& parting, int part)
{
    parted_chains& parted = parted_chains_for(parting);
    if (walked_set == &parted && walked_part == part) return chain_order;
    return parted.orders[part_slot(parting, part)];
}

void opt_operand_eval_plan()
{
    walk_whole_chain();
    plan_generation++;
    for (parted_chains& set : parted_sets) set.made = false;
    try {
        build_plan();
    } catch (const std::bad_alloc&) {
        // without memory for the plan nothing is evaluated: the chain is empty and the
        // evaluation reports that it could not be built
        plan_chain_head = -1;
        chain_order.clear();
        chain_place.clear();
        cursor_to_place(0);
        operand_plan_valid = 0;
    }
}

namespace {

void build_plan()
{
    read_walk_sizes();
    if (!component_table || oprmax == 0) {
        plan_chain_head = -1;
        chain_order.clear();
        chain_place.clear();
        cursor_to_place(0);
        operand_plan_stale = 0;
        operand_plan_valid = 1;
        return;
    }
    const int64_t W = std::max(1, preference_int(PREF_MAX_WAVELENGTHS));
    const int64_t S = std::max(1, preference_int(PREF_MAX_SURFACES));
    const int64_t F = std::max(1, field_point_capacity), R = std::max(1, ray_capacity);
    const int64_t P = std::max(0, spot_set_capacity);
    const int64_t base4 = (R * F + 1) * S * W;
    const int64_t base6 = base4 + P;
    const int64_t base7 = base6 + std::max(0, preference_int(opt_pref::max_external_results));
    const int64_t base8 = base7 + 201;
    const int64_t base9 = base8 + operand_capacity, base10 = base8 + 2 * int64_t(operand_capacity);
    const int64_t base11 = base8 + 3 * int64_t(operand_capacity);
    paraxial_levels.assign(static_cast<size_t>(W), 0);
    ray_mark_17_30 = ray_mark_43_60_61 = ray_mark_52_59 = ray_mark_33_37 = 0;
    plan_config_count = 1;
    const int saved_configuration = lens.cfg;
    std::vector<int> order;
    order.reserve(static_cast<size_t>(2 * oprmax));
    int group_open = -1, group_component = -1;
    for (int j = 0; j < 2 * oprmax; j++) {
        operand_component& c = component_table[j];
        c.evaluated = 1;
        if (c.kind == component_kind::paraxial || c.kind == component_kind::ray)
            config_select(c.configuration, nullptr);
        ensure_aux(c);
        if (c.kind == component_kind::empty) continue;
        const int64_t s = resolved_surface(c.surface);
        const int64_t w = c.wavelength_index, f = c.field_point, r = c.ray;
        switch (c.kind) {
        case component_kind::lens: c.plan_key = 0; break;
        case component_kind::paraxial:
            c.plan_key = w * S + s;
            if (w >= 0 && w < W)
                paraxial_levels[w] =
                    std::max<int16_t>(paraxial_levels[w],
                                      static_cast<int16_t>(paraxial_level_of_sub_code(c.subcode)));
            break;
        case component_kind::ray:
            c.plan_key = ((w * F + f) * R + r) * S + s + S * W;
            if (c.subcode >= 17 && c.subcode <= 30) ray_mark_17_30 = 1;
            if (c.subcode == 43 || c.subcode == 60 || c.subcode == 61) ray_mark_43_60_61 = 1;
            if (c.subcode >= 52 && c.subcode <= 59) ray_mark_52_59 = 1;
            if (c.subcode >= 33 && c.subcode <= 37) ray_mark_33_37 = 1;
            break;
        case component_kind::spot_set: c.plan_key = base4 + f; break;
        case component_kind::external: c.plan_key = base6; break;
        case component_kind::callback: c.plan_key = base7; break;
        case component_kind::number: c.plan_key = base8; break;
        case component_kind::group_start:
            c.plan_key = base9;
            if (j % 2 == 0 && group_open < 0) {
                group_open = j / 2 + 1;
                group_component = j;
            }
            break;
        case component_kind::reference: c.plan_key = base10; break;
        case component_kind::group_end:
            c.plan_key = base11;
            if (j % 2 == 0 && group_open >= 0) {
                const int n = j / 2 - group_open;
                c.wavelength_index = n;
                component_table[group_component].wavelength_index = n;
                group_open = -1;
            }
            break;
        default: c.plan_key = base8; break;
        }
        order.push_back(j);
        plan_config_count = std::max<int>(plan_config_count, c.configuration);
    }
    config_select(saved_configuration, nullptr);
    // equal keys keep the table order
    std::stable_sort(order.begin(), order.end(), [](int a, int b) {
        return component_table[a].plan_key < component_table[b].plan_key;
    });
    plan_chain_head = order.empty() ? -1 : order[0];
    for (size_t k = 0; k < order.size(); k++)
        component_table[order[k]].plan_next = k + 1 < order.size() ? order[k + 1] : -1;
    // The walk passes over references, ends of groups and constants, which the combination after
    // it takes: its array holds the components it evaluates.
    std::erase_if(order, [](int j) {
        const int kind = component_table[j].kind;
        return kind == component_kind::reference || kind == component_kind::group_end ||
               kind == component_kind::number;
    });
    chain_place.assign(static_cast<size_t>(2 * oprmax), -1);
    for (size_t k = 0; k < order.size(); k++) chain_place[order[k]] = static_cast<int32_t>(k);
    chain_order = std::move(order);
    cursor_to_place(chain_order.size());
    // spot-set economy: an unweighted minimised operand that nobody refers to is skipped
    for (int k = 0; k < oprmax; k++) {
        const operand_record& o = operand_table[k];
        if (o.mode != 0 || o.weight > 0.0) continue;
        if (component_table[2 * k].kind != component_kind::spot_set &&
            component_table[2 * k + 1].kind != component_kind::spot_set)
            continue;
        bool used = false;
        for (int j = 2 * (k + 1); j < 2 * oprmax && !used; j++)
            used = component_table[j].kind == component_kind::reference &&
                   component_table[j].subcode == k;
        if (!used) component_table[2 * k].evaluated = component_table[2 * k + 1].evaluated = 0;
    }
    operand_plan_stale = 0;
    operand_plan_valid = 1;
    if (preference_flag(pref_plan_listing)) {
        print_message(msg_plan_heading);
        for (int j = plan_chain_head; j >= 0; j = component_table[j].plan_next) {
            const operand_component& c = component_table[j];
            print_formatted(" %-4d%-4d%-4d%-4d%-4d%-4d%-4d%-4d%-10lld%-11s%f\n", j, c.kind,
                            c.subcode, c.field_point, c.ray, c.wavelength_index, c.surface,
                            c.configuration, static_cast<long long>(c.plan_key),
                            operand_table[j / 2].name, c.value);
        }
        print_newline();
    }
}

}  // namespace

namespace {

bool wanted_now(const operand_component& c)
{
    return c.kind == component_kind::group_start ||
           (std::max<int>(c.configuration, 1) == lens.cfg && c.kind != component_kind::number);
}

// From the given place on, the first component the current configuration needs; those
// passed over whose references do not hold are marked undefined.
void settle_from(size_t place)
{
    const size_t n = chain_order.size();
    for (; place < n; place++) {
        fetch_component(place + fetch_ahead);
        operand_component& c = component_table[chain_order[place]];
        if (wanted_now(c)) {
            if (references_hold(c)) break;
            c.value = undefined_value;
        }
    }
    cursor_to_place(place);
}

}  // namespace

void opt_next_operand_component()
{
    if (component_cursor < 0) return;
    settle_from(cursor_place + 1);
}

void plan_cursor_start()
{
    read_walk_sizes();
    fetch_start(0);
    settle_from(0);
}

void plan_cursor_set(int index)
{
    if (index < 0 || index >= static_cast<int>(chain_place.size()) || chain_place[index] < 0)
        cursor_to_place(chain_order.size());
    else {
        fetch_start(static_cast<size_t>(chain_place[index]));
        cursor_to_place(static_cast<size_t>(chain_place[index]));
    }
}

void plan_cursor_ray_run(std::vector<paraxial_component_view>& views, std::vector<int>& indices)
{
    const size_t start = cursor_place;
    if (walk_max_surfaces == 0) read_walk_sizes();
    while (component_cursor >= 0 && component_table[component_cursor].kind == component_kind::ray) {
        views.push_back(make_view(component_table[component_cursor]));
        indices.push_back(component_cursor);
        opt_next_operand_component();
    }
    indices.push_back(component_cursor);
    fetch_start(start);
    cursor_to_place(start);
}

void plan_cursor_store_run(const int* indices, const double* values, const uint8_t* failed, int n)
{
    for (int i = 0; i < n; ++i) {
        operand_component& c = component_table[indices[i]];
        c.value = values[i];
        c.component_failed = failed[i] ? 1 : 0;
    }
    plan_cursor_set(indices[n]);
}

void operand_plan_install()
{
    fill_given(optimisation_service, {.operand_eval_plan = opt_operand_eval_plan});
    fill_given(operand_chain_service, {.cursor_component = view_cursor,
                                       .cursor_index = view_index,
                                       .cursor_store = view_store,
                                       .next_component = opt_next_operand_component,
                                       .plan_level = view_level});
}
