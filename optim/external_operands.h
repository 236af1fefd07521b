// External operand components: the operand function named in the optimisation conditions as
// "procedure[library]" is bound to an extension-library procedure, which fills an array of
// results that the external components read by their index.
#pragma once

struct opt_conditions_record;

// Form of an external operand procedure: n results, of which it writes its configuration's.
using ext_operand_procedure = void (*)(int n, double* values);

// Releases the procedure bound before and binds the conditions' operand function. 0 when a
// procedure is bound or when the name has no library part (it names a command-language
// function then); -211 or -212 from the binding, with nothing bound.
int bind_operand_function(opt_conditions_record* conditions);
// Releases the bound procedure and its library, if any.
void release_operand_function();

// The external components at the evaluation cursor: the bound procedure runs once with the
// result array and each component takes the result of its index; without a procedure every
// component is 0.
void eval_external_components();
