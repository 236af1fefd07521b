#include "diffops/install.h"

#include "diffops/diffraction_cache.h"
#include "diffops/operand_eval.h"
#include "diffops/tol_diffraction_eval.h"
#include "diffops/tol_diffraction_fields.h"
#include "lens/analysis_services.h"
#include "optim/error_function.h"
#include "runtime/service_tables.h"

void diffops_install()
{
    fill_given(analysis_service, {.diffraction_cache_free = diffraction_cache_release});
    fill_given(diffraction_operand_service,
               {.eval_operand = eval_diffraction_operand, .cache_init = diffraction_cache_init});
    fill_given(iq_diffraction_service, {.cache_init_tol = diffraction_cache_init_tol,
                                        .evaluate = tol_diffraction_eval,
                                        .prepare_items = tol_diffraction_items_prepare,
                                        .evaluate_item = tol_diffraction_eval_item,
                                        .rms_pair_variances = tol_rms_pair_variances_of,
                                        .evaluate_fields = tol_diffraction_eval_fields,
                                        .evaluate_field_items = tol_diffraction_eval_field_items,
                                        .compensator_matrix = tol_compensator_matrix,
                                        .compensator_solve = tol_compensator_solve,
                                        .compensated_rms = tol_compensated_rms_wavefront,
                                        .reserve_single_copies = tol_reserve_single_copies,
                                        .compensated_rms_pairs = tol_compensated_rms_pairs,
                                        .compensated_mtf = tol_compensated_mtf,
                                        .compact_values = diffraction_cache_compact_values,
                                        .compact_indices = diffraction_cache_compact_indices,
                                        .free_surface = diffraction_cache_free_surface});
}
