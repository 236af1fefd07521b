/*
 * Defines the library's one shared state record and error hook.
 */
#include "numeric/work_state.h"

numeric_work_record numeric_work_state;
numeric_error_fn numeric_error_hook = nullptr;
