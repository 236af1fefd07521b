// A lens that carries every kind of special data the lens model holds, a non-sequential
// group, a lens array and three configurations, for the listing texts. Nine surfaces of
// index 1.5 and air; the records are hung on the surfaces after the lens update, each with
// small, exactly printable values.
#pragma once

#include <cstring>

#include "lens/condition_records.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "paraxial_fixture.h"
#include "runtime/preferences.h"

// A zeroed block of n records, as the lens frees them.
template <class T>
T* zeroed(int n = 1)
{
    auto* p = static_cast<T*>(mem_alloc_array(n, static_cast<int>(sizeof(T))));
    std::memset(static_cast<void*>(p), 0, sizeof(T) * static_cast<size_t>(n));
    return p;
}

// A note or coating text of the lens's 81-byte field.
inline char* lens_text(const char* t)
{
    char* p = zeroed<char>(81);
    std::snprintf(p, 81, "%s", t);
    return p;
}

class RichLensTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        rich_lens();
        text_output_reset();
        printed_lines().clear();
        for (int p : {64, 65, 66, 101}) preference_set_flag(p, 0);
    }

    static void rich_lens()
    {
        build().wavelengths(3).beam_radius(5.0).aperture_kind(0).object_at_infinity().surfaces(
            {{.radius = 50.0, .th = 4.0, .n = 1.5, .stop = true},
             {.radius = -50.0, .th = 2.0},
             {.radius = 0.0, .th = 1.0, .n = 1.5},
             {.radius = 0.0, .th = 1.0},
             {.radius = 0.0, .th = 1.0},
             {.radius = 0.0, .th = 1.0},
             {.radius = 0.0, .th = 3.0, .n = 1.5},
             {.radius = 0.0, .th = 2.0},
             {.radius = 0.0, .th = 40.0}});
        ASSERT_EQ(lens_update(nullptr), 0);
        // Given apertures, so that the listings show entered values only.
        for (int s = 1; s <= lens.imsnbr; s++) {
            surfaces[s].aptyp = aperture_kind::given;
            surfaces[s].ap = s == lens.imsnbr ? 1.0 : 6.0;
        }

        // A title that holds conversions; a curvature pickup on 2 from 1, a medium pickup
        // on 7 from 3 and a height solve on 9.
        std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", "RICH %s%n LENS");
        surfaces[2].cvtyp = curvature_kind::pickup_minus;
        surfaces[2].cvpksn = 1;
        surfaces[2].cvdat = 0.0;
        surfaces[7].gltyp = medium_kind::pickup;
        surfaces[7].glpksn = 3;
        surfaces[9].thtyp = thickness_kind::marginal_height_solve;
        surfaces[9].thdat = 0.5;

        // 1: a conic, a radial diffractive surface of order 4 (three coefficients) and a
        // note.
        surfaces[1].cc = -1.0;
        diffractive_record* d = diffractive_record_alloc(3, 3);
        d->doe = 0;
        d->dwv = 0.5;
        d->user[0] = 0.001;
        d->user[1] = -0.25;
        d->user[2] = 0.0;
        surfaces[1].diffractive = d;
        surfaces[1].dor = 1;
        surfaces[1].note_text = lens_text("FRONT");

        // 2: a hologram, a decentre with a tilt, and an x-y asphere of order 2 (six terms).
        hologram_record* h = zeroed<hologram_record>();
        h->hor = -1;
        h->hwv = 0.625;
        h->hv1 = 1;
        h->hz1 = 100.0;
        h->hv2 = 2;
        h->hy2 = 5.0;
        h->hz2 = -100.0;
        surfaces[2].hologram = h;
        decenter_record* t = zeroed<decenter_record>();
        t->dcx = 0.25;
        t->tla = 2.0;
        surfaces[2].decenter = t;
        asphere_record* a = asphere_record_alloc(6, 6);
        a->asp = 2;
        for (int i = 0; i < 6; i++) a->user[i] = 0.5 * i;
        surfaces[2].asphere = a;

        // 3: a spline profile of three points.
        spline_record* p = spline_record_alloc(2);
        p->kind = 13;
        for (int i = 0; i < 3; i++) {
            p->sh[i] = 1.0 * i;
            p->ss[i] = -0.5 * i;
        }
        surfaces[3].spline = p;
        // 3 is also birefringent: a second medium of 1.6, 1.61 and 1.59 along z.
        birefringence_record* n = zeroed<birefringence_record>();
        std::snprintf(n->name, sizeof n->name, "%s", "EXTRA");
        n->rne = zeroed<double>(max_wavelengths());
        n->rne[0] = 1.6;
        n->rne[1] = 1.61;
        n->rne[2] = 1.59;
        n->cam = 1.0;
        n->bry = 1;
        surfaces[3].birefringence = n;

        // 4 to 6: a non-sequential group; the member 5 reflects at the group's surface 6
        // (offset 2) on the ordinary side, after a Gradient medium of the Wood kind.
        for (int s = 4; s <= 6; s++) surfaces[s].grptype = group_kind::nonsequential;
        surfaces[4].grpcode = group_position::enters;
        surfaces[5].grpcode = group_position::member;
        surfaces[6].grpcode = group_position::leaves;
        surfaces[5].nsq_act_ord = 1;
        surfaces[5].nsq_gsn_ord = 2;
        surfaces[5].nsq_con_ord = 2;
        surfaces[5].nsq_act_ref = 3;
        surfaces[5].nsq_con_ref = 3;
        grin_record* g = zeroed<grin_record>();
        g->gdt = 2;
        g->dth = 0.5;
        g->wavelength_tables =
            reinterpret_cast<double**>(mem_alloc_2d(8, max_wavelengths(), sizeof(double)));
        for (int k = 0; k < 8; k++)
            for (int w = 0; w < max_wavelengths(); w++) g->wavelength_tables[k][w] = 0.0;
        for (int w = 0; w < 3; w++) g->wavelength_tables[0][w] = 1.5 + 0.01 * w;
        surfaces[5].grin = g;
        jones_record* j = zeroed<jones_record>();
        j->jaa = 1.0;
        j->jad = 1.0;
        j->jpd = 90.0;
        surfaces[5].jones = j;

        // 6: a user-defined surface of two coefficients and an eikonal of one.
        user_surface_record* u = user_surface_record_alloc(2);
        u->ustyp = 2;
        std::snprintf(u->proc_name, sizeof u->proc_name, "%s", "sag[lib]");
        u->ut[0] = 0.0;
        u->ut[1] = 2.0;
        u->ut[2] = -3.0;
        surfaces[6].user_surface = u;
        eikonal_record* e = zeroed<eikonal_record>();
        e->kind = 2;
        std::snprintf(e->proc_name, sizeof e->proc_name, "%s", "eik");
        e->count = 1;
        e->ei[0] = 0.125;
        surfaces[6].eikonal_data = e;

        // 7 and 8: a regular lens array; 7 carries the profile values and a coating.
        surfaces[7].array_mark = array_bracket::starts;
        surfaces[8].array_mark = array_bracket::ends;
        lens_array_record* r = zeroed<lens_array_record>();
        r->ary_typ = 1;
        r->ary_xspac = 2.0;
        r->ary_yspac = 3.0;
        r->ary_yoff = 1.5;
        surfaces[7].lens_array = r;
        profile_record* f = zeroed<profile_record>();
        f->pfl = 0.5;
        f->pfm = 0.75;
        surfaces[7].profile = f;
        surfaces[7].coating_name = lens_text("QWAR");

        // 8: an interferogram and boundary data of two vertices and one face.
        ASSERT_EQ(surface_make_interferogram(8), 0);
        interferogram_record& itf = *surfaces[8].interferogram;
        std::snprintf(itf.file_name, sizeof itf.file_name, "%s", "fringes.int");
        itf.data_kind = 3;
        itf.counts[0] = 9;
        itf.data_meaning = 1;
        itf.itr = 4.0;
        itf.itm = 2;
        boundary_record* b = zeroed<boundary_record>();
        b->vertex_count = 2;
        b->face_count = 1;
        b->vertices = zeroed<boundary_vertex>(2);
        b->vertices[0] = {1.0, 2.0, 0.0, 0};
        b->vertices[1] = {-1.0, 2.0, 0.5, -1};
        b->faces = zeroed<boundary_face>();
        b->faces[0] = {{1, 2, 0, 0}};
        surfaces[8].boundary = b;

        // 9: a radial Zernike zone plate of order 2 (three terms); 1 skips to 3.
        diffractive_record* z = diffractive_record_alloc(3, 3);
        z->doe = 4;
        z->dwv = 0.5;
        z->user[0] = 0.5;
        z->user[1] = z->user[2] = 0.0;
        surfaces[9].diffractive = z;
        surfaces[9].dor = -1;
        surfaces[1].skp = 3;

        // Three configurations: the air space after 2 in configurations 2 and 3, the
        // conic of 1 in configuration 3; weights for all three.
        lens.config_item_count = 3;
        config_items[0] = config_item{1106, 2, 2, 0, 2, {}};
        config_items[0].value.d = 3.0;
        config_items[1] = config_item{1106, 2, 3, 0, 2, {}};
        config_items[1].value.d = 4.0;
        config_items[2] = config_item{1109, 1, 3, 0, 2, {}};
        config_items[2].value.d = -0.5;
        lens.maxcfg = 3;
        lens.config_weights = zeroed<config_weight_row>(3);
        lens.config_weight_count = 3;
        for (int k = 0; k < 3; k++) lens.config_weights[k] = {1.0 + k, uint8_t(k != 1)};
    }

    // The lines printed by listing `code` over first..last, each ended by "\n".
    static std::string listing_text(int code, int first = 0, int last = 0)
    {
        printed_lines().clear();
        text_output_reset();
        run_handler(list_by_command_code, code, {int_arg(0), int_arg(first), int_arg(last)});
        return joined();
    }
    static std::string joined()
    {
        std::string all;
        for (const std::string& l : printed_lines()) all += l + "\n";
        return all;
    }
};
