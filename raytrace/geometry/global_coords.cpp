/*
 * Places each surface of the lens in one global system and converts points, directions and
 * decentre records between frames. A frame is twelve doubles, three rows of four, with the
 * rotation in the first three columns and the translation in the last. compute_global_coordinates
 * walks the surfaces in order, multiplies each local frame onto the frame it hangs from and stores
 * the product in the surface, together with a flag telling whether it is rotated. The conversion
 * functions only read these stored frames, so the pass must have run first.
 * surface_decenter_tilt_from_global goes the other way, from stored frames back to decentres,
 * angles and thicknesses.
 */
#include "raytrace/geometry/global_coords.h"

#include <cmath>

#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/rotation.h"
#include "raytrace/ray_record.h"

// Both view matrices are the identity until view_rotation_matrix fills them.
double settings_view_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
double drawing_view_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
int drawing_view_angles[2] = {0, 0};

namespace {

double* frame_of(surface_record& s) { return &s.global_frame[0][0]; }
const double* frame_of(const surface_record& s) { return &s.global_frame[0][0]; }

void copy_frame(const double* src, double* dst)
{
    for (int i = 0; i < 12; ++i) dst[i] = src[i];
}

// The full 3x3 tilt matrix of a record (kind 1 keeps only its y-z block).
void tilt_matrix(const decenter_record* dt, double* m)
{
    // Indices 0, 4 and 8 are the diagonal, so a missing record or kind 0 yields the identity.
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
    if (!dt || dt->rotation_kind == 0) return;
    if (dt->rotation_kind >= 2) {
        for (int i = 0; i < 9; ++i) m[i] = dt->rotation[i];
    } else {
        m[4] = dt->rotation[4];
        m[5] = dt->rotation[5];
        m[7] = dt->rotation[7];
        m[8] = dt->rotation[8];
    }
}

// Clears rounding residue, so that an offset such as 3e-15 is written back as exactly 0.
double zero_small(double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; }

// Saved frames of the surfaces whose record has bcr set, for the length of one pass.
struct saved_frames {
    double* frames = nullptr;  // 12 per surface
    unsigned char* have = nullptr;
    int count = 0;
    ~saved_frames()
    {
        mem_free(frames);
        mem_free(have);
    }
    // Allocates on the first record with bcr set, so a lens without one costs no memory. Later
    // calls return at once.
    bool ensure(int n)
    {
        if (frames) return true;
        frames = static_cast<double*>(mem_alloc_array(n * 12, sizeof(double)));
        have = static_cast<unsigned char*>(mem_alloc_array(n, 1));
        if (!frames || !have) return false;
        for (int i = 0; i < n; ++i) have[i] = 0;
        count = n;
        return true;
    }
    void store(int s, const double* f)
    {
        // Before ensure has succeeded, count is 0 and nothing is stored.
        if (!frames || s < 0 || s >= count) return;
        copy_frame(f, frames + 12 * s);
        have[s] = 1;
    }
    // The saved frame of s when it has one, else its global frame.
    const double* preferred(int s) const
    {
        if (frames && s >= 0 && s < count && have[s]) return frames + 12 * s;
        return frame_of(surfaces[s]);
    }
};

bool in_lens(int n) { return surfaces && n >= 0 && n <= lens.imsnbr; }

}  // namespace

void frame_set_identity(surface_record* s) { frame_set_identity_raw(frame_of(*s)); }

int frame_rotation_flag(const surface_record* s) { return frame_rotation_flag_raw(frame_of(*s)); }

void surface_local_frame(const surface_record* s, double t, double* f)
{
    const decenter_record* dt = s->decenter;
    double m[9];
    tilt_matrix(dt, m);
    // Rotation: the transpose of the tilt matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f[4 * i + j] = m[3 * j + i];
    // Without a decentre the surface simply sits at distance t along its parent's z axis.
    double tr[3] = {0.0, 0.0, t};
    if (dt && dt->dt != decenter_mode::unset) {
        // Positive modes decentre first, so the offsets are along the parent's axes and are used
        // as they stand.
        if (dt->dt > 0) {
            tr[0] = dt->dcx;
            tr[1] = dt->dcy;
            tr[2] = dt->dcz + t;
        } else {
            // Here the tilt comes first, so the offsets lie along the tilted axes and are turned
            // into the parent's. With a second column of (0, 0.8, 0.6), dcy = 10 and t = 2 the
            // translation is (0, 8, 8). t is added afterwards because it runs along the untilted
            // axis.
            const double d[3] = {dt->dcx, dt->dcy, dt->dcz};
            for (int i = 0; i < 3; ++i)
                tr[i] = f[4 * i] * d[0] + f[4 * i + 1] * d[1] + f[4 * i + 2] * d[2];
            tr[2] += t;
        }
        if (dt->tilt_about_offset)
            for (int i = 0; i < 3; ++i) tr[i] += dt->shift[i];
    }
    for (int i = 0; i < 3; ++i) f[4 * i + 3] = tr[i];
}

