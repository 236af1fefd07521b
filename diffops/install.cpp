/*
 * Plugs the diffraction cache and operand functions into two service tables.
 */
#include "diffops/install.h"

#include "diffops/diffraction_cache.h"
#include "diffops/operand_eval.h"
#include "lens/analysis_services.h"
#include "optim/error_function.h"

void diffops_install()
{
    analysis_service.diffraction_cache_free = diffraction_cache_release;
    // Assigns the whole record, so entries not named here return to their defaults.
    diffraction_operand_service = {
        .eval_operand = eval_diffraction_operand,
        .cache_init = diffraction_cache_init,
    };
}
