// Surface insertion and deletion: every stored surface number follows its surface, a
// round trip restores the lens, references to a deleted surface are resolved, groups and
// lens arrays, the checks before a deletion, and random edit sequences.
#include <random>
#include <vector>

#include "lens_test_support.h"

namespace {

// A component of kind k and sub-code c; for two-surface lens items `first` is the first surface.
operand_component component(int k, int c, int first, int surface)
{
    operand_component o{};
    o.kind = static_cast<int16_t>(k);
    o.subcode = static_cast<int16_t>(c);
    o.wavelength_index = static_cast<int16_t>(first);
    o.surface = static_cast<int16_t>(surface);
    o.configuration = 1;
    return o;
}

std::vector<variable_record> variables(8);
std::vector<operand_component> operands(4);
std::vector<user_tolerance_record> tolerance_items(2);

class InsertDelete : public LensTest {
protected:
    void SetUp() override
    {
        LensTest::SetUp();
        variable_table = variables.data();
        variable_capacity = static_cast<int>(variables.size());
        last_variable = -1;
        operand_components = operands.data();
        oprmax = 0;
        user_tolerance_table = nullptr;
        numugt = 0;
    }
    void TearDown() override
    {
        variable_table = nullptr;
        operand_components = nullptr;
        oprmax = 0;
        user_tolerance_table = nullptr;
        numugt = 0;
    }