void record_from_frames(decenter_record* rec, const double* a, const double* b)
{
    double c[12];
    frame_relative(a, b, c);
    // The record holds the transpose of the frame's rotation, matching the transpose taken in
    // surface_local_frame.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rec->rotation[3 * i + j] = c[4 * j + i];
    rec->dcx = c[3];
    rec->dcy = c[7];
    rec->dcz = c[11];
    // The translation of c is already in the axes of a, which is what this mode expects. The tilt
    // offset is cleared because c contains the whole displacement.
    rec->dt = decenter_mode::decentre_then_tilt;
    rec->tox = rec->toy = rec->toz = 0.0;
    rec->tilt_about_offset = 0;
    const auto big = [](double v) { return std::fabs(v) >= 1e-10; };
    // Elements that mix x with y or z need the full matrix, kind 2. Mixing of y and z alone is
    // kind 1. The sign tests catch half turns, which have no off-diagonal elements: diag(-1, -1,
    // 1) gives kind 2 and diag(1, -1, -1) kind 1.
    if (big(c[1]) || big(c[2]) || big(c[4]) || big(c[8]) || c[0] <= 0) rec->rotation_kind = 2;
    else if (big(c[6]) || big(c[9]) || c[5] <= 0 || c[10] <= 0) rec->rotation_kind = 1;
    else rec->rotation_kind = 0;
}

void compute_global_coordinates(int last)
{
    if (!surfaces) return;
    // Any other value of last forces a new pass, even when the frames are valid.
    if (lens.global_coords_valid && last == 0) return;
    const int imsnbr = lens.imsnbr;
    // Surface 0 serves as the global origin while the pass runs, for records that refer to it. Its
    // real frame is set at the end.
    frame_set_identity(&surfaces[0]);
    const int L = last < 1 ? imsnbr : (last > imsnbr ? imsnbr : last);
    saved_frames saved;
    // P is the frame the next surface hangs from and t the distance to it. D is P advanced by t,
    // own the local frame, and next the frame that becomes P.
    double P[12], D[12], own[12], next[12];
    bool have_parent = false, group_entry = false;
    double t = 0.0;
    for (int s = 1; s <= L; ++s) {
        // Skip links: the linked surface takes the place of the one at hand.
        bool end_after = false;
        // Only forward links are followed. If surface 4 links to 7, the walk goes on at 7 and the
        // frames of 4 to 6 are not touched. A link beyond the last wanted surface makes the
        // present one the last.
        for (int guard = 0; surfaces[s].skp != 0 && guard <= imsnbr; ++guard) {
            const int target = surfaces[s].skp;
            if (target <= s) break;
            if (target > L) {
                end_after = true;
                break;
            }
            s = target;
        }
        surface_record& sr = surfaces[s];
        const decenter_record* dt = sr.decenter;
        if (dt && dt->bcr && !saved.ensure(imsnbr + 1))
            return;  // out of memory: frames stay as they were

        // Members of a non-sequential group all hang from the frame left by the entering surface,
        // with no thickness added. P and t stay unchanged meanwhile, so the first surface after
        // the members is also placed from the entry, at its thickness.
        if (group_entry && sr.grpcode == group_position::member) {
            surface_local_frame(&sr, 0.0, own);
            frame_multiply(P, own, frame_of(sr));
            sr.frame_rotated = static_cast<uint8_t>(frame_rotation_flag(&sr));
            if (end_after) break;
            continue;
        }
        const decenter_record* rco = sr.return_coords;
        const decenter_record* gc = sr.global_coords;
        const int rco_to = rco ? rco->pickup_source : -1;
        if (!have_parent) {
            // The first surface defines the global origin: its frame is just its own decentre and
            // tilt, without a thickness.
            surface_local_frame(&sr, 0.0, frame_of(sr));
            if (rco) frame_set_identity_raw(next);
            else copy_frame(frame_of(sr), next);
            if (dt && dt->bcr) {
                double id[12];
                frame_set_identity_raw(id);
                saved.store(s, id);
            }
            have_parent = true;
        } else {
            // D must be taken before the global reference replaces P and clears t, because it
            // keeps the place reached by following the thicknesses.
            if (gc || (rco && rco_to == s)) frame_advance_z(t, P, D);
            if (gc) {
                t = 0.0;
                const int ref = gc->pickup_source;
                // The surface now hangs from its reference, and t = 0 drops the thickness before
                // it. A reference outside the lens leaves P as it was.
                if (in_lens(ref)) copy_frame(saved.preferred(ref), P);
                if (last > 0) record_from_frames(sr.global_coords, P, D);
            }
            // Saves the frame before this surface's own decentre and tilt. Later references to the
            // surface then get this one through preferred.
            if (dt && dt->bcr) {
                double adv[12];
                frame_advance_z(t, P, adv);
                saved.store(s, adv);
            }
            surface_local_frame(&sr, t, own);
            frame_multiply(P, own, frame_of(sr));
            if (rco) {
                if (rco_to == s) {
                    // A return to the surface itself goes back to the axes before its decentre:
                    // the global reference if it has one, else D.
                    if (gc && in_lens(gc->pickup_source))
                        copy_frame(saved.preferred(gc->pickup_source), next);
                    else copy_frame(D, next);
                } else if (in_lens(rco_to)) {
                    copy_frame(saved.preferred(rco_to), next);
                } else {
                    copy_frame(frame_of(sr), next);
                }
                // The record is refreshed with the surface's frame as seen from the frame returned
                // to. A return to itself without a global reference keeps its record.
                if (last > 0 && !(rco_to == s && !gc))
                    record_from_frames(sr.return_coords, next, frame_of(sr));
            } else {
                copy_frame(frame_of(sr), next);
            }
        }
        // A bend turns the axis after the surface by its tilt once more.
        if (sr.ben && !rco && dt && dt->rotation_kind != 0) {
            double m[9], turn[12];
            tilt_matrix(dt, m);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) turn[4 * i + j] = m[3 * j + i];
                turn[4 * i + 3] = 0.0;
            }
            frame_multiply(next, turn, next);
        }
        t = sr.th;
        // The image surface's own th is added to the gap in front of it: 50 and 0.2 place it at
        // 50.2.
        if (s == imsnbr - 1) t += surfaces[imsnbr].th;
        group_entry =
            sr.grptype == group_kind::nonsequential && sr.grpcode == group_position::enters;
        sr.frame_rotated = static_cast<uint8_t>(frame_rotation_flag(&sr));
        copy_frame(next, P);
        if (end_after) break;
    }
    if (L == imsnbr) {
        // The object lies before the origin: a thickness of 100 puts it at z = -100.
        surface_local_frame(&surfaces[0], -surfaces[0].th, frame_of(surfaces[0]));
        surfaces[0].frame_rotated = static_cast<uint8_t>(frame_rotation_flag(&surfaces[0]));
        lens.global_coords_valid = 1;
    } else {
        // A partial pass leaves later frames old, so the next call with 0 must compute them again.
        lens.global_coords_valid = 0;
    }
}

