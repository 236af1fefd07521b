#include "optim/item_access.h"

#include "lens/lens_data.h"
#include "lens/optimisation_link.h"
#include "runtime/service_tables.h"

item_access_services item_access;

void item_access_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, item_access, get);
    VK_NOTE_EMPTY(out, item_access, check_index);
}

namespace {
bool surface_ok(int s) { return surfaces && s >= 0 && s <= lens.imsnbr; }
}  // namespace

double opt_item_get(int code, int s, int sub)
{
    if (item_access.get) return item_access.get(code, s, sub);
    if (!surface_ok(s)) return 0.0;
    if (code == lens_item::curvature) return surfaces[s].cv;
    if (code == lens_item::thickness) return surfaces[s].th;
    return 0.0;
}

void opt_item_set(variable_record& v, double value)
{
    if (optimiser.set_variable_item) {
        lens_item_set(&v, value);
        return;
    }
    v.value = value;
    if (!surface_ok(v.surface)) return;
    if (v.item_code == lens_item::curvature) surfaces[v.surface].cv = value;
    else if (v.item_code == lens_item::thickness) surfaces[v.surface].th = value;
    else return;
    lens.lens_changed = 1;
}

int opt_item_check_index(int code, int sub, int s)
{
    if (item_access.check_index) return item_access.check_index(code, sub, s);
    return sub == 0 ? 0 : 1;
}
