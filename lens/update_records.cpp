// Coordinate, pickup and polarization helpers of the lens update.
#include "lens/update_records.h"

#include <cmath>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/procedure_binding.h"
#include "numeric/rotation.h"
#include "numeric/memory.h"
#include "runtime/result_codes.h"
#include "messages/sheet_labels.h"
#include "messages/update.h"

namespace {

// Offset components at or below this magnitude count as zero, so rounding residue does not switch
// on the tilt about an offset point.
constexpr double tiny = 1e-40;

// Indices 0, 4 and 8 are the multiples of 4 below 9, which is the diagonal of a 3x3 matrix stored
// in nine consecutive values.
void set_identity(double* m)
{
    for (int i = 0; i < 9; i++) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

// Decentres d turned back by the transpose of M (kind 1: the y-z block only).
void transpose_times(const double* M, int kind, const double d[3], double out[3])
{
    // Only elements 4, 5, 7 and 8 are read here. In both branches out must be a different array
    // from d, because d is still read after out has been partly written.
    if (kind == 1) {
        out[0] = d[0];
        out[1] = M[7] * d[2] + M[4] * d[1];
        out[2] = M[8] * d[2] + M[5] * d[1];
        return;
    }
    for (int i = 0; i < 3; i++)
        out[i] = M[0 * 3 + i] * d[0] + M[1 * 3 + i] * d[1] + M[2 * 3 + i] * d[2];
}

// The surface that the traces reach at or after position r when they follow skips.
int reference_reachable(int s, int r)
{
    // Returns 0 only if the walk from surface 0 lands exactly on r. With r = 5 and a skip from 3
    // to 7, the walk arrives at 7, past r, and the reference is rejected. An r that the walk never
    // reaches before passing s is rejected too.
    int i = 0;
    while (i <= s) {
        // Follows chained skips. A target that is not ahead of i, or lies beyond the last surface,
        // ends the chain, so i can only grow.
        for (int guard = 0; guard <= lens.imsnbr; guard++) {
            const int next = surfaces[i].skp;
            if (next <= i || next > lens.imsnbr) break;
            i = next;
        }
        if (i >= r) return i == r ? 0 : msg_coordinate_reference_invalid;
        i++;
    }
    return msg_coordinate_reference_invalid;
}

}  // namespace

// Returns 0 or a message code. The order matters: picked-up values must be in place before the
// rotation is built, and the rotation before the symmetry flags and the offset shift that depend
// on it.
int decenter_tilt_update(int s)
{
    if (!surface_index_valid(s)) return 0;
    surface_record& sr = surfaces[s];
    int result = 0;
    if (decenter_record* D = sr.decenter) {
        // Pickup of another surface's decentres and tilts.
        const int p = D->pickup_source;
        // Source 0 with a nonzero sign is still a pickup, taken from surface 0.
        if (p != 0 || D->pickup_sign != 0) {
            const decenter_record* P = surface_index_valid(p) ? surfaces[p].decenter : nullptr;
            int g = 0;
            // Without a source record the surface falls back to zero decentres, tilts and offsets;
            // g stays 0, so the global coordinates are dropped as well.
            if (!P) {
                D->dcx = D->dcy = D->dcz = D->tla = D->tlb = D->tlc = 0.0;
                D->tox = D->toy = D->toz = 0.0;
            } else {
                const double f = D->pickup_sign == -1 ? -1.0 : 1.0;
                // The mode changes sign along with the values. return_coordinates_update tests for
                // a negative mode to decide whether the decentres must be turned back.
                D->dt = D->pickup_sign == -1 ? -P->dt : P->dt;
                D->dcx = f * P->dcx;
                D->dcy = f * P->dcy;
                D->dcz = f * P->dcz;
                D->tla = f * P->tla;
                D->tlb = f * P->tlb;
                D->tlc = f * P->tlc;
                // The offset point is copied unsigned, even for a reversed pickup.
                D->tox = P->tox;
                D->toy = P->toy;
                D->toz = P->toz;
                g = surfaces[p].global_coords ? surfaces[p].global_coords->pickup_source : 0;
            }
            if (g != 0) {
                if (!sr.global_coords) {
                    sr.global_coords =
                        static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
                    if (!sr.global_coords) return msg_global_coords_no_memory;
                    *sr.global_coords = decenter_record{};
                    set_identity(sr.global_coords->rotation);
                    sr.global_coords->dt = decenter_mode::decentre_then_tilt;
                }
                sr.global_coords->pickup_source = static_cast<int16_t>(g);
            } else {
                // Reached only for surfaces with a pickup; one without keeps its own global
                // coordinates.
                mem_free(sr.global_coords);
                sr.global_coords = nullptr;
            }
        }
        // 2 - 3. Mode and rotation.
        if (D->dt == decenter_mode::unset) D->dt = decenter_mode::decentre_then_tilt;
        // tlc is passed by address, so the call can change the stored angle. A surface with ben
        // set passes mode 0 instead of its own.
        const int kind =
            rotation_from_tilt_angles(D->tla, D->tlb, &D->tlc, D->rotation, sr.ben ? 0 : D->dt);
        D->rotation_kind = static_cast<uint8_t>(kind);
        if (kind == 0) {
            set_identity(D->rotation);
        } else if (kind == 1) {
            // A kind 1 rotation leaves x alone, so its x row and column are set to exact values;
            // later code then relies on the y-z block only.
            D->rotation[0] = 1.0;
            D->rotation[1] = D->rotation[2] = D->rotation[3] = D->rotation[6] = 0.0;
        }
        // Symmetry of the lens.
        if (D->dcx != 0.0 || kind == 2) lens.lensym = 0;
        // These flags are only cleared here, never set, so one surface can break the symmetry for
        // the whole lens. A dcy of 2 without tilt clears rotsym but not lensym; a dcz alone clears
        // neither.
        if (kind != 0 || D->dcx != 0.0 || D->dcy != 0.0) lens.rotsym = 0;
        // Tilt about the offset point.
        D->tilt_about_offset = 0;
        if (sr.ben) D->tox = D->toy = D->toz = 0.0;
        D->shift[0] = D->shift[1] = D->shift[2] = 0.0;
        const double o[3] = {D->tox, D->toy, D->toz};
        if (kind != 0 &&
            (std::fabs(o[0]) > tiny || std::fabs(o[1]) > tiny || std::fabs(o[2]) > tiny)) {
            D->tilt_about_offset = 1;
            const double* M = D->rotation;
            // The shift is o minus transposed M times o.
            if (kind == 2) {
                double mt[3];
                transpose_times(M, 2, o, mt);
                for (int i = 0; i < 3; i++) D->shift[i] = o[i] - mt[i];
            } else {
                // Same formula, written out for the y-z block. With M[4] = M[8] = 0, M[7] = 1,
                // M[5] = -1 and o = (0, 0, 10), the shift is (0, -10, 10).
                D->shift[0] = 0.0;
                D->shift[1] = (1.0 - M[4]) * o[1] - M[7] * o[2];
                D->shift[2] = (1.0 - M[8]) * o[2] - M[5] * o[1];
            }
        }
    }
    // The reference surface of the global or return coordinates must lie on the path.
    if (result == 0) {
        int r = 0;
        // Global coordinates take precedence over return coordinates. Reference 0 means there is
        // nothing to check.
        if (sr.global_coords) r = sr.global_coords->pickup_source;
        else if (sr.return_coords) r = sr.return_coords->pickup_source;
        if (r != 0) result = reference_reachable(s, r);
    }
    return result;
}

// Run decenter_tilt_update on the same surface first: the rotation, its kind and the shift are
// taken from the decentre record as they stand.
void return_coordinates_update(int s)
{
    if (!surface_index_valid(s) || !surfaces[s].return_coords) return;
    decenter_record& R = *surfaces[s].return_coords;
    const decenter_record* D = surfaces[s].decenter;
    R.dt = decenter_mode::decentre_then_tilt;
    if (!D) {
        R.dcx = R.dcy = R.dcz = 0.0;
        R.rotation_kind = 0;
        set_identity(R.rotation);
    } else {
        R.rotation_kind = D->rotation_kind;
        std::memcpy(R.rotation, D->rotation, sizeof R.rotation);
        const double d[3] = {D->dcx, D->dcy, D->dcz};
        double out[3] = {d[0], d[1], d[2]};
        if (D->dt < 0 && D->rotation_kind > 0)
            transpose_times(D->rotation, D->rotation_kind, d, out);
        if (D->tilt_about_offset)
            for (int i = 0; i < 3; i++) out[i] += D->shift[i];
        R.dcx = out[0];
        R.dcy = out[1];
        R.dcz = out[2];
    }
    // The offset is already folded into the decentres through the shift, so keeping it here would
    // count it twice.
    R.tox = R.toy = R.toz = 0.0;
    R.tilt_about_offset = 0;
}

void special_aperture_pickup(int s, int j)
{
    if (!surface_index_valid(s) || !surfaces[s].special_apertures || j < 0 ||
        j >= surfaces[s].numsap)
        return;
    special_aperture_entry& e = surfaces[s].special_apertures[j];
    const int p = e.pickup_surface;
    // Letters index the source's apertures from 'A' = 0, so 'C' is entry 2. A blank gives a
    // negative index and fails the test below.
    const int k = e.pickup_letter - 'A';
    const surface_record* src = surface_index_valid(p) ? &surfaces[p] : nullptr;
    if (src && src->special_apertures && k >= 0 && k < src->numsap) {
        const special_aperture_entry& f = src->special_apertures[k];
        e.ay1 = f.ay1;
        e.ay2 = f.ay2;
        e.avy3 = f.avy3;
        e.avy4 = f.avy4;
        e.ax1 = f.ax1;
        e.ax2 = f.ax2;
        e.avx3 = f.avx3;
        e.avx4 = f.avx4;
        e.aan = f.aan;
        e.atp = f.atp;
        e.aac = f.aac;
    } else {
        // A pickup that cannot be resolved is cancelled, and the entry keeps its last dimensions.
        e.pickup_surface = 0;
        e.pickup_letter = ' ';
    }
}

int curvature_pickup_apply(const surface_record& S, surface_record& T)
{
    // Curvatures and conics.
    const bool minus = T.cvtyp == curvature_kind::pickup_minus;
    const bool toric_source =
        S.toric != toric_kind::none || S.srftyp == surface_type::based_asphere;
    // cvdat is an offset added to the picked-up curvature. With cvdat = 0.01 and a source of 0.05,
    // plus gives 0.06 and minus gives -0.04. The conics below keep their sign in both cases.
    T.cv = minus ? T.cvdat - S.cv : T.cvdat + S.cv;
    if (toric_source) T.cvx = minus ? -S.cvx : S.cvx;
    T.cc = S.cc;
    T.ccx = S.ccx;
    T.toric = S.toric;
    const double sign = minus ? -1.0 : 1.0;

    // The aspheric record travels with the curvature.
    if (const asphere_record* A = S.asphere) {
        asphere_record* B = T.asphere;
        // The existing record is reused only if type and both counts match; otherwise the
        // coefficient arrays might not fit.
        if (!B || B->asp != A->asp || B->user_count != A->user_count ||
            B->working_count != A->working_count) {
            mem_free(B);
            T.asphere = nullptr;
            B = asphere_record_alloc(A->working_count, A->user_count);
            if (!B) {
                // Turns the pickup off, since the target is left without an aspheric record.
                T.cvtyp = curvature_kind::none;
                return msg_pickup_no_memory;
            }
            T.asphere = B;
        }
        B->asp = A->asp;
        B->sub_kind = A->sub_kind;
        for (int i = 0; i < A->user_count; i++) B->user[i] = sign * A->user[i];
        // Only the user coefficients were copied, so the record is flagged as changed.
        B->refresh = 1;
    } else if (T.asphere && T.asphere->asp == asphere_kind::numbered) {
        // Only a numbered asphere is removed when the source has none; other kinds stay on the
        // target.
        mem_free(T.asphere);
        T.asphere = nullptr;
    }

    // So does a spline profile or point surface.
    if (const spline_record* P = S.spline) {
        spline_record* Q = T.spline;
        if (!Q || Q->point_count != P->point_count) {
            spline_record_free(Q);
            T.spline = nullptr;
            // For a point surface the allocator is asked for one less than the stored count, so 10
            // points request 9. The full count is written after the copy.
            Q = spline_record_alloc(P->kind == spline_kind::point_surface ? P->point_count - 1
                                                                          : P->point_count);
            if (!Q) return msg_pickup_no_memory;
            T.spline = Q;
        }
        if (P->kind == spline_kind::solved_profile || P->kind == spline_kind::point_surface)
            Q->kind = P->kind;
        for (int i = 0; i < P->point_count; i++) {
            if (P->kind == spline_kind::point_surface) {
                Q->abcy[i] = P->abcy[i];
                Q->abcx[i] = P->abcx[i];
                Q->row_m2[i] = P->row_m2[i];
                // A minus pickup mirrors the surface along z, so only abcz, or ss for a profile,
                // changes sign.
                Q->abcz[i] = sign * P->abcz[i];
            } else {
                Q->sh[i] = P->sh[i];
                Q->ss[i] = sign * P->ss[i];
            }
        }
        Q->point_count = P->point_count;
        Q->refit = 1;
    }
    return 0;
}

int diffractive_pickup_apply(const surface_record& S, surface_record& T, int source_number)
{
    const diffractive_record* A = S.diffractive;
    if (!A) return 0;
    diffractive_record* B = T.diffractive;
    if (!B || B->doe != A->doe || B->user_count != A->user_count) {
        // Unbinding has to come before the free, because the record holds the module and procedure
        // handles.
        if (B) unbind_doe_proc(B);
        mem_free(B);
        T.diffractive = nullptr;
        B = diffractive_record_alloc(A->working_count, A->user_count);
        if (!B) return msg_pickup_no_memory;
        B->doe = A->doe;
        B->zrt = A->zrt;
        std::memcpy(B->proc_name, A->proc_name, sizeof B->proc_name);
        B->dfcsn = static_cast<int16_t>(source_number);
        B->module = B->procedure = nullptr;
        T.diffractive = B;
    }
    // Unlike the aspheric coefficients, these are copied without a sign change.
    for (int i = 0; i < A->user_count; i++) B->user[i] = A->user[i];
    B->dwv = A->dwv;
    T.kco = S.kco;
    T.kdp = S.kdp;
    if (A->doe == diffractive_kind::user_phase) {
        // A reused record may still carry another procedure name, so the name is copied again
        // before binding.
        std::memcpy(B->proc_name, A->proc_name, sizeof B->proc_name);
        if (bind_doe_proc(B) != 0) {
            // After a failed bind the name is emptied and the refresh flag is not set.
            B->proc_name[0] = '\0';
            return result_message_in_buffer;
        }
    }
    B->refresh = 1;
    return 0;
}

void jones_matrix_from_polar(jones_record* rec)
{
    if (!rec) return;
    const double pairs[4][2] = {
        {rec->jaa, rec->jpa}, {rec->jab, rec->jpb}, {rec->jac, rec->jpc}, {rec->jad, rec->jpd}};
    for (int k = 0; k < 4; k++) {
        // Phases are in degrees and are reduced to within one turn before use. Amplitude 2 at 450
        // degrees becomes 90 degrees, giving a real part of about 0 and an imaginary part of 2.
        const double phi = std::fmod(pairs[k][1] * 0.017453292519943295, 6.283185307179586);
        rec->matrix[k][0] = pairs[k][0] * std::cos(phi);
        rec->matrix[k][1] = pairs[k][0] * std::sin(phi);
    }
}