void surface_decenter_tilt_from_global(int s, int ref)
{
    // Surface 0 is refused because the thickness of surface s - 1 is rewritten below.
    if (!surfaces || s < 1 || s > lens.imsnbr) return;
    decenter_record* dt = surfaces[s].decenter;
    if (!dt) return;
    compute_global_coordinates(0);
    double A[12];
    const surface_record& before = surfaces[s - 1];
    // A is the frame the new values are measured from: the given reference, else the target of the
    // previous surface's coordinate return, else the previous surface with its bend applied as in
    // the forward pass.
    if (ref != 0 && in_lens(ref)) {
        copy_frame(frame_of(surfaces[ref]), A);
    } else if (before.return_coords && in_lens(before.return_coords->pickup_source)) {
        copy_frame(frame_of(surfaces[before.return_coords->pickup_source]), A);
    } else {
        copy_frame(frame_of(before), A);
        if (before.ben && before.decenter && before.decenter->rotation_kind != 0) {
            double m[9], turn[12];
            tilt_matrix(before.decenter, m);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) turn[4 * i + j] = m[3 * j + i];
                turn[4 * i + 3] = 0.0;
            }
            frame_multiply(A, turn, A);
        }
    }
    double C[12];
    frame_relative(A, frame_of(surfaces[s]), C);
    const double c11 = C[0], c12 = C[1], c13 = C[2], c21 = C[4], c22 = C[5], c23 = C[6],
                 c33 = C[10];
    // General case: d is the cosine of tlb and is positive, so it can be divided out of the other
    // two angles. With c13 = -0.5, c23 = 0 and c33 = 0.866, d is 0.866 and tlb is 30 degrees.
    if (std::fabs(c13) >= 1e-10 && (std::fabs(c23) >= 1e-10 || std::fabs(c33) >= 1e-10)) {
        const double d = std::sqrt(c23 * c23 + c33 * c33);
        dt->tlb = angle_from_sin_cos(-c13, d);
        dt->tlc = angle_from_sin_cos(-c12 / d, c11 / d);
        dt->tla = angle_from_sin_cos(c23 / d, c33 / d);
    } else if (std::fabs(c13) >= 1e-10) {
        // With tlb at plus or minus 90 degrees the other two tilts turn about the same line and
        // only their combination is fixed, so tlc is set to 0 and tla takes all of it.
        dt->tlc = 0.0;
        double v;
        if (c13 <= 0) {
            dt->tlb = 90.0;
            v = c21;
        } else {
            dt->tlb = -90.0;
            v = -c21;
        }
        dt->tla = angle_from_sin_cos(v, c22);
    } else {
        dt->tlb = 0.0;
        dt->tla = angle_from_sin_cos(c23, c33);
        dt->tlc = angle_from_sin_cos(-c12, c11);
    }
    dt->dcx = zero_small(C[3]);
    dt->dcy = zero_small(C[7]);
    const double c34 = zero_small(C[11]);
    // Relative to the previous surface the axial distance becomes its thickness. With an explicit
    // reference it goes into dcz, and the thickness is zeroed so that it is not counted twice.
    if (ref == 0) {
        surfaces[s - 1].th = c34;
        dt->dcz = 0.0;
    } else {
        surfaces[s - 1].th = 0.0;
        dt->dcz = c34;
    }
    dt->pickup_source = 0;
    dt->pickup_sign = 0;
    dt->rotation_kind = 0;
    dt->dt = decenter_mode::decentre_then_tilt;
    dt->tox = dt->toy = dt->toz = 0.0;
    dt->tilt_about_offset = 0;
    // The thickness just written is a plain number, so its former kind is dropped along with the
    // pickup of the decentre.
    surfaces[s - 1].thtyp = thickness_kind::none;
}

