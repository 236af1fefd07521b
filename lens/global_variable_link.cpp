/*
 * Passes the lens's notices of changed sizes and texts to the global-variable table through the
 * function pointers in global_variables; each call tests its entry first, so it does nothing while
 * that entry is null.
 */
#include "lens/global_variable_link.h"

#include "runtime/service_tables.h"

global_variable_services global_variables;

void global_variable_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, global_variables, VK_ENTRY(resize), VK_ENTRY(raise_as_dimension),
                  VK_ENTRY(copy_lens_texts));
}

void globaldata_resize()
{
    if (global_variables.resize) global_variables.resize();
}

void globaldata_raise_as_dimension(int count)
{
    if (global_variables.raise_as_dimension) global_variables.raise_as_dimension(count);
}

void globaldata_copy_lens_texts(const char* lens_title, const char* designer_name)
{
    if (global_variables.copy_lens_texts)
        global_variables.copy_lens_texts(lens_title, designer_name);
}