    // Six surfaces with references of every kind, several of them pointing forward.
    void build_referencing_lens()
    {
        user_tolerance_table = nullptr;  // the test's own table is not for a new lens to free
        numugt = 0;
        make_lens(6);  // image surface 7
        surfaces[2].cvtyp = 1;
        surfaces[2].cvpksn = 5;  // forward curvature pickup
        surfaces[4].cvtyp = 2;
        surfaces[4].cvpksn = 1;
        surfaces[5].thtyp = 1;
        surfaces[5].thpksn1 = 3;
        surfaces[5].thpksn2 = 4;
        surfaces[6].aptyp = 2;
        surfaces[6].appksn = 2;
        surfaces[6].gltyp = 5;
        surfaces[6].glpksn = 4;
        glass_name_store(surfaces[4].glass_name, "N-BK7");
        surfaces[4].gltyp = 2;
        surfaces[3].decenter = new_record<decenter_record>();
        surfaces[3].decenter->pickup_source = 6;  // forward decentre pickup
        surfaces[3].decenter->pickup_sign = -1;
        surfaces[3].decenter->dcy = 0.25;
        surfaces[6].return_coords = new_record<decenter_record>();
        surfaces[6].return_coords->pickup_source = 3;
        surfaces[5].global_coords = new_record<decenter_record>();
        surfaces[5].global_coords->pickup_source = 1;
        surfaces[5].special_apertures = new_record<special_aperture_entry>();
        surfaces[5].numsap = 1;
        surfaces[5].special_apertures->pickup_surface = 2;
        surfaces[5].special_apertures->pickup_letter = 'A';
        ASSERT_EQ(surface_make_diffractive(4, 0, 4), 0);
        surfaces[4].diffractive->dfcsn = 2;
        ASSERT_EQ(surface_make_asphere(3, 1, 8), 0);
        surfaces[3].asphere->user[2] = 1e-5;
        surfaces[1].skp = 4;
        surfaces[1].thtyp = 6;  // a thickness solve that refers to a later surface
        surfaces[1].thpksn1 = 6;
        surfaces[1].thdat = 0.5;
        surfaces[6].cvtyp = 4;  // a curvature solve
        surfaces[6].cvdat = 0.1;
        surfaces[1].boundary = new_record<boundary_record>();
        surfaces[1].boundary->vertex_count = 2;
        surfaces[1].boundary->vertices =
            static_cast<boundary_vertex*>(mem_alloc_array(2, sizeof(boundary_vertex)));
        surfaces[1].boundary->vertices[0] = boundary_vertex{0, 0, 0, 2};  // on surface 3
        surfaces[1].boundary->vertices[1] = boundary_vertex{0, 0, 0, 5};  // on surface 6
        surfaces[1].boundary->face_count = 1;
        surfaces[1].boundary->faces = new_record<boundary_face>();
        surfaces[1].boundary->faces[0] = boundary_face{{1, -2, 0, 0}};
        surface_side_table[side_asphere][3].copy = new_record<asphere_record>();
        surface_side_table[side_asphere][3].made = 2;
        lens.ast = 3;
        lens.rfs = 5;
        lens.gcs = 2;
        lens.drawing_conditions->dlfs = 1;
        lens.drawing_conditions->dlls = 6;
        config_items[0] = config_item{1254, 0, 2, 0, 1, {}};
        config_items[0].value.i = 3;
        config_items[1] = config_item{1106, 4, 2, 0, 2, {}};
        config_items[1].value.d = 2.0;
        lens.config_item_count = 2;
        variables[0] = variable_record{};
        variables[0].item_code = 1;
        variables[0].surface = 2;
        variables[1] = variable_record{};
        variables[1].item_code = 3;
        variables[1].surface = 5;
        last_variable = 1;
        operands[0] = component(1, 130, 6, 2);
        operands[1] = component(11, 0, 0, 3);
        oprmax = 1;
        tolerance_items[0] = user_tolerance_record{};
        tolerance_items[0].ugt_fsn = 2;
        tolerance_items[0].ugt_lsn = 5;
        tolerance_items[0].ugt_tosn = 4;
        user_tolerance_table = tolerance_items.data();
        numugt = 1;
    }
};

// Everything a surface number can hide in, captured for comparison.
struct LensPicture {
    std::vector<surface_record> records;
    std::vector<decenter_record> decenters;
    std::vector<boundary_vertex> vertices;
    std::vector<surface_side_row> side_rows;
    lens_globals globals;
    drawing_conditions_record drawing;
    std::vector<config_item> items;
    std::vector<variable_record> vars;
    std::vector<operand_component> comps;
    std::vector<user_tolerance_record> tols;
    special_aperture_entry aperture;
    int16_t dfcsn;
};

LensPicture take_picture()
{
    LensPicture p{};
    for (int i = 0; i <= lens.imsnbr + 1; i++) p.records.push_back(surfaces[i]);
    for (decenter_record* d :
         {surfaces[3].decenter, surfaces[6].return_coords, surfaces[5].global_coords})
        p.decenters.push_back(*d);
    for (int v = 0; v < 2; v++) p.vertices.push_back(surfaces[1].boundary->vertices[v]);
    for (int t = 0; t < side_table_count; t++)
        for (int i = 0; i <= lens.imsnbr + 1; i++) p.side_rows.push_back(surface_side_table[t][i]);
    p.globals = lens;
    p.drawing = *lens.drawing_conditions;
    p.items.assign(config_items, config_items + 2);
    p.vars = variables;
    p.comps = operands;
    p.tols = tolerance_items;
    p.aperture = *surfaces[5].special_apertures;
    p.dfcsn = surfaces[4].diffractive->dfcsn;
    return p;
}

template <typename T>
bool same_bytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST_F(InsertDelete, InsertRenumbersEveryReference)
{
    build_referencing_lens();
    ASSERT_EQ(surface_insert(3), 0);
    EXPECT_EQ(lens.imsnbr, 8);
    // References before the insertion point that point past it follow their surfaces.
    EXPECT_EQ(surfaces[2].cvpksn, 6);
    EXPECT_EQ(surfaces[1].skp, 5);
    EXPECT_EQ(surfaces[1].thpksn1, 7);
    EXPECT_EQ(surfaces[7].cvtyp, 4);
    EXPECT_EQ(surfaces[1].boundary->vertices[0].surface_ref, 3);
    EXPECT_EQ(surfaces[1].boundary->vertices[1].surface_ref, 6);
    // The moved surfaces and their references.
    EXPECT_EQ(surfaces[5].cvpksn, 1);  // old 4, pickup of surface 1
    EXPECT_EQ(surfaces[6].thpksn1, 4);
    EXPECT_EQ(surfaces[6].thpksn2, 5);
    EXPECT_EQ(surfaces[7].appksn, 2);
    EXPECT_EQ(surfaces[7].glpksn, 5);
    EXPECT_EQ(surfaces[4].decenter->pickup_source, 7);
    EXPECT_EQ(surfaces[7].return_coords->pickup_source, 4);
    EXPECT_EQ(surfaces[6].global_coords->pickup_source, 1);
    EXPECT_EQ(surfaces[6].special_apertures->pickup_surface, 2);
    EXPECT_EQ(surfaces[5].diffractive->dfcsn, 2);
    EXPECT_EQ(surfaces[4].asphere->user[2], 1e-5);
    EXPECT_EQ(surface_side_table[side_asphere][4].made, 2);
    EXPECT_EQ(surface_side_table[side_asphere][3].copy, nullptr);
    // The new surface is a cleared one.
    EXPECT_EQ(surfaces[3].asphere, nullptr);
    EXPECT_EQ(surfaces[3].cv, 0.0);
    EXPECT_EQ(surfaces[3].tce, 236.0);
    // Lens-wide and outside records.
    EXPECT_EQ(lens.ast, 4);
    EXPECT_EQ(lens.rfs, 6);
    EXPECT_EQ(lens.gcs, 2);
    EXPECT_EQ(lens.drawing_conditions->dlfs, 1);
    EXPECT_EQ(lens.drawing_conditions->dlls, 7);
    EXPECT_EQ(config_items[0].value.i, 4);  // the stop stays on the same physical surface
    EXPECT_EQ(config_items[1].surface, 5);
    EXPECT_EQ(variables[0].surface, 2);
    EXPECT_EQ(variables[1].surface, 6);
    EXPECT_EQ(operands[0].surface, 2);
    EXPECT_EQ(operands[0].wavelength_index, 7);
    EXPECT_EQ(operands[1].surface, 3);  // kind 11 holds no surface
    EXPECT_EQ(tolerance_items[0].ugt_lsn, 6);
    EXPECT_EQ(tolerance_items[0].ugt_tosn, 5);
    EXPECT_TRUE(lens.media_changed);
    EXPECT_EQ(operand_plan_valid, 1);
}

TEST_F(InsertDelete, InsertThenDeleteRestoresEveryField)
{
    build_referencing_lens();
    const LensPicture before = take_picture();
    for (int n : {1, 3, 5, 7}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(surface_insert(n), 0);
        ASSERT_EQ(surface_delete(n), 0);
        const LensPicture after = take_picture();
        ASSERT_EQ(after.records.size(), before.records.size());
        for (size_t i = 0; i < before.records.size(); i++)
            EXPECT_TRUE(same_bytes(before.records[i], after.records[i])) << "surface " << i;
        for (size_t i = 0; i < before.decenters.size(); i++)
            EXPECT_TRUE(same_bytes(before.decenters[i], after.decenters[i])) << i;
        for (size_t i = 0; i < before.vertices.size(); i++)
            EXPECT_EQ(before.vertices[i].surface_ref, after.vertices[i].surface_ref);
        for (size_t i = 0; i < before.side_rows.size(); i++)
            EXPECT_TRUE(same_bytes(before.side_rows[i], after.side_rows[i])) << i;
        EXPECT_EQ(after.globals.imsnbr, before.globals.imsnbr);
        EXPECT_EQ(after.globals.ast, before.globals.ast);
        EXPECT_EQ(after.globals.rfs, before.globals.rfs);
        EXPECT_EQ(after.globals.gcs, before.globals.gcs);
        EXPECT_EQ(after.drawing.dlfs, before.drawing.dlfs);
        EXPECT_EQ(after.drawing.dlls, before.drawing.dlls);
        for (size_t i = 0; i < before.items.size(); i++)
            EXPECT_TRUE(same_bytes(before.items[i], after.items[i]));
        for (int i = 0; i <= 1; i++) EXPECT_EQ(before.vars[i].surface, after.vars[i].surface);
        for (size_t i = 0; i < 2; i++) EXPECT_TRUE(same_bytes(before.comps[i], after.comps[i]));
        EXPECT_TRUE(same_bytes(before.tols[0], after.tols[0]));
        EXPECT_TRUE(same_bytes(before.aperture, after.aperture));
        EXPECT_EQ(before.dfcsn, after.dfcsn);
        EXPECT_EQ(last_variable, 1);
    }
}

TEST_F(InsertDelete, DeleteResolvesReferencesToTheDeletedSurface)
{
    build_referencing_lens();
    varnbr = 2;
    // Surface 4 is the medium source of 6, the second thickness source of 5, and the
    // holder of a diffractive pickup of surface 2.
    ASSERT_EQ(surface_delete(4), 0);
    EXPECT_EQ(lens.imsnbr, 6);
    EXPECT_EQ(surfaces[5].gltyp, 2);  // old 6: carries the medium itself
    EXPECT_STREQ(surfaces[5].glass_name, "N-BK7     ");
    EXPECT_EQ(surfaces[5].glpksn, 0);
    EXPECT_EQ(surfaces[4].thtyp, 0);   // old 5: pickup from 3 and 4 removed
    EXPECT_EQ(surfaces[2].cvpksn, 4);  // forward pickup of old 5
    EXPECT_EQ(surfaces[1].skp, 3);
    EXPECT_EQ(surfaces[3].decenter->pickup_source, 5);
    EXPECT_EQ(surfaces[1].boundary->vertices[1].surface_ref, 4);
    EXPECT_EQ(lens.ast, 3);
    EXPECT_EQ(lens.rfs, 4);
    EXPECT_EQ(config_items[1].surface, 4);  // item of surface 4 stays (the check refuses)
    EXPECT_EQ(tolerance_items[0].ugt_tosn, 4);
    EXPECT_EQ(tolerance_items[0].ugt_lsn, 4);

    // Deleting 3 frees the return-coordinates record of old 6 and clears the decentre
    // pickup; the boundary vertex on 3 is detached and its face removed.
    build_referencing_lens();
    ASSERT_EQ(surface_delete(3), 0);
    EXPECT_EQ(surfaces[5].return_coords, nullptr);
    EXPECT_EQ(surfaces[1].boundary->vertices[0].surface_ref, -1);
    EXPECT_EQ(surfaces[1].boundary->faces[0].v[0], 0);
    EXPECT_EQ(lens.ast, 3);
    EXPECT_EQ(config_items[0].value.i, 2);  // stop item 1254 followed to the new number

    // Deleting 2 removes the aperture pickup, the special-aperture pickup, the diffractive
    // record that picks up from 2, and the variable of surface 2.
    build_referencing_lens();
    varnbr = 2;
    ASSERT_EQ(surface_delete(2), 0);
    EXPECT_EQ(surfaces[5].aptyp, 1);
    EXPECT_EQ(surfaces[5].appksn, 0);
    EXPECT_EQ(surfaces[4].special_apertures->pickup_surface, 0);
    EXPECT_EQ(surfaces[4].special_apertures->pickup_letter, ' ');
    EXPECT_EQ(surfaces[3].diffractive, nullptr);
    EXPECT_EQ(last_variable, 0);
    EXPECT_EQ(variables[0].surface, 4);
    EXPECT_EQ(varnbr, 1);
}

TEST_F(InsertDelete, InsertBeforeFirstSurfaceKeepsGlobalReferenceOne)
{
    make_lens(2);
    lens.gcs = 1;
    ASSERT_EQ(surface_insert(1), 0);
    EXPECT_EQ(lens.gcs, 1);
    EXPECT_EQ(lens.ast, 2);
}

TEST_F(InsertDelete, RefusesNumbersOutsideTheLensAndTooManySurfaces)
{
    make_lens(2);
    for (int n : {0, -1, 4, 1000}) {
        EXPECT_EQ(surface_insert(n), -9998) << n;
        EXPECT_EQ(surface_delete(n), -9998) << n;
    }
    lens.imsnbr = max_surfaces();
    EXPECT_EQ(surface_insert(2), -9998);
    EXPECT_EQ(lens.imsnbr, max_surfaces());
    ASSERT_EQ(surface_delete(2), 0);  // deleting at the limit is fine
    EXPECT_EQ(surface_insert(2), 0);
    EXPECT_EQ(lens.imsnbr, max_surfaces());
}

TEST_F(InsertDelete, LensArrayAndGroups)
{
    make_lens(6);
    surfaces[2].array_mark = 1;
    surfaces[2].lens_array = new_record<lens_array_record>();
    surfaces[4].array_mark = 2;
    EXPECT_EQ(array_end_surface(2), 4);
    EXPECT_EQ(array_end_surface(3), 0);
    ASSERT_EQ(surface_delete(2), 0);
    EXPECT_EQ(surfaces[3].array_mark, 0);  // the end mark goes with the start

    // A two-surface element: deleting its second surface dissolves it.
    make_lens(6);
    surfaces[2].grptype = surfaces[3].grptype = 2;
    surfaces[2].grpcode = 1;
    surfaces[3].grpcode = 3;
    surfaces[2].group = new_record<group_record>();
    surfaces[2].cvtyp = 6;
    EXPECT_EQ(group_first_surface(3), 2);
    EXPECT_EQ(group_last_surface(2), 3);
    ASSERT_EQ(surface_delete(3), 0);
    EXPECT_EQ(surfaces[2].grptype, 0);
    EXPECT_EQ(surfaces[2].group, nullptr);
    EXPECT_EQ(surfaces[2].cvtyp, 0);

    // Non-sequential group 2..5: inserting inside it makes a member and moves the order
    // references; deleting the last surface makes the one before it the group's end.
    make_lens(6);
    for (int s = 2; s <= 5; s++) {
        surfaces[s].grptype = 1;
        surfaces[s].grpcode = s == 2 ? 1 : s == 5 ? 3 : 2;
    }
    surfaces[3].nsq_act_ord = 1;
    surfaces[3].nsq_gsn_ord = 2;
    ASSERT_EQ(surface_insert(4), 0);
    EXPECT_EQ(surfaces[4].grptype, 1);
    EXPECT_EQ(surfaces[4].grpcode, 2);
    EXPECT_EQ(surfaces[3].nsq_gsn_ord, 3);
    EXPECT_EQ(group_last_surface(3), 6);
    ASSERT_EQ(surface_delete(6), 0);
    EXPECT_EQ(surfaces[5].grpcode, 3);
    EXPECT_EQ(group_last_surface(2), 5);
    ASSERT_EQ(surface_delete(4), 0);  // the member that held order 3
    EXPECT_EQ(surfaces[3].nsq_gsn_ord, 2);
}

TEST_F(InsertDelete, ReferenceCheckBeforeDeleting)
{
    make_lens(5);
    config_items[0] = config_item{1106, 3, 2, 0, 2, {}};
    lens.config_item_count = 1;
    EXPECT_EQ(surfaces_unreferenced_check(1, 2), 0);
    EXPECT_EQ(surfaces_unreferenced_check(2, 4), -9998);
    EXPECT_EQ(surfaces_unreferenced_check(3, 1), -9998);  // b is raised to a
    lens.config_item_count = 0;
    operands[0] = component(1, 130, 5, 1);
    operands[1] = component(11, 0, 0, 4);
    oprmax = 1;
    EXPECT_EQ(surfaces_unreferenced_check(5, 5), -9998);  // second surface of kind 1
    EXPECT_EQ(surfaces_unreferenced_check(4, 4), 0);      // kind 11 holds no surface
}

TEST_F(InsertDelete, WavelengthSaveAndRestore)
{
    lens.numw = 2;
    wavelengths[0] = {0.5, 1.0};
    wavelengths[1] = {0.6, 0.5};
    ASSERT_EQ(wavelengths_save_restore(0), 0);
    lens.numw = 3;
    wavelengths[1] = {0.9, 0.1};
    ASSERT_EQ(wavelengths_save_restore(1), 0);
    EXPECT_EQ(lens.numw, 2);
    EXPECT_EQ(wavelengths[1].wavelength, 0.6);
    EXPECT_EQ(wavelengths[1].weight, 0.5);
}

// Random edits of a lens with special data and references; the sanitizer build checks
// that nothing leaks, is freed twice or is read after being freed, and every reference
// stays inside the lens.
TEST_F(InsertDelete, RandomEditSequencesStayConsistent)
{
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; round++) {
        make_lens(pick(1, 8));
        for (int step = 0; step < 60; step++) {
            const int action = pick(0, 9);
            const int n = pick(1, lens.imsnbr);
            if (action <= 3 && lens.imsnbr < max_surfaces()) {
                ASSERT_EQ(surface_insert(n), 0);
            } else if (action <= 6 && lens.imsnbr > 2) {
                ASSERT_EQ(surface_delete(n), 0);
            } else if (action == 7) {
                ASSERT_EQ(surface_make_asphere(n, pick(0, 12), pick(0, 12)), 0);
                surfaces[n].cvtyp = 1;
                surfaces[n].cvpksn = static_cast<int16_t>(pick(1, lens.imsnbr));
            } else if (action == 8) {
                surface_make_diffractive(n, pick(0, 5), pick(0, 8));
                if (!surfaces[n].decenter) surfaces[n].decenter = new_record<decenter_record>();
                surfaces[n].decenter->pickup_source = static_cast<int16_t>(pick(1, lens.imsnbr));
                if (!surfaces[n].return_coords)
                    surfaces[n].return_coords = new_record<decenter_record>();
                surfaces[n].return_coords->pickup_source =
                    static_cast<int16_t>(pick(1, lens.imsnbr));
                surfaces[n].gltyp = 5;
                surfaces[n].glpksn = static_cast<int16_t>(pick(1, lens.imsnbr));
            } else {
                surface_make_spline(n, pick(2, 6));
                side_row_free_copy(side_spline, n);
                surface_side_table[side_spline][n].copy = spline_record_alloc(2);
                surfaces[n].aptyp = 2;
                surfaces[n].appksn = static_cast<int16_t>(pick(1, lens.imsnbr));
            }
            for (int s = 0; s <= lens.imsnbr; s++) {
                const surface_record& r = surfaces[s];
                ASSERT_LE(r.cvpksn, lens.imsnbr);
                ASSERT_LE(r.appksn, lens.imsnbr);
                ASSERT_LE(r.glpksn, lens.imsnbr);
                if (r.decenter) {
                    ASSERT_LE(r.decenter->pickup_source, lens.imsnbr);
                }
                if (r.return_coords) {
                    ASSERT_LE(r.return_coords->pickup_source, lens.imsnbr);
                }
            }
            for (int s = lens.imsnbr + 1; s <= max_surfaces(); s++) {
                ASSERT_EQ(surfaces[s].asphere, nullptr);
                ASSERT_EQ(surface_side_table[side_spline][s].copy, nullptr);
            }
        }
    }
    lens_new();
}

}  // namespace
