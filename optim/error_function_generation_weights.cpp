// The colour coordinate, the weight hooks of the quadrature rules with the user's weight
// functions, and the entry of generated operands.
#include <cmath>
#include <cstring>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/error_function_generation.h"
#include "optim/operand_language.h"
#include "runtime/messages.h"
#include "runtime/qdl_prepared_call.h"
#include "runtime/result_codes.h"
#include "messages/error_function_generation.h"

int color_mapping_active = 0;

double wavelength_to_color_coordinate(double lambda)
{
    return 2.486644 * (lambda - 0.489678) / (lambda - 0.177003);
}

double color_coordinate_to_wavelength(double t)
{
    return (0.177003 * t - 1.217654860632) / (t - 2.486644);
}

double color_coordinate_jacobian(double t)
{
    const double d = t - 2.486644;
    return 0.7775114127 / (d * d);
}

namespace {

// The compiled call of each weight function, and the name it was compiled for.
qdl_prepared_call prepared[3];

}  // namespace

void weight_functions_forget()
{
    for (qdl_prepared_call& c : prepared) c = qdl_prepared_call{};
}

const char* weight_function_name(int which)
{
    if (!lens.opt_conditions || which < 0 || which > 2) return "";
    return lens.opt_conditions->file_names[which];
}

int weight_function_call(int which, double x, double* value)
{
    const char* name = weight_function_name(which);
    if (!name[0]) return 0;
    qdl_prepared_call& call = prepared[which];
    if (call.code.empty() || call.name != name) {
        const int r = qdl_prepare_call(call, name);
        if (r != 0) return r;
    }
    return qdl_run_prepared_call(call, x, value);
}

namespace {

// The default weight times the user's value at the argument; the default alone when no
// function is named or its call fails.
double weighted(int which, double fallback, double argument)
{
    if (!weight_function_name(which)[0]) return fallback;
    double v = 0.0;
    return weight_function_call(which, argument, &v) == 0 ? fallback * v : fallback;
}

}  // namespace

double field_weight_squared(double u)
{
    return weighted(weight_function::field, 0.5, std::sqrt(u < 0.0 ? 0.0 : u));
}

double pupil_weight_squared(double u)
{
    return weighted(weight_function::pupil, 0.5, std::sqrt(u < 0.0 ? 0.0 : u));
}

double pupil_weight_radial(double r) { return weighted(weight_function::pupil, r, r); }

double color_weight(double x)
{
    if (color_mapping_active)
        return weighted(weight_function::color, color_coordinate_jacobian(x),
                        color_coordinate_to_wavelength(x));
    return weighted(weight_function::color, 1.0, x);
}

int define_named_operand(int position, const char* text, int mode, double weight,
                         double constraint_value, const char* name)
{
    if (std::strlen(name) >= sizeof(operand_record::name)) {
        return fail(msg_generated_name_too_long, name,
                    static_cast<int>(sizeof(operand_record::name) - 1));
    }
    operand_fields f;
    f.text = text;
    f.mode = mode;
    f.weight = weight;
    f.constraint_value = constraint_value;
    f.name = name;
    return define_operand(3, position, f);
}