void view_rotation_matrix(int which)
{
    if (which == 1) {
        const drawing_conditions_record* dc = lens.drawing_conditions;
        // Without drawing conditions both angles are 0.
        view_matrix_from_angles(dc ? dc->dlva : 0, dc ? dc->dlha : 0, settings_view_matrix);
    } else {
        view_matrix_from_angles(drawing_view_angles[0], drawing_view_angles[1],
                                drawing_view_matrix);
    }
}

void surface_point_to_global(const double* p, const surface_record* s, double* out)
{
    surface_xyz_to_global(p[0], p[1], p[2], s, out);
}

void surface_xyz_to_global(double x, double y, double z, const surface_record* s, double* out)
{
    const double* f = frame_of(*s);
    // An unrotated frame needs only the shift, so frame_rotated must be refreshed whenever the
    // frame is rewritten.
    if (s->frame_rotated) {
        out[0] = f[0] * x + f[1] * y + f[2] * z + f[3];
        out[1] = f[4] * x + f[5] * y + f[6] * z + f[7];
        out[2] = f[8] * x + f[9] * y + f[10] * z + f[11];
    } else {
        out[0] = x + f[3];
        out[1] = y + f[7];
        out[2] = z + f[11];
    }
}

// A direction has no position, so the translation column is left out.
void surface_dir_to_global(double x, double y, double z, const surface_record* s, double* out)
{
    const double* f = frame_of(*s);
    if (s->frame_rotated) {
        out[0] = f[0] * x + f[1] * y + f[2] * z;
        out[1] = f[4] * x + f[5] * y + f[6] * z;
        out[2] = f[8] * x + f[9] * y + f[10] * z;
    } else {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
}

void surface_rotate_to_global(double* v, int surface, int add_translation)
{
    if (!in_lens(surface)) return;
    const surface_record& s = surfaces[surface];
    double out[3];
    surface_dir_to_global(v[0], v[1], v[2], &s, out);
    const double* f = frame_of(s);
    if (add_translation) {
        out[0] += f[3];
        out[1] += f[7];
        out[2] += f[11];
    }
    v[0] = out[0];
    v[1] = out[1];
    v[2] = out[2];
}

void transform_point_between_surfaces(double* p, int i, int j, int add_translation)
{
    if (!in_lens(i)) return;
    double F[12];
    // Surface 1 as a target means the global system, even if it has a decentre of its own. A
    // number outside the lens is treated likewise.
    if (j < 2 || !in_lens(j)) {
        copy_frame(frame_of(surfaces[i]), F);
        // The rotation part is replaced by an exact identity, so residue too small for the flag
        // does not enter and the result agrees with surface_xyz_to_global.
        if (!surfaces[i].frame_rotated) {
            const double keep[3] = {F[3], F[7], F[11]};
            frame_set_identity_raw(F);
            F[3] = keep[0];
            F[7] = keep[1];
            F[11] = keep[2];
        }
    } else {
        frame_relative(frame_of(surfaces[j]), frame_of(surfaces[i]), F);
    }
    // The input is copied first because p is overwritten row by row.
    const double x = p[0], y = p[1], z = p[2];
    for (int r = 0; r < 3; ++r) {
        p[r] = F[4 * r] * x + F[4 * r + 1] * y + F[4 * r + 2] * z;
        if (add_translation) p[r] += F[4 * r + 3];
    }
}
