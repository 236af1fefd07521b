// The statement and expression compiler: one pass over the tokens, jumps through labels and
// fix-ups patched after a successful compile, calls with every argument form, and the
// library mode that compiles whole functions (arguments, declarations, return values).
//
// Design: a recursive-descent compiler that emits bytecode as it reads the tokens, in one
// pass and without a syntax tree. A forward jump names a label; each use of a label is a
// fix-up, patched only once the whole compile succeeded, so a failed compile leaves no
// half-patched code. Each statement is compiled in a context: 0 for a statement alone (the
// top level, a loop's body), 1 within braces or an if, and 2 and up directly within the
// switch whose table is switches[context - 2], so that "case" finds its table; break and
// continue take the labels passed down from the nearest loop or switch. A switch's jump
// table follows its body, which jumps past it. The first error is kept in err (with its
// token and line) and every level returns as soon as err is set.
#include "runtime/qdl_compiler.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include "runtime/command_record.h"

#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_lexer.h"

#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// new_label and add_fixup turn these two limits into the overflow flag rather than an immediate
// error, so the compile runs on with dummy data and ends in msg_program_too_large.
constexpr int MAX_LABELS = 1023;
constexpr int MAX_FIXUPS = 1024;
// compile_case_label fails with msg_program_too_large when one switch already holds this many case
// values; default is stored apart and does not count.
constexpr int MAX_CASES = 255;
// Depth of the contexts stack that compile_call may push to while it reads calls; one more context
// fails with msg_too_many_nested_command_contexts.
constexpr int MAX_CONTEXTS = 5;
// A text argument holds at most 259 characters, as a string literal (the longest text a lens
// record keeps, a file name, goes through the lens file line that writes it).
constexpr size_t TEXT_ARGUMENT_MAX = 259;
// Upper bound of the argument loop for a call with an open argument list. read_header holds
// library functions to the same number of parameters.
constexpr int MAX_ARGUMENTS = 24;
// Applied separately to expression_depth and statement_depth, each counted by a guard object that
// also counts down on an early return.
constexpr int MAX_NESTING = 200;

// A parameter or declared variable of a library function. Parameters take slots 0, 1, 2 and so on
// in header order and declarations go on from there. The kind (1 int, 2 double, 3 char) is also
// the reference byte that find_variable hands out for a local.
struct local_variable {
    std::string name;
    int slot = 0;
    int kind = 0;
    int dims = 0;
};

// Targets are offsets into out, taken when the label is compiled, so they need no fix-up. A
// default_target of -1 means that no default was seen, and compile_switch then writes the offset
// just behind the table.
struct switch_table {
    std::vector<std::pair<int, int>> entries;  // case value, target
    int default_target = -1;
};

// What find_variable returns, whichever of the two sources the variable came from. The bits of ref
// decide the width of the number in the bytecode: 16 bits for a built-in or global variable, one
// byte for a local slot.
struct variable_info {
    int ref = 0;     // reference byte without the element bit
    int number = 0;  // built-in or global number, or local slot
    int dims = 0;
    int kind = 0;
};

// Everything the compiler keeps between its functions: the state of one compile and, in
// library mode, of the function being compiled. compile_text resets the per-compile part;
// qdl_compiler_reset() all of it.
struct compile_state {
    // Offsets in labels, fix-ups and case tables count from the first byte of this buffer.
    // compile_text copies it to the code area only after success, so a failed compile leaves the
    // area as it was.
    std::vector<uint8_t> out;  // code written so far
    size_t space = 0;          // bytes the code may take
    // Kept apart from err so that reading goes on after a limit is hit. It becomes an error only
    // at the end, and only when no earlier error was recorded.
    bool overflow = false;     // a limit was passed (code, labels, fix-ups, cases)
    int err = 0;               // first error of the compile
    // Labels are numbered from 1 and label n is stored at index n - 1, which leaves 0 free to mean
    // "no loop or switch here" in the break and continue parameters.
    std::vector<int> labels;   // offset of each label, -1 until placed
    std::vector<std::pair<size_t, int>> fixups;  // code offset and the label it jumps to
    // Set only for assignments and increments at nesting 0. Together with command_call it decides
    // whether compile_expression_list adds ST_SHOW_VALUE.
    bool side_effect = false;                    // the statement so far assigns or calls
    bool command_call = false;                   // the statement so far calls a command
    bool expression_alone = false;               // compiling one expression, not statements
    bool at_statement_start = false;
    // The token that closes the construct being compiled. ends_expression, ends_statement and
    // compile_raw_text read it, so a function that opens a bracketed part sets it and puts the old
    // value back afterwards.
    int expected_terminator = TOK_END;
    std::vector<char> contexts;          // context letters of the running code
    std::vector<switch_table> switches;  // case tables of the open switches
    // Remembered so that a "?" as the last written argument also makes the arguments after it
    // asked ones, instead of omitted ones.
    int last_argument_form = 0;          // the form written for the previous argument (ARG_ASK)
    uint32_t default_mask = 0;  // arguments of the call that list items chosen before default
    // Neither depth counter is cleared by reset_compile; the guards bring them back to 0 when the
    // recursion unwinds, after an error too.
    int statement_depth = 0;
    int expression_depth = 0;
    std::string error_text;  // token at which the compile failed
    int error_line = 0;      // its line, when lines are counted
    // Library mode: the function being compiled.
    bool function_mode = false;
    std::vector<local_variable> locals;
    int next_slot = 0;
};
compile_state compiler;

// The short names the compiler's functions use for the fields above.
std::vector<uint8_t>& out = compiler.out;
size_t& space = compiler.space;
bool& overflow = compiler.overflow;
int& err = compiler.err;
std::vector<int>& labels = compiler.labels;
std::vector<std::pair<size_t, int>>& fixups = compiler.fixups;
bool& side_effect = compiler.side_effect;
bool& command_call = compiler.command_call;
bool& expression_alone = compiler.expression_alone;
bool& at_statement_start = compiler.at_statement_start;
int& expected_terminator = compiler.expected_terminator;
std::vector<char>& contexts = compiler.contexts;
std::vector<switch_table>& switches = compiler.switches;
int& last_argument_form = compiler.last_argument_form;
uint32_t& call_default_mask = compiler.default_mask;
int& statement_depth = compiler.statement_depth;
int& expression_depth = compiler.expression_depth;
bool& function_mode = compiler.function_mode;
std::vector<local_variable>& locals = compiler.locals;
int& next_slot = compiler.next_slot;

}  // namespace

std::string& compile_error_text = compiler.error_text;
int& compile_error_line = compiler.error_line;

// The state is assigned into the same object, so the references declared above, and the exported
// error text and line, stay bound to its fields.
void qdl_compiler_reset() { compiler = compile_state{}; }

namespace {

// The errors of a limit of the reader or the compiler: they stand as they are, even when the
// text ended at the point of failure.
bool compile_limit_passed(int code)
{
    return code == msg_token_too_long || code == msg_pushback_full ||
           code == msg_statements_nested_too_deeply || code == msg_program_too_large ||
           code == msg_too_many_nested_command_contexts;
}

// Only the first failure is kept, because later ones are usually its consequences. The text shown
// is the word as typed, the content of a string, or else the token's text or, if that is empty,
// its raw form.
void fail(int code)
{
    if (err) return;
    err = code;
    const qdl_token& t = current_token;
    compile_error_text = t.code == TOK_WORD     ? t.typed
                         : t.code == TOK_STRING ? t.text
                         : t.text.empty()       ? t.raw
                                                : t.text;
    // A comma token can carry a blank as its text, when a blank separated two arguments; quoting a
    // blank in a message would tell the user nothing, so the text is cleared.
    if (t.code == TOK_COMMA && t.text == " ") compile_error_text.clear();
    compile_error_line = lex_line;
}

// The lexer reports its own errors as negative token codes, and here they become the compile
// error. Code that calls lex_next_token directly has to look at the token code itself.
void lex()
{
    lex_next_token();
    if (current_token.code < 0 && !err) fail(current_token.code);
}

// A byte that does not fit is dropped and out stops growing. An offset noted before an emit may
// therefore lie past the end, which is why later changes to out are guarded by a comparison with
// its size.
void emit(int b)
{
    if (out.size() >= space) {
        overflow = true;
        return;
    }
    out.push_back(static_cast<uint8_t>(b));
}

// High byte first, the order that patch_fixups also writes and decode_slot reads. Constants are
// different: they are copied in the machine's own byte order.
void emit16(int v)
{
    emit((v >> 8) & 0xFF);
    emit(v & 0xFF);
}

// At the limit the number 1 is returned, a label that exists, so callers need no error path; the
// overflow flag already makes the compile fail.
int new_label()
{
    if (static_cast<int>(labels.size()) >= MAX_LABELS) {
        overflow = true;
        return 1;
    }
    labels.push_back(-1);
    return static_cast<int>(labels.size());
}

void place_label(int label)
{
    if (label >= 1 && label <= static_cast<int>(labels.size()))
        labels[static_cast<size_t>(label - 1)] = static_cast<int>(out.size());
}

// The offset of the two placeholder bytes is noted before they are written. They are written even
// when the fix-up table is full, so the layout of the code does not depend on the limit.
void add_fixup(int label)
{
    if (static_cast<int>(fixups.size()) >= MAX_FIXUPS) overflow = true;
    else fixups.emplace_back(out.size(), label);
    emit16(0);
}

void emit_jump(int statement, int label)
{
    emit(statement);
    add_fixup(label);
}

bool ends_expression(int code)
{
    return code == TOK_RBRACKET || code == TOK_COMMA || code == TOK_SEMICOLON ||
           code == TOK_RPAREN || code == TOK_END || code == expected_terminator;
}

// Narrower than ends_expression: a comma or a closing bracket does not end a statement, which lets
// an argument list without parentheses run across its commas.
bool ends_statement(int code)
{
    return code == TOK_SEMICOLON || code == TOK_END || code == expected_terminator;
}

// The next token's code, without consuming it.
int peek_next_code()
{
    // lex_next_token overwrites current_token, so the token is saved, the one read ahead is pushed
    // back and the saved one restored. A negative code is returned to the caller and not recorded
    // in err.
    const qdl_token saved = current_token;
    lex_next_token();
    const int code = current_token.code;
    push_back_token();
    current_token = saved;
    return code;
}

void emit_text_argument(const std::string& text)
{
    emit(qdl::ARG_REFERENCE);
    emit(qdl::ARG_TEXT);
    // The length counts the closing zero: "ab" gives 3, and the whole argument takes 10 bytes. The
    // second 16-bit field is 0 here; compile_str_pref uses it for a preference number, together
    // with length 0, which a real text cannot have.
    emit16(static_cast<int>(text.size() + 1));
    emit16(0);
    for (char c : text) emit(static_cast<unsigned char>(c));
    emit(0);
    emit(qdl::END);
}

// ---- Names --------------------------------------------------------------------------------

// A variable slot of the definitions: reference byte, 16-bit number, number of dimensions.
variable_info decode_slot(const uint8_t* s)
{
    // The mask drops bit 2, among others. Whether an element is meant is known only once the
    // subscripts have been compiled, and compile_variable sets that bit itself.
    variable_info v;
    v.ref = s[0] & 0x1B;
    v.kind = s[0] & 3;
    // Bytes 1 and 2 form the number of a built-in or global variable, so 1 and 4 give 260. For a
    // local only byte 2 counts, as its slot fits in one byte.
    v.number = (v.ref & (qdl::REF_BUILTIN | qdl::REF_GLOBAL)) ? (s[1] << 8) | s[2] : s[2];
    v.dims = s[3] > 2 ? 2 : s[3];
    return v;
}

// In a library function its own parameters and locals are searched first and so hide built-in and
// global names. Other names go to variable_find, whose slot bytes decode_slot unpacks; false means
// that the word is no variable and v was not filled.
bool find_variable(const std::string& word, variable_info& v)
{
    if (function_mode) {
        for (const local_variable& l : locals)
            if (l.name == word) {
                v.ref = l.kind;
                v.kind = l.kind;
                v.number = l.slot;
                v.dims = l.dims;
                return true;
            }
    }
    // Locals of the interrupted function are looked up only for statements in debug mode, not for
    // an expression compiled alone and not while library source is compiled.
    const bool use_local = debug_mode && !expression_alone && !function_mode;
    if (use_local) {
        // A line typed at the debugging prompt sees the locals of the function that called
        // the running command.
        const int caller = call_stack_entry(1);
        if (caller >= 0x2000) local_names_load_function(caller);
    }
    // A null slot means that the name is unknown, so it has to be tested before the four bytes are
    // decoded.
    const uint8_t* slot = static_cast<const uint8_t*>(variable_find(use_local, word, nullptr));
    if (!slot) return false;
    v = decode_slot(slot);
    return true;
}

// Numbers from 0x2000 up are library functions with the index in the low 13 bits, so 0x2003 is
// functions[3]; smaller ones index the command descriptors. A number outside either table counts
// as having no arguments.
int declared_arguments(int n)
{
    if (n >= 0x2000) {
        const size_t f = static_cast<size_t>(n & 0x1FFF);
        return f < rt_defs.functions.size() ? rt_defs.functions[f].argument_count : 0;
    }
    return static_cast<size_t>(n) < rt_defs.descriptors.size()
               ? rt_defs.descriptors[static_cast<size_t>(n)].argument_count
               : 0;
}

// The raw entry of argument i (bit 0x4000: the argument must be a reference).
int argument_entry(int n, int i)
{
    // n must be a number that command_lookup accepted, since the tables are indexed with it
    // directly.
    int count, reference;
    if (n >= 0x2000) {
        const compiled_function_record& r = rt_defs.functions[static_cast<size_t>(n & 0x1FFF)];
        count = r.argument_count;
        reference = r.argument_ref;
    } else {
        const command_descriptor& d = rt_defs.descriptors[static_cast<size_t>(n)];
        count = d.argument_count;
        reference = static_cast<uint16_t>(d.argument_ref);
    }
    // With fewer than two arguments the reference is the entry itself; otherwise it is the index
    // of the first entry in argument_symbols. An index past that table gives 1, which callers
    // treat as an argument without a symbol, because they need a symbol above 1.
    if (count < 2) return reference;
    const size_t at = static_cast<size_t>(reference & 0x3FFF) + static_cast<size_t>(i);
    return at < rt_defs.argument_symbols.size() ? rt_defs.argument_symbols[at] : 1;
}

// Lets a word with digits at its end call the command whose name has "_" in their place, with the
// digits as first argument: "abc12" becomes abc_ with 12. With rewrite false it only tests for
// such a command; with rewrite true it also changes the token stream. -1 means no match.
int numbered_command(bool rewrite, int* kind)
{
    const std::string word = current_token.text;
    const size_t p = word.find_first_of("0123456789");
    // The word needs at least one character before the digits and at most three from the first
    // digit on, so "abc1234" is refused. The loop below then refuses anything but digits there,
    // such as "a1b".
    if (p == std::string::npos || p == 0 || word.size() - p > 3) return -1;
    for (size_t k = p; k < word.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(word[k]))) return -1;
    const std::string stem = word.substr(0, p) + "_";
    int k = 0;
    const int n = command_lookup(stem, &k);
    if (n < 0) return -1;
    const int args = declared_arguments(n);
    // A command without arguments has no place for the number, so the word is left to be reported
    // as unknown.
    if (args == 0) return -1;
    if (kind) *kind = k;
    if (!rewrite) return n;
    const std::string number = word.substr(p);
    const qdl_token saved = current_token;
    lex_next_token();
    // The "(" already read is replaced by one that includes the number: "abc12(5)" is read on as
    // "(12,5)". The comma is left out for a command with one argument, so that "abc12()" becomes
    // "(12)".
    if (current_token.code == TOK_LPAREN) {
        push_back_text("(" + number + (args > 1 ? "," : ""));
    } else {
        // Text pushed back last is read first, so the following token goes back before the number.
        // A command that gives a value needs parentheses in compile_arguments; for the others the
        // blanks around the number make it an argument of its own.
        push_back_token();
        if (k != 0 && args == 1) {
            push_back_text("(" + number + ")");
        } else {
            push_back_text(" ");
            push_back_text(" " + number);
        }
    }
    // The current token becomes the stem itself, and the caller's next lex() then reads the
    // pushed-back argument.
    current_token = saved;
    current_token.text = stem;
    current_token.typed = stem;
    current_token.raw = stem;
    return n;
}

// ---- Expressions ----------------------------------------------------------------------------

void compile_expression(int nested);
void compile_call(int nested, int pre_increment, bool statement_level);

// Writes the reference, then the subscripts, then any increment or assignment. Returns true when
// an assignment has taken the rest of the expression, which tells compile_expression to stop
// instead of looking for an operator.
bool compile_variable(const variable_info& v, int nested, bool nothing_before, int pre)
{
    const size_t ref_at = out.size();
    emit(v.ref);
    if (v.ref & (qdl::REF_BUILTIN | qdl::REF_GLOBAL)) emit16(v.number);
    else emit(v.number);
    lex();
    int subscripts = 0;
    while (!err && current_token.code == TOK_LBRACKET) {
        // More subscripts than dimensions are refused here and fewer after the loop, so an operand
        // is always a single element. A whole array can be passed only as a reference, by
        // compile_one_argument.
        if (subscripts >= v.dims) {
            fail(msg_syntax_error);
            return false;
        }
        // Inside the brackets blanks must not separate arguments, so the mode is switched off for
        // the subscript and restored before the error check.
        const bool saved_mode = argument_list_mode;
        argument_list_mode = false;
        lex();
        compile_expression(nested + 1);
        argument_list_mode = saved_mode;
        if (err) return false;
        if (current_token.code != TOK_RBRACKET) {
            fail(msg_syntax_error);
            return false;
        }
        emit(qdl::END);
        lex();
        ++subscripts;
    }
    if (err) return false;
    if (subscripts < v.dims) {
        fail(msg_too_few_subscripts);
        return false;
    }
    // The reference byte is completed after the fact, since the subscripts follow it in the code.
    // The size check covers the case in which emit dropped the byte.
    if (subscripts && ref_at < out.size()) out[ref_at] |= qdl::REF_ELEMENT;
    int post = 0;
    if (current_token.code == TOK_INCREMENT) {
        if (pre || expression_alone) {
            fail(msg_assignment_increment_not_allowed);
            return false;
        }
        post = current_token.value == 0x64 ? qdl::POST_INCREMENT : qdl::POST_DECREMENT;
        lex();
    }
    // Even the prefix form is written after the variable and its subscripts; a code of its own
    // tells it from the postfix form.
    if (pre) emit(pre);
    if (post) emit(post);
    // Only nesting 0 counts as a side effect. So "x = 3" shows nothing, while in "(x = 3)" the
    // assignment is compiled at nesting 1, the flag stays false and the value is shown.
    if ((pre || post) && nested == 0) side_effect = true;
    if (current_token.code == TOK_ASSIGN) {
        if (!nothing_before || pre || post) {
            fail(msg_assignment_increment_not_allowed);
            return false;
        }
        emit(current_token.value);
        if (nested == 0) side_effect = true;
        lex();
        // The right side is a complete new expression, so "a = b = 3" compiles with b = 3 as the
        // value given to a.
        compile_expression(nested + 1);
        return true;
    }
    return false;
}

// Compiles one operand; true when it was an assignment that took the rest of the expression.
bool compile_operand(int nested, bool nothing_before, int pre, bool statement_level)
{
    switch (current_token.code) {
    case TOK_INT:
    case TOK_DOUBLE: {
        if (pre) {
            fail(msg_assignment_increment_not_allowed);
            return false;
        }
        // The lexer only marks a literal that does not fit; the error is raised here, when the
        // number is actually used as an operand.
        if (current_token.invalid) {
            fail(msg_number_out_of_range);
            return false;
        }
        // Layout: the constant byte, the kind, then 4 bytes for an int or 8 for a double, copied
        // as they lie in memory. Reader and writer must therefore share the byte order.
        emit(qdl::CONSTANT);
        uint8_t bytes[8];
        if (current_token.code == TOK_INT) {
            emit(qdl::KIND_INT);
            const int32_t v = current_token.value;
            std::memcpy(bytes, &v, 4);
            for (int k = 0; k < 4; ++k) emit(bytes[k]);
        } else {
            emit(qdl::KIND_DOUBLE);
            const double d = current_token.real;
            std::memcpy(bytes, &d, 8);
            for (int k = 0; k < 8; ++k) emit(bytes[k]);
        }
        lex();
        // Checked at once so that "3 = x" gets the message about assignments and not a general
        // syntax error.
        if (current_token.code == TOK_ASSIGN || current_token.code == TOK_INCREMENT)
            fail(msg_assignment_increment_not_allowed);
        return false;
    }
    case TOK_LPAREN: {
        if (pre) {
            fail(msg_assignment_increment_not_allowed);
            return false;
        }
        // Operands and operators are written in source order, without regard to precedence, so the
        // parentheses must be written too or the grouping would be lost.
        emit(qdl::OPEN);
        const bool saved_mode = argument_list_mode;
        const int saved_terminator = expected_terminator;
        argument_list_mode = false;
        expected_terminator = TOK_RPAREN;
        lex();
        compile_expression(nested + 1);
        argument_list_mode = saved_mode;
        expected_terminator = saved_terminator;
        if (err) return false;
        if (current_token.code != TOK_RPAREN) {
            fail(msg_syntax_error);
            return false;
        }
        emit(qdl::CLOSE);
        lex();
        if (current_token.code == TOK_ASSIGN || current_token.code == TOK_INCREMENT)
            fail(msg_assignment_increment_not_allowed);
        return false;
    }
    case TOK_STR_PREF: fail(msg_str_pref_allowed_only_command); return false;
    case TOK_WORD: {
        // At the start of a statement a command without a value wins over a variable of the same
        // name, unless "[", an assignment or an increment follows, which only a variable can take.
        // numbered_command is asked without rewriting, because compile_call repeats the lookup and
        // changes the tokens then.
        if (statement_level) {
            const int next = peek_next_code();
            if (next != TOK_LBRACKET && next != TOK_ASSIGN && next != TOK_INCREMENT) {
                int kind = 0;
                int n = command_lookup(current_token.text, &kind);
                if (n < 0) n = numbered_command(false, &kind);
                if (n >= 0 && kind == 0) {
                    compile_call(nested, pre, true);
                    return false;
                }
            }
        }
        // Everywhere else the order is reversed: a variable hides a command of the same name, and
        // compile_call reports a word that is neither.
        variable_info v;
        if (find_variable(current_token.text, v))
            return compile_variable(v, nested, nothing_before, pre);
        compile_call(nested, pre, false);
        return false;
    }
    default: fail(msg_syntax_error); return false;
    }
}

// Compiles operands joined by binary operators up to a token that ends the expression. nested is 0
// only for an expression statement; from 1 up the caller judges the token that follows, and
// assignments no longer count as side effects.
void compile_expression(int nested)
{
    // Nesting (parentheses, subscripts, arguments) is bounded so that no text can exhaust
    // the stack of the recursive compile.
    struct depth_guard {
        depth_guard() { ++expression_depth; }
        ~depth_guard() { --expression_depth; }
    } guard;
    if (expression_depth > MAX_NESTING) return fail(msg_statements_nested_too_deeply);
    bool first = true;
    for (;;) {
        if (err) return;
        bool prefix = false;
        int pre = 0;
        // One prefix operator is taken for an operand. A unary "+" writes no code, but it still
        // counts as a prefix, so the operand can be neither an assignment target nor a command
        // statement.
        if (current_token.code == TOK_PREFIX) {
            emit(current_token.value);
            prefix = true;
            lex();
        } else if (current_token.code == TOK_BINARY && current_token.value == qdl::OP_SUB) {
            emit(qdl::PREFIX_NEGATE);
            prefix = true;
            lex();
        } else if (current_token.code == TOK_BINARY && current_token.value == qdl::OP_ADD) {
            prefix = true;
            lex();
        } else if (current_token.code == TOK_BINARY && current_token.value == qdl::OP_MUL &&
                   nested == 0 && first && at_statement_start) {
            // "*" at the start of a statement calls the command "xeq".
            current_token.code = TOK_WORD;
            current_token.text = current_token.typed = "xeq";
        }
        if (err) return;
        if (current_token.code == TOK_INCREMENT) {
            if (expression_alone) {
                fail(msg_syntax_error);
                return;
            }
            pre = current_token.value == 0x64 ? qdl::PRE_INCREMENT : qdl::PRE_DECREMENT;
            lex();
            if (err) return;
        }
        // Computed before the flag is cleared on the next line. Clearing it keeps subscripts,
        // arguments and later operands from being taken for the start of a statement.
        const bool statement_level = nested == 0 && first && !prefix && !pre && at_statement_start;
        at_statement_start = false;
        const bool assigned =
            compile_operand(nested, first && !prefix && !pre, pre, statement_level);
        if (err || assigned) return;
        first = false;
        // The operator goes out between its operands as read: 2+3*4 is written as 2, add, 3,
        // multiply, 4. Precedence is left to the code that evaluates the bytes.
        if (current_token.code == TOK_BINARY) {
            emit(current_token.value);
            lex();
            continue;
        }
        if (ends_expression(current_token.code)) return;
        if (current_token.code == TOK_ASSIGN || current_token.code == TOK_INCREMENT)
            return fail(msg_assignment_increment_not_allowed);
        // Inside a condition or an argument the caller checks what follows.
        if (nested > 0 && current_token.code > 0) return;
        return fail(msg_syntax_error);
    }
}

// ---- Calls ----------------------------------------------------------------------------------

void compile_raw_text(bool last)
{
    // The first token has already been read by the normal rules, so it is returned and the
    // argument is read again character by character.
    push_back_token();
    std::string text;
    int depth = 0;
    for (;;) {
        const int c = lex_read_char();
        if (c == 0) break;
        if (depth == 0) {
            // Outside brackets a ";" or ")" ends the text, as does "}" within braces. A blank or
            // comma ends it only when more arguments can follow, so a last argument written as a
            // b, c is one text. Within brackets none of these characters ends it.
            const bool stop = c == ';' || (!last && (c <= 32 || c == ',')) || c == ')' ||
                              (c == '}' && expected_terminator == TOK_RBRACE);
            if (stop) {
                // The stopping character is returned because the lex() at the end must see it as a
                // token.
                lex_unread_char(c);
                break;
            }
        }
        if (c == '(' || c == '{') ++depth;
        else if ((c == ')' || c == '}') && depth > 0) --depth;
        // Tested before the character is added, so the 260th character fails and 259 still pass.
        if (text.size() >= TEXT_ARGUMENT_MAX) {
            fail(msg_token_too_long);
            return;
        }
        text += static_cast<char>(c);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    emit_text_argument(text);
    // the text is a whole operand, whatever its first character: a blank after it separates
    // the next argument (as after /tmp/a.pdf)
    argument_form_taken = true;
    lex();
}

void compile_str_pref(bool needs_reference)
{
    // A preference is a value and not a variable, so it cannot stand where the argument must be a
    // reference.
    if (needs_reference) return fail(msg_no_variable_can_passed_here);
    const bool saved_mode = argument_list_mode;
    argument_list_mode = false;
    lex();
    if (current_token.code != TOK_LPAREN) {
        argument_list_mode = saved_mode;
        return fail(msg_missing);
    }
    lex();
    if (current_token.code == TOK_RPAREN) {
        argument_list_mode = saved_mode;
        return fail(msg_argument_cannot_omitted);
    }
    if (current_token.code != TOK_WORD && current_token.code != TOK_STRING) {
        argument_list_mode = saved_mode;
        return fail(msg_syntax_error);
    }
    const std::string name =
        current_token.code == TOK_WORD ? current_token.typed : current_token.text;
    // The name is looked up in the list "string_preferences" while compiling, so the code holds a
    // number and an unknown name fails now rather than at run time.
    list_select(list_find("string_preferences", 0));
    int index = -1;
    const char* value = list_match_word(name.c_str(), &index);
    if (index < 0) {
        argument_list_mode = saved_mode;
        return fail(msg_not_a_choice);
    }
    // An item with a value of its own gives that value as the preference number; otherwise its
    // position in the list is used.
    const int preference = value ? std::atoi(value) : index;
    lex();
    argument_list_mode = saved_mode;
    if (current_token.code != TOK_RPAREN) return fail(msg_syntax_error);
    lex();
    emit(qdl::ARG_REFERENCE);
    emit(qdl::ARG_TEXT);
    // Length 0 marks the preference form of a text argument, and the number stands in the field
    // that emit_text_argument fills with 0.
    emit16(0);
    emit16(preference);
    emit(qdl::END);
}

// Whether a variable can stand as the argument itself (a reference) for this symbol.
bool variable_fits(const variable_info& v, const symbol_record* s, bool wants_reference)
{
    // Without a symbol an array always goes as a reference, and a single variable only when a
    // reference is wanted.
    if (!s) return v.dims > 0 || wants_reference;
    // A symbol whose kind bits are 0 is treated as a char symbol.
    const int kind = (s->kind & 3) == 0 ? qdl::KIND_CHAR : (s->kind & 3);
    if (kind != v.kind) return false;
    // Symbols with either of the bits 0x30 take an array variable. For the rest, a plain variable
    // is passed as a reference only on request; otherwise it is compiled as an expression and its
    // value is passed.
    if (s->kind & 0x30) return v.dims > 0;
    return wants_reference && v.dims == 0;
}

// Writes an omitted or asked argument after the checks of the argument's symbol.
void emit_omitted(int form, const symbol_record* s, int entry, bool open_list, bool list_ended)
{
    // An argument can be left out only if a symbol describes it, statements are being compiled and
    // no reference is required. Bit 0x20 in the kind rules it out as well, unless bit 0x10 and
    // kind char are set too.
    const bool refused =
        !s || (open_list && !list_ended) || expression_alone || (entry & 0x4000) ||
        ((s->kind & 0x20) && !((s->kind & 0x10) && (s->kind & 3) == qdl::KIND_CHAR));
    if (refused) return fail(msg_argument_cannot_omitted);
    emit(form);
    last_argument_form = form;
}

// Writes one argument in the first form that fits, and the order of the tests matters: "*" and
// "?", the "&" mark, the help keyword, a string preference, an item of the symbol's list, a
// variable as reference, a text, and last a general expression.
void compile_one_argument(int n, int i, bool last, bool open_list)
{
    // Entry 1 stands for an argument without a symbol. Symbol numbers 0 and 1 have no record here,
    // so s stays null for them and the checks based on a symbol fall away.
    const int entry = open_list ? 1 : argument_entry(n, i);
    const int symbol = entry & 0x3FFF;
    const symbol_record* s = symbol > 1 && symbol < symbol_count()
                                 ? &rt_defs.symbols[static_cast<size_t>(symbol)]
                                 : nullptr;
    const bool counted = s && (s->kind & 0x30);
    const bool text_symbol = s && symbol_takes_text(symbol);

    const bool star = current_token.code == TOK_BINARY && current_token.value == qdl::OP_MUL;
    if (star || current_token.code == TOK_QUESTION) {
        // Without a symbol there is nothing to supply a default or a prompt, so "*" and "?" are
        // passed as ordinary texts.
        if (!s) {
            emit_text_argument(star ? "*" : "?");
            last_argument_form = 0;
        } else {
            emit_omitted(star ? qdl::ARG_OMITTED : qdl::ARG_ASK, s, entry, open_list, false);
            if (!star) history_append_count(1);
        }
        // Set before lex() so that the blank after the mark separates it from the next argument.
        argument_form_taken = true;
        lex();
        return;
    }
    last_argument_form = 0;
    // A reference can be demanded by the argument's entry or asked for by the user with "&"; from
    // here on both are treated alike.
    bool wants_reference = (entry & 0x4000) != 0;
    if (current_token.code == TOK_BINARY && current_token.value == qdl::OP_AND) {
        wants_reference = true;
        lex();
        if (err) return;
    }
    if (wants_reference && s && s->provider) return fail(msg_no_variable_can_passed_here);
    // The help keyword in place of a value (and not a variable of that name) is kept as a
    // text: the call shows the command's help instead of running it.
    variable_info help_word;
    if (!wants_reference && current_token.code == TOK_WORD && n < 0x2000 &&
        n != help_command_number && is_help_keyword(current_token.typed.c_str()) &&
        !find_variable(current_token.text, help_word)) {
        emit_text_argument(current_token.typed);
        lex();
        return;
    }
    if (current_token.code == TOK_STR_PREF) return compile_str_pref((entry & 0x4000) != 0);

    // A word or text matched against the symbol's list at compile time.
    // (Library sources are compiled without the lists: their words are matched at run time.)
    if (s && !function_mode && (s->provider & VREF_TYPE_MASK) == 0x4000 &&
        (current_token.code == TOK_WORD || current_token.code == TOK_STRING)) {
        // The list as the run time sees it (a provider command may fill it).
        const int rc = dispatch_symbol_call(rt_defs.symbols[static_cast<size_t>(symbol)]);
        if (rc) return fail(rc);
        int index = -1;
        const std::string word =
            current_token.code == TOK_WORD ? current_token.typed : current_token.text;
        const char* value =
            current_list_count > 0 ? list_match_word(word.c_str(), &index) : nullptr;
        // The choice is replaced by the item's value, or by its label for a text symbol, or else
        // by its position. A word on the list can thus stand for a number in the compiled call.
        if (index >= 0) {
            // the item's flag prefix names later arguments that take their defaults
            call_default_mask |= list_value_flag_bits();
            std::string item =
                value         ? value
                : text_symbol ? list_item_label(list_item_names[static_cast<size_t>(index)]
                                                    ? list_item_names[static_cast<size_t>(index)]
                                                    : "")
                              : std::to_string(index);
            if (counted) {
                emit_text_argument(item);
                lex();
                return;
            }
            // An item that is not a text is put back into the input and read again, so that it is
            // compiled like a value the user typed.
            if (const int r = push_back_text(item)) return fail(r);
            lex();
            if (err) return;
        } else if (s->flags & 0x02) {
            return fail(msg_not_a_choice);
        }
    }

    if (current_token.code == TOK_WORD) {
        variable_info v;
        // A "[" after the name means one element, which is compiled as an expression; only the
        // bare name can be passed as a reference.
        if (find_variable(current_token.text, v) && variable_fits(v, s, wants_reference) &&
            peek_next_code() != TOK_LBRACKET) {
            emit(qdl::ARG_REFERENCE);
            // The element bit is set for an array here although no subscripts follow the number:
            // END comes directly after it.
            emit(v.ref | (v.dims ? qdl::REF_ELEMENT : 0));
            if (v.ref & (qdl::REF_BUILTIN | qdl::REF_GLOBAL)) emit16(v.number);
            else emit(v.number);
            emit(qdl::END);
            lex();
            return;
        }
        if (wants_reference) return fail(msg_no_variable_can_passed_here);
        int kind = 0;
        // A word for a text argument is the text itself unless it names a text variable or
        // a command that gives a value: a name such as N-BK7 is a name, not the number
        // variable n minus BK7, and AIR is a glass name although the command air exists
        // (a command without a value could not be the argument anyway).
        const bool variable =
            find_variable(current_token.text, v) && (!text_symbol || v.kind == qdl::KIND_CHAR);
        // The text is taken raw when the word is no usable variable and no command either, or when
        // a text is wanted and the command gives no value.
        if (counted && !variable &&
            (command_lookup(current_token.text, &kind) < 0 || (text_symbol && kind == 0)))
            return compile_raw_text(last);
    } else if (wants_reference) {
        return fail(msg_no_variable_can_passed_here);
    }
    if (current_token.code == TOK_STRING) {
        emit_text_argument(current_token.text);
        lex();
        return;
    }
    // Texts that start with a digit or sign, or with a path such as /tmp/a.pdf, are taken as
    // written and not as arithmetic.
    if (text_symbol && current_token.code != TOK_WORD) return compile_raw_text(last);
    // Nesting 1 lets the expression stop at a token that this function's caller checks, and keeps
    // assignments in arguments from hiding the value of the whole statement.
    compile_expression(1);
    emit(qdl::END);
}

// Writes one form for each declared argument, including those the user left out. Arguments stand
// in parentheses or, for a command without a value, follow it separated by blanks or commas.
void compile_arguments(int n, int result_kind, bool statement_level)
{
    const int declared = declared_arguments(n);
    // A first argument with symbol number 0 marks an open list: up to MAX_ARGUMENTS values without
    // symbols, closed by one ARG_OMITTED when fewer are given.
    const bool open_list = declared >= 1 && (argument_entry(n, 0) & 0x3FFF) == 0;
    const int count = open_list ? MAX_ARGUMENTS : declared;
    const bool saved_mode = argument_list_mode;
    const int saved_terminator = expected_terminator;
    // a call nested in an argument has a default mask of its own
    struct mask_scope {
        uint32_t saved = call_default_mask;
        mask_scope() { call_default_mask = 0; }
        ~mask_scope() { call_default_mask = saved; }
    } scope;
    bool parenthesised = false;
    if (current_token.code == TOK_LPAREN) {
        parenthesised = true;
        argument_list_mode = false;
        expected_terminator = TOK_RPAREN;
        lex();
    } else {
        // A call that gives a value stands within an expression, where only parentheses show which
        // words are its arguments. Both returns come before any lexer setting has been changed.
        if (result_kind != 0 && declared > 0) return fail(msg_missing);
        if (result_kind != 0 || declared == 0) return;
        // The token was read under the ordinary rules, so it is put back and read again with
        // argument_list_mode on, in which a blank counts as a separator.
        if (!ends_statement(current_token.code)) {
            push_back_token();
            argument_list_mode = true;
            lex();
        }
    }
    auto list_end = [&]() {
        return parenthesised ? current_token.code == TOK_RPAREN
                             : ends_statement(current_token.code);
    };
    last_argument_form = 0;
    bool ended = false;
    for (int i = 0; i < count && !err; ++i) {
        // After the end of the list the loop goes on without reading tokens and only fills in
        // forms for the remaining arguments.
        if (!ended && list_end()) {
            ended = true;
            // answers prompted for the omitted arguments join a typed line's history text
            // only when the line ends with this call
            if (current_token.code != TOK_END) history_append_count(-1);
            else if (last_argument_form == qdl::ARG_ASK) history_append_count(1);
        }
        const int entry = open_list ? 1 : argument_entry(n, i);
        const int symbol = entry & 0x3FFF;
        const symbol_record* s = symbol > 1 && symbol < symbol_count()
                                     ? &rt_defs.symbols[static_cast<size_t>(symbol)]
                                     : nullptr;
        // Bit i stands for argument i and is set when an earlier argument chose a list item that
        // fixes it. The test precedes the one for the end of the list, so such an argument is
        // written as defaulted even there.
        if (!open_list && i < 32 && (call_default_mask & (1u << i))) {
            // written as defaulted without taking a word of the source
            emit(qdl::ARG_DEFAULT);
            last_argument_form = 0;
            continue;
        }
        if (ended) {
            if (open_list) {
                emit(qdl::ARG_OMITTED);
                break;
            }
            // With four arguments and "5 ?" typed, the first is 5, the second is asked, and the
            // third and fourth are asked too, since each emit_omitted renews last_argument_form.
            // After "5" alone the other three are omitted.
            emit_omitted(last_argument_form == qdl::ARG_ASK ? qdl::ARG_ASK : qdl::ARG_OMITTED, s,
                         entry, false, true);
            history_append_count(1);
            continue;
        }
        // A comma where an argument should start means that it was left out: "5,,7" gives 5, an
        // omitted argument and 7.
        if (current_token.code == TOK_COMMA) {
            emit_omitted(qdl::ARG_OMITTED, s, entry, open_list, false);
            lex();
            continue;
        }
        compile_one_argument(n, i, i == count - 1, open_list);
        if (err) break;
        if (list_end()) continue;
        if (current_token.code == TOK_COMMA) {
            lex();
            // A comma at the very end of a line is accepted, and the arguments after it are filled
            // in as omitted.
            if (list_end() && !parenthesised) ended = true;
            continue;
        }
        fail(msg_syntax_error);
    }
    if (!err && !list_end()) {
        // Left over after the declared arguments: a ",", a "?" and one more ",".
        if (current_token.code == TOK_COMMA) lex();
        if (!err && current_token.code == TOK_QUESTION) lex();
        if (!err && current_token.code == TOK_COMMA) lex();
        if (!err && !list_end()) fail(msg_syntax_error);
    }
    // Restored before the error check and before the token after ")" is read, because that token
    // belongs to the surrounding construct and must be read by its rules.
    argument_list_mode = saved_mode;
    expected_terminator = saved_terminator;
    if (err) return;
    if (parenthesised) {
        if (current_token.code != TOK_RPAREN) return fail(msg_syntax_error);
        lex();
        // Stops a line such as "abc(1) 2" from being accepted with its tail ignored. A comma is
        // allowed since another expression may follow in the same statement.
        if (statement_level && !err && !ends_statement(current_token.code) &&
            current_token.code != TOK_COMMA && current_token.code != TOK_RPAREN)
            fail(msg_unexpected_text_after_argument_list);
    }
}

// Writes the call byte with the result kind, the 13-bit number and the arguments. Names are
// resolved in the order command, numbered command, error; the caller has already ruled out a
// variable where variables come first.
void compile_call(int nested, int pre_increment, bool statement_level)
{
    int kind = 0;
    int n = command_lookup(current_token.text, &kind);
    if (n < 0) n = numbered_command(true, &kind);
    if (n < 0) return fail(msg_unknown_name);
    if (pre_increment) return fail(msg_assignment_increment_not_allowed);
    const bool function = n >= 0x2000;
    // A library function carries CALL_BIT alone and a command has CALL_COMMAND_BIT as well, so the
    // 0x2000 mark can be masked off the number without losing the distinction.
    emit((function ? qdl::CALL_BIT : qdl::CALL_BIT | qdl::CALL_COMMAND_BIT) | kind);
    emit16(n & 0x1FFF);
    bool has_dialog = false;
    if (!function) {
        const command_descriptor& d = rt_defs.descriptors[static_cast<size_t>(n)];
        has_dialog = d.dialog_handler >= 0;
        // Context changes are followed while compiling: "!" leaves the innermost context and a
        // letter enters one, unless it is already the innermost. Later words in the same text are
        // then looked up in that context although nothing has run yet.
        if (d.context_letter == '!') {
            if (!contexts.empty()) contexts.pop_back();
        } else if (d.context_letter &&
                   (contexts.empty() ||
                    contexts.back() != static_cast<char>(std::tolower(d.context_letter)))) {
            if (static_cast<int>(contexts.size()) >= MAX_CONTEXTS)
                return fail(msg_too_many_nested_command_contexts);
            contexts.push_back(static_cast<char>(std::tolower(d.context_letter)));
        }
    }
    // While prompt_state is above 0, a statement-level call of a library function, or of a command
    // with a dialog, counts it down. Other calls set it to 0, and -1 is left alone.
    if (statement_level && dispatcher.prompt_state > 0 && (function || (kind == 0 && has_dialog)))
        --dispatcher.prompt_state;
    else if (dispatcher.prompt_state != -1) dispatcher.prompt_state = 0;
    // A command without a value cannot be an operand. The bytes already written do not matter,
    // because an error discards the whole buffer.
    if (kind == 0 && !statement_level) return fail(msg_command_no_value);
    if (statement_level) command_call = true;
    lex();
    if (err) return;
    (void)nested;
    compile_arguments(n, kind, statement_level);
}

// ---- Statements -----------------------------------------------------------------------------

void compile_statement(int terminator, int context, int continue_label, int break_label);

// Compiles statements until the terminator is the current token and leaves it there for the caller
// to skip. If the text ends first, the compile fails, except when TOK_END is itself the
// terminator.
void compile_statements(int terminator, int context, int continue_label, int break_label)
{
    const int saved = expected_terminator;
    expected_terminator = terminator;
    while (!err && current_token.code != terminator) {
        if (current_token.code == TOK_END) {
            fail(expression_alone ? msg_expression_ends_unexpectedly : msg_text_ends_unexpectedly);
            break;
        }
        compile_statement(terminator, context, continue_label, break_label);
    }
    expected_terminator = saved;
}

// Expression statements (mode 1 and 4) separated by ",".
void compile_expression_list()
{
    for (;;) {
        // The flags are cleared for each expression, so in "x = 1, y" the first shows nothing and
        // the second shows its value.
        side_effect = command_call = false;
        emit(qdl::ST_EXPRESSION);
        at_statement_start = true;
        compile_expression(0);
        at_statement_start = false;
        if (err) return;
        emit(qdl::END);
        // Library functions do not show values; there a plain expression is compiled without the
        // extra byte.
        if (!side_effect && !command_call && !function_mode) emit(qdl::ST_SHOW_VALUE);
        if (current_token.code != TOK_COMMA) return;
        lex();
    }
}

// An expression alone followed by the end byte (conditions, switch values).
void compile_single_expression()
{
    // With the flag off, a word in a condition is not tried as a command statement, so a variable
    // of the same name is found first.
    at_statement_start = false;
    compile_expression(1);
    emit(qdl::END);
}

// "(expression)" after a statement word: the statement byte, a jump to the label and the
// expression. False when the parentheses or the expression failed.
bool compile_condition_jump(int statement, int label)
{
    if (current_token.code != TOK_LPAREN) {
        fail(msg_missing);
        return false;
    }
    // The jump target comes before the expression in the code: statement byte, 16-bit target,
    // expression, END. For a switch the target is the jump table.
    emit(statement);
    add_fixup(label);
    const int saved = expected_terminator;
    expected_terminator = TOK_RPAREN;
    lex();
    compile_single_expression();
    expected_terminator = saved;
    if (err) return false;
    if (current_token.code != TOK_RPAREN) {
        fail(msg_missing_after_condition);
        return false;
    }
    lex();
    return true;
}

bool is_type_word(const std::string& w) { return w == "int" || w == "double" || w == "char"; }

// Compiles "type name [size] [size] = value, ..." in a library function. Each name writes an
// ST_DECLARE with its kind and slot, so the variable is created where the declaration is reached.
void compile_declaration()
{
    const int kind = current_token.text == "int"      ? qdl::KIND_INT
                     : current_token.text == "double" ? qdl::KIND_DOUBLE
                                                      : qdl::KIND_CHAR;
    lex();
    for (;;) {
        if (err) return;
        if (current_token.code != TOK_WORD) return fail(msg_syntax_error);
        local_variable l;
        l.name = current_token.text;
        l.kind = kind;
        // The list covers the whole function, parameters included, and closing a brace removes
        // nothing, so a name cannot be declared twice even in separate blocks.
        for (const local_variable& other : locals)
            if (other.name == l.name) return fail(msg_syntax_error);
        // The slot is written as a single byte, which limits a function to slots 0 to 255.
        if (next_slot > 255) return fail(msg_there_no_more_room_local);
        l.slot = next_slot++;
        // Position of the kind byte, one past ST_DECLARE. Whether the variable is an array is
        // known only after its brackets, so bit 0x04 is added there later.
        const size_t kind_at = out.size() + 1;
        emit(qdl::ST_DECLARE);
        emit(kind);
        emit(l.slot);
        lex();
        while (!err && current_token.code == TOK_LBRACKET) {
            if (l.dims >= 2) return fail(msg_syntax_error);
            lex();
            compile_expression(1);
            if (err) return;
            if (current_token.code != TOK_RBRACKET) return fail(msg_syntax_error);
            emit(qdl::END);
            ++l.dims;
            lex();
        }
        if (l.dims) {
            if (kind_at < out.size()) out[kind_at] |= 0x04;
            // An array declaration always carries two size parts: "int a[5]" writes the 5 and its
            // END, then a lone END for the second dimension.
            if (l.dims == 1) emit(qdl::END);
        }
        // Added only after the sizes are compiled, so a size expression cannot refer to the
        // variable being declared.
        locals.push_back(l);
        // An initial value is compiled like an ordinary assignment statement to the new slot.
        // Arrays are left out: their "=" stays unread and ends as a syntax error in
        // compile_statement.
        if (current_token.code == TOK_ASSIGN &&
            current_token.value == (qdl::ASSIGN_BIT | qdl::ASSIGN_PLAIN) && !l.dims) {
            emit(qdl::ST_EXPRESSION);
            emit(l.kind);
            emit(l.slot);
            emit(current_token.value);
            lex();
            compile_expression(1);
            emit(qdl::END);
        }
        if (current_token.code != TOK_COMMA) return;
        lex();
    }
}

void compile_switch(int terminator, int continue_label)
{
    // Order in the code: the switch byte with the table's address, the value, the body, a jump
    // past the table, then the table. The table can only come last because its entries are
    // collected while the body is compiled.
    lex();
    const int table_label = new_label();
    const int break_label = new_label();
    if (!compile_condition_jump(qdl::ST_SWITCH, table_label)) return;
    // Tables stay in the vector until the next reset_compile, so each switch of a compile has an
    // index of its own and with it a context number: the first gets context 2 and table 0.
    switches.emplace_back();
    const int context = 2 + static_cast<int>(switches.size()) - 1;
    // An index is kept and not a reference, since a switch inside the body adds to the vector and
    // may move its elements.
    const size_t index = switches.size() - 1;
    if (current_token.code == TOK_LBRACE) {
        lex();
        if (err) return;
        if (current_token.code != TOK_CASE && current_token.code != TOK_DEFAULT &&
            current_token.code != TOK_RBRACE)
            return fail(msg_switch_body_must_start_case);
        compile_statements(TOK_RBRACE, context, continue_label, break_label);
        if (err) return;
        lex();
    } else {
        if (current_token.code != TOK_CASE && current_token.code != TOK_DEFAULT)
            return fail(msg_switch_body_must_start_case);
        compile_statement(terminator, context, continue_label, break_label);
    }
    if (err) return;
    // Without this jump a body that runs to its end would go on into the bytes of the table.
    emit_jump(qdl::ST_JUMP_PAST_TABLE, break_label);
    place_label(table_label);
    const switch_table& t = switches[index];
    // The 4 covers the count and default fields and each entry adds 4 more: at offset 100 with 3
    // entries the code goes on at 116. A switch without default sends unmatched values there, the
    // same place as break.
    const int after_table =
        static_cast<int>(out.size()) + 4 + 4 * static_cast<int>(t.entries.size());
    emit16(static_cast<int>(t.entries.size()));
    emit16(t.default_target >= 0 ? t.default_target : after_table);
    for (const auto& [value, target] : t.entries) {
        // Negative values are stored in 16 bits, so -1 becomes 0xFFFF.
        emit16(value & 0xFFFF);
        emit16(target);
    }
    place_label(break_label);
}

// "while (condition) statement": the condition is tested at the top; continue goes back to it.
void compile_while(int terminator)
{
    lex();
    // Both labels exist before the body is compiled because break and continue inside it need
    // their numbers; their offsets are filled in later.
    const int top = new_label(), exit = new_label();
    place_label(top);
    compile_condition_jump(qdl::ST_JUMP_FALSE, exit);
    if (err) return;
    compile_statement(terminator, 0, top, exit);
    emit_jump(qdl::ST_JUMP, top);
    place_label(exit);
}

// "do statement while (condition)": continue goes to the test after the body.
void compile_do(int terminator)
{
    lex();
    const int top = new_label(), cont = new_label(), exit = new_label();
    place_label(top);
    // The body takes its own ";" or "}", so "while" has to be the current token when it returns.
    compile_statement(terminator, 0, cont, exit);
    if (err) return;
    place_label(cont);
    if (current_token.code != TOK_WHILE) return fail(msg_do_statement_needs_while);
    lex();
    // The only backward conditional jump: it goes to the top while the condition holds, and break
    // lands just behind it.
    compile_condition_jump(qdl::ST_JUMP_TRUE, top);
    place_label(exit);
}

// "for (start; condition; step) statement": the step is compiled before the body, which is
// reached by a jump over it; continue goes to the step (or to the condition without one).
void compile_for(int terminator)
{
    lex();
    if (current_token.code != TOK_LPAREN) return fail(msg_syntax_error);
    const int saved = expected_terminator;
    // The parts in the header end at ";" and then at ")", so the terminator is changed for each
    // and put back before the body.
    expected_terminator = TOK_SEMICOLON;
    lex();
    if (!err && current_token.code != TOK_SEMICOLON) compile_expression_list();
    if (err) return;
    if (current_token.code != TOK_SEMICOLON) return fail(msg_missing_after_condition);
    lex();
    const int cond = new_label(), exit = new_label();
    place_label(cond);
    const bool has_condition = current_token.code != TOK_SEMICOLON;
    if (has_condition) {
        emit(qdl::ST_JUMP_FALSE);
        add_fixup(exit);
        compile_single_expression();
        if (err) return;
        if (current_token.code != TOK_SEMICOLON) return fail(msg_missing_after_condition);
    }
    lex();
    int continue_target = cond;
    expected_terminator = TOK_RPAREN;
    if (!err && current_token.code != TOK_RPAREN) {
        // The layout is start, condition, jump to the body, step, jump to the condition, body,
        // jump to the step. One pass has to write the step where it reads it, hence the extra
        // jumps.
        const int body = new_label(), incr = new_label();
        emit_jump(qdl::ST_JUMP, body);
        place_label(incr);
        compile_expression_list();
        if (err) return;
        // Without a condition there is nothing to test again, and the step runs straight on into
        // the body placed right after it.
        if (has_condition) emit_jump(qdl::ST_JUMP, cond);
        continue_target = incr;
        place_label(body);
    }
    expected_terminator = saved;
    if (err) return;
    if (current_token.code != TOK_RPAREN) return fail(msg_syntax_error);
    lex();
    compile_statement(terminator, 0, continue_target, exit);
    emit_jump(qdl::ST_JUMP, continue_target);
    place_label(exit);
}

// "if (condition) statement [else statement]".
void compile_if(int terminator, int continue_label, int break_label)
{
    lex();
    const int next = new_label();
    compile_condition_jump(qdl::ST_JUMP_FALSE, next);
    if (err) return;
    // Context 1 permits break and continue inside the branch but not case labels, even when the if
    // stands directly in a switch.
    compile_statement(terminator, 1, continue_label, break_label);
    if (err) return;
    // An inner if sees the "else" first, so it belongs to the nearest if that has none yet.
    if (current_token.code == TOK_ELSE) {
        const int end = new_label();
        emit_jump(qdl::ST_JUMP, end);
        place_label(next);
        lex();
        compile_statement(terminator, 1, continue_label, break_label);
        place_label(end);
    } else {
        place_label(next);
    }
}

// "case value:" or "default:" inside a switch (context 2 and up names its table): the label
// takes the current code position; values are 16-bit and unique.
void compile_case_label(int context)
{
    const bool is_case = current_token.code == TOK_CASE;
    // The table number comes from the context, so a label must stand directly in the switch body;
    // within extra braces or an if the context is 1 and the label is refused.
    if (context < 2) return fail(msg_not_allowed_here);
    switch_table& t = switches[static_cast<size_t>(context - 2)];
    lex();
    if (is_case) {
        bool negative = false;
        if (current_token.code == TOK_BINARY &&
            (current_token.value == qdl::OP_SUB || current_token.value == qdl::OP_ADD)) {
            negative = current_token.value == qdl::OP_SUB;
            lex();
        }
        if (err) return;
        if (current_token.code != TOK_INT) return fail(msg_case_value_must_int_constant);
        if (current_token.invalid) return fail(msg_case_value_lies_outside_32767);
        // Negated in a wider type so that no int value can overflow.
        const long long value =
            negative ? -static_cast<long long>(current_token.value) : current_token.value;
        if (value < -32767 || value > 32767) return fail(msg_case_value_lies_outside_32767);
        for (const auto& e : t.entries)
            if (e.first == value) return fail(msg_case_value_used_twice);
        if (static_cast<int>(t.entries.size()) >= MAX_CASES) return fail(msg_program_too_large);
        // No code is written for a label, so a case without break runs on into the next one.
        t.entries.emplace_back(static_cast<int>(value), static_cast<int>(out.size()));
        lex();
    } else {
        // A second default in the same switch would overwrite the first target, so it is refused.
        if (t.default_target >= 0) return fail(msg_not_allowed_here);
        t.default_target = static_cast<int>(out.size());
    }
    if (err) return;
    if (current_token.code != TOK_COLON) return fail(msg_syntax_error);
    lex();
}

// Compiles one statement and takes the ";" that ends it. A closing terminator or the end of the
// text stays current for the caller, so the last statement before "}" needs no ";".
void compile_statement(int terminator, int context, int continue_label, int break_label)
{
    struct depth_guard {
        depth_guard() { ++statement_depth; }
        ~depth_guard() { --statement_depth; }
    } guard;
    if (statement_depth > MAX_NESTING) return fail(msg_statements_nested_too_deeply);
    // Set for statements that have already taken their own ending, so that no further ";" is
    // demanded. "do" is not among them, because its condition is followed by a ";".
    bool compound = false;
    switch (current_token.code) {
    case TOK_SEMICOLON:
        // An empty statement calls the command named "_".
        if (const int r = push_back_text("_;")) return fail(r);
        lex();
        return compile_statement(terminator, context, continue_label, break_label);
    case TOK_LBRACE:
        lex();
        // Braces hand on context 0 as 0 and any other context as 1, so a case label cannot be
        // hidden inside a block of the switch body.
        compile_statements(TOK_RBRACE, context ? 1 : 0, continue_label, break_label);
        if (err) return;
        lex();
        compound = true;
        break;
    case TOK_WHILE:
        compile_while(terminator);
        compound = true;
        break;
    case TOK_DO: compile_do(terminator); break;
    case TOK_FOR:
        compile_for(terminator);
        compound = true;
        break;
    case TOK_IF:
        compile_if(terminator, continue_label, break_label);
        compound = true;
        break;
    case TOK_SWITCH:
        compile_switch(terminator, continue_label);
        compound = true;
        break;
    case TOK_CASE:
    case TOK_DEFAULT:
        compile_case_label(context);
        compound = true;
        break;
    case TOK_BREAK:
    case TOK_CONTINUE: {
        const int label = current_token.code == TOK_BREAK ? break_label : continue_label;
        // Context 0 refuses a jump that nothing guards: "while (a) { break; }" fails, but "while
        // (a) { if (b) break; }" compiles because the if gives context 1. Label 0 means that no
        // loop or switch surrounds the statement.
        if (context == 0 || label == 0) return fail(msg_not_allowed_here);
        emit_jump(qdl::ST_JUMP, label);
        lex();
        break;
    }
    default:
        // The type words and "return" have a meaning only in library functions; in typed text they
        // are ordinary words, looked up as variables or commands.
        if (function_mode && current_token.code == TOK_WORD && is_type_word(current_token.text)) {
            compile_declaration();
        } else if (function_mode && current_token.code == TOK_WORD &&
                   current_token.text == "return") {
            lex();
            if (err) return;
            if (ends_statement(current_token.code)) {
                emit(qdl::ST_RETURN);
            } else {
                emit(qdl::ST_RETURN_VALUE);
                compile_single_expression();
            }
        } else {
            compile_expression_list();
        }
    }
    if (err || compound) return;
    if (current_token.code == terminator || current_token.code == TOK_END) return;
    if (current_token.code == TOK_SEMICOLON) {
        lex();
        return;
    }
    fail(msg_syntax_error);
}

// Prepares for one compile of at most limit bytes. The contexts, the locals and the mode flags are
// not touched; callers set those themselves.
void reset_compile(size_t limit)
{
    out.clear();
    space = limit;
    overflow = false;
    err = 0;
    labels.clear();
    fixups.clear();
    switches.clear();
    side_effect = command_call = false;
    at_statement_start = false;
    expected_terminator = TOK_END;
    last_argument_form = 0;
    compile_error_text.clear();
    compile_error_line = 0;
}

// Patches every fix-up with its label's offset, last fix-up first; false when a label was
// never placed.
bool patch_fixups()
{
    // Offsets are written high byte first and relative to the start of out, so the code can be
    // placed anywhere without changing its jumps.
    for (auto it = fixups.rbegin(); it != fixups.rend(); ++it) {
        const int label = it->second;
        if (label < 1 || label > static_cast<int>(labels.size()) ||
            labels[static_cast<size_t>(label - 1)] < 0)
            return false;
        const int offset = labels[static_cast<size_t>(label - 1)];
        out[it->first] = static_cast<uint8_t>(offset >> 8);
        out[it->first + 1] = static_cast<uint8_t>(offset);
    }
    return true;
}

}  // namespace

// Finds the number of a command or library function. The innermost context is tried first: with
// context letter g, the word "abc" is looked up as "abc_g" and then as "abc". result_kind is set
// only on success; 0 there means no value.
int command_lookup(const std::string& word, int* result_kind)
{
    int n = -1;
    if (!contexts.empty()) n = name_table_find(rt_defs.command_names, word + "_" + contexts.back());
    if (n < 0) n = name_table_find(rt_defs.command_names, word);
    if (n < 0) return -1;
    int flags;
    if (n & 0x2000) {
        // Bit 0x2000 separates functions from commands. The range checks make a stale index entry
        // count as an unknown name, so callers may use the returned number as an index.
        const size_t f = static_cast<size_t>(n & 0x1FFF);
        if (f >= rt_defs.functions.size()) return -1;
        flags = rt_defs.functions[f].result_flags;
    } else {
        if (static_cast<size_t>(n) >= rt_defs.descriptors.size()) return -1;
        flags = rt_defs.descriptors[static_cast<size_t>(n)].result_flags;
    }
    // Names with flag 0x40 exist only while the slider_busy service reports a nonzero value;
    // otherwise they are unknown.
    if ((flags & 0x40) && !call_or(dispatch_service.slider_busy, 0)) return -1;
    if (result_kind) *result_kind = flags & 3;
    return n;
}

// Starts from the contexts of the code now running, so a text compiled inside it finds the same
// commands. compile_text does not reset the contexts, so those entered by one text stay known to
// the next until this is called again.
void compile_begin()
{
    contexts.clear();
    for (int i = 1; i <= call_context_depth(); ++i) contexts.push_back(call_context_entry(i)[1]);
    lexical_error = 0;
    reset_compile(0);
}

// Compiles a text into the code area at start and returns 0 or the error, which is also left in
// run_error. length_out may be null, and it is written only on success.
int compile_text(const char* text, int mode, uint32_t start, uint32_t* length_out, int line)
{
    const uint32_t area =
        static_cast<uint32_t>(std::min<size_t>(rt_defs.code_area.size(), qdl::COMPILE_AREA_SIZE));
    run_error = 0;
    // A start at or beyond the end of the area leaves no space; the first byte then overflows and
    // the compile fails as too large.
    reset_compile(start < area ? area - start : 0);
    function_mode = false;
    locals.clear();
    expression_alone = mode == COMPILE_EXPRESSION;
    lex_begin(text, line, expression_alone);
    lex();
    if (!err) {
        if (expression_alone) {
            compile_single_expression();
            // One ";" after an expression is tolerated, but any further text is an error.
            if (!err && current_token.code == TOK_SEMICOLON) lex();
            if (!err && current_token.code != TOK_END) fail(msg_syntax_error);
        } else {
            // An empty text is compiled like an empty statement, as a call of "_".
            if (current_token.code == TOK_END) {
                push_back_text("_;");
                lex();
            }
            compile_statements(TOK_END, 0, 0, 0);
            emit(qdl::ST_RETURN);
        }
    }
    // The order counts: a lexer error explains more than a limit, and fix-ups may be patched only
    // if no byte was dropped, since their offsets could otherwise lie outside out.
    if (!err && lexical_error) fail(lexical_error);
    if (!err && overflow) fail(msg_program_too_large);
    if (!err && !patch_fixups()) fail(msg_program_too_large);
    if (err) {
        // A syntax error is often just the result of text the lexer could not read, so the lexer's
        // own error replaces it.
        if (lexical_error && err != lexical_error) err = lexical_error;
        // An error with no token to show, at the end of the text, means that the text stopped too
        // early. It becomes -76 for an expression and -75 for statements.
        if (!compile_limit_passed(err) && compile_error_text.empty() &&
            current_token.code == TOK_END)
            err = expression_alone ? -76 : -75;
        run_error = err;
        return err;
    }
    std::memcpy(rt_defs.code_area.data() + start, out.data(), out.size());
    if (length_out) *length_out = static_cast<uint32_t>(out.size());
    return 0;
}

// ---- Library functions --------------------------------------------------------------------

namespace {

// A header as read in the first pass. result_kind is 0 for void and otherwise 1 int, 2 double or 3
// char, the values command_lookup later reports.
struct library_function {
    std::string name;
    int result_kind = 0;
    std::vector<local_variable> params;
    std::string where;
};

// Gives the line the lexer has reached, which may lie below the line where the function starts;
// that one is kept in the function's where field.
std::string where_of(const std::string& file) { return file + ":" + std::to_string(lex_line); }

// Reads a function header: type name ( type name [] [] , ... ). The token after the ")" is
// current on return.
bool read_header(library_function& f, std::string& why)
{
    // Each failing return sets why and gives false through the comma operator. Tokens come
    // straight from lex_next_token, so no compile error is recorded and the caller reports why.
    if (current_token.code != TOK_WORD ||
        !(is_type_word(current_token.text) || current_token.text == "void"))
        return why = "a function starts with int, double, char or void", false;
    f.result_kind = current_token.text == "void"     ? 0
                    : current_token.text == "int"    ? 1
                    : current_token.text == "double" ? 2
                                                     : 3;
    lex_next_token();
    if (current_token.code != TOK_WORD) return why = "a function name is expected", false;
    f.name = current_token.text;
    lex_next_token();
    if (current_token.code != TOK_LPAREN)
        return why = "'(' is expected after the function name", false;
    lex_next_token();
    // A function without parameters is written with "()". "(void)" is refused, because void is not
    // among the parameter types.
    while (current_token.code != TOK_RPAREN) {
        if (current_token.code != TOK_WORD || !is_type_word(current_token.text))
            return why = "a parameter starts with int, double or char", false;
        local_variable p;
        p.kind = current_token.text == "int" ? 1 : current_token.text == "double" ? 2 : 3;
        lex_next_token();
        if (current_token.code != TOK_WORD) return why = "a parameter name is expected", false;
        p.name = current_token.text;
        // The position in the header is the slot, which lets the parameters serve unchanged as the
        // first locals when the body is compiled.
        p.slot = static_cast<int>(f.params.size());
        lex_next_token();
        while (current_token.code == TOK_LBRACKET) {
            lex_next_token();
            if (current_token.code != TOK_RBRACKET)
                return why = "an array parameter is written name[]", false;
            if (++p.dims > 2) return why = "at most two dimensions", false;
            lex_next_token();
        }
        f.params.push_back(p);
        if (current_token.code == TOK_COMMA) lex_next_token();
        else if (current_token.code != TOK_RPAREN) return why = "',' or ')' is expected", false;
    }
    if (f.params.size() > MAX_ARGUMENTS) return why = "at most 24 parameters", false;
    lex_next_token();
    return true;
}

}  // namespace

// Compiles library sources into image and code_table, reading each source twice: first the
// headers, then the bodies. Returns 0, or -1 with one line per problem in errors. After a failure
// past the header pass, image and code_table are already partly filled.
int qdl_build_library(definitions_image& image, const std::vector<qdl_source_file>& sources,
                      std::vector<uint8_t>& code_table, std::string& errors)
{
    // A full copy, because the compiler resolves names only through rt_defs and the library's
    // definitions must take its place for the second pass.
    const runtime_definitions saved_defs = rt_defs;
    const int saved_source_compiling = source_compiling;
    source_compiling = 1;  // no provider commands run while a source is compiled
    std::vector<library_function> functions;
    std::map<std::string, size_t> by_name;
    int error_count = 0;
    auto report = [&](const std::string& where, const std::string& what) {
        errors += where + ": " + what + "\n";
        ++error_count;
    };

    // Pass 1: the headers, so that bodies may call any function of the library.
    for (const qdl_source_file& file : sources) {
        lex_begin(file.text.c_str(), 1, false);
        lex_next_token();
        while (current_token.code != TOK_END) {
            library_function f;
            std::string why;
            const int line = lex_line;
            if (current_token.code < 0 || !read_header(f, why)) {
                report(file.name + ":" + std::to_string(line),
                       why.empty() ? "unreadable text" : why);
                // Leaves this file but goes on with the next one, so one run can report a problem
                // from several files.
                break;
            }
            f.where = file.name + ":" + std::to_string(line);
            if (current_token.code != TOK_LBRACE) {
                report(where_of(file.name), "'{' is expected after the parameters");
                break;
            }
            // The body is skipped by counting braces as tokens, so a brace inside a string does
            // not count. The loop stops with the closing "}" current; ending with depth above 0
            // means that the text ran out or could not be read.
            int depth = 0;
            do {
                if (current_token.code == TOK_LBRACE) ++depth;
                else if (current_token.code == TOK_RBRACE) --depth;
                else if (current_token.code == TOK_END || current_token.code < 0) break;
                if (depth) lex_next_token();
            } while (depth > 0);
            if (depth) {
                report(where_of(file.name), "the function body is not closed");
                break;
            }
            lex_next_token();
            // The second pass finds a function's record by its name, so names must be unique. The
            // duplicate is still added, but the reported error ends the build.
            if (!by_name.emplace(f.name, functions.size()).second)
                report(f.where, "function " + f.name + " is defined twice");
            functions.push_back(f);
        }
    }
    if (error_count) {
        source_compiling = saved_source_compiling;
        return -1;
    }

    // Records, argument symbols and names of the functions.
    std::vector<std::pair<std::string, uint16_t>> names;
    // The index is rebuilt as a whole, so the existing names are copied out first and the new
    // functions added to them.
    const int existing = name_index_count(image.command_names);
    for (int k = 1; k <= existing; ++k)
        names.emplace_back(std::string(name_index_name(image.command_names, k)),
                           static_cast<uint16_t>(name_index_value(image.command_names, k)));
    const size_t first_function = image.functions.size();
    for (size_t i = 0; i < functions.size(); ++i) {
        const library_function& f = functions[i];
        // The list already holds the functions added before this one, so it covers commands and
        // functions alike.
        for (const auto& nv : names)
            if (nv.first == f.name) report(f.where, "the name " + f.name + " is already a command");
        // Function numbers go on after those already in the image, with 0x2000 marking them as
        // functions, the form command_lookup expects.
        names.emplace_back(f.name, static_cast<uint16_t>(0x2000 + first_function + i));
        compiled_function_record r;
        r.result_flags = static_cast<uint8_t>(f.result_kind);
        r.argument_count = static_cast<uint8_t>(f.params.size());
        r.load_offset = 0xFFFFFFFFu;
        std::vector<uint16_t> symbols;
        for (const local_variable& p : f.params) {
            symbol_record s;
            // A plain int is 1, a char name[] is 0x13, a double name[] is 0x22 and a char name[][]
            // is 0x23. Bit 0x10 thus marks a string and 0x20 any other array.
            s.kind = static_cast<uint8_t>(
                p.kind | (p.dims ? (p.kind == qdl::KIND_CHAR && p.dims == 1 ? 0x10 : 0x20) : 0));
            // The offset is 16 bits wide, which is why the size of the text block is checked after
            // the loop.
            s.name_offset = static_cast<uint16_t>(image.text_block.size());
            const std::string shown = f.name + "__" + p.name;
            image.text_block.insert(image.text_block.end(), shown.begin(), shown.end());
            image.text_block.push_back(0);
            // An array parameter must be given a variable; a string may also be a literal.
            symbols.push_back(
                static_cast<uint16_t>(image.symbols.size() | ((s.kind & 0x20) ? 0x4000 : 0)));
            image.symbols.push_back(s);
        }
        // Mirrors argument_entry: one argument stores its entry directly, while two or more store
        // the index of the first in argument_symbols.
        if (symbols.size() == 1) {
            r.argument_ref = symbols[0];
        } else if (symbols.size() >= 2) {
            r.argument_ref = static_cast<uint16_t>(image.argument_symbols.size());
            image.argument_symbols.insert(image.argument_symbols.end(), symbols.begin(),
                                          symbols.end());
        }
        image.functions.push_back(r);
    }
    // A call holds the function index in 13 bits and a symbol holds its name's offset in 16;
    // beyond these sizes the numbers would be cut off.
    if (image.text_block.size() > 0xFFFF || image.functions.size() > 0x1FFF)
        report("library", "too many functions");
    // The loaded definitions have not been replaced yet, so on this return, as on the one after
    // the header pass, only source_compiling needs restoring.
    if (error_count) {
        source_compiling = saved_source_compiling;
        return -1;
    }
    image.command_names = name_index_build(names);
    image.local_names_flag = 1;

    // The compiler resolves names through the loaded definitions: load the image.
    rt_defs.command_names = image.command_names;
    rt_defs.descriptors = image.descriptors;
    rt_defs.symbols = image.symbols;
    rt_defs.constants = image.constants;
    rt_defs.argument_symbols = image.argument_symbols;
    rt_defs.text_block = image.text_block;
    rt_defs.program_names = image.program_names;
    rt_defs.program_slots = image.program_slots;
    rt_defs.functions = image.functions;

    // Pass 2: the bodies.
    code_table.assign(code_table_identifier, code_table_identifier + 8);
    for (const qdl_source_file& file : sources) {
        lex_begin(file.text.c_str(), 1, false);
        lex_next_token();
        while (current_token.code != TOK_END && !error_count) {
            library_function f;
            std::string why;
            if (!read_header(f, why)) break;
            const size_t index = by_name[f.name];
            // The reference stays valid because no function is added to the image after the first
            // loop.
            compiled_function_record& r = image.functions[first_function + index];
            // The limit matches code_length, a signed 16-bit number.
            reset_compile(32767);
            // Library code is compiled outside any context, so its words are looked up by their
            // plain names.
            contexts.clear();
            function_mode = true;
            expression_alone = false;
            locals = f.params;
            // Declarations take the slots after the parameters: with two parameters the first
            // local gets slot 2.
            next_slot = static_cast<int>(f.params.size());
            // Read only after reset_compile, which clears err; an error in the first token of the
            // body would otherwise be lost.
            lex();  // past "{"
            compile_statements(TOK_RBRACE, 0, 0, 0);
            // Ends a function whose last statement is not a return.
            emit(qdl::ST_RETURN);
            if (!err && lexical_error) fail(lexical_error);
            if (!err && overflow) fail(msg_program_too_large);
            if (!err && !patch_fixups()) fail(msg_program_too_large);
            if (err) {
                report(file.name + ":" + std::to_string(compile_error_line),
                       "in " + f.name + ": error " + std::to_string(err) + " at '" +
                           compile_error_text + "'");
                break;
            }
            lex_next_token();  // past "}"
            // Behind the code of each function follow two blocks for its local names, each with
            // its own length. code_length covers the bytecode alone, so the blocks begin right
            // after it.
            r.code_offset = static_cast<uint32_t>(code_table.size());
            r.code_length = static_cast<int16_t>(out.size());
            code_table.insert(code_table.end(), out.begin(), out.end());
            // Local names for the debugging prompt: the program name index layout, and one
            // 4-byte slot per name in sorted order.
            std::vector<local_variable> sorted = locals;
            std::sort(
                sorted.begin(), sorted.end(),
                [](const local_variable& a, const local_variable& b) { return a.name < b.name; });
            std::vector<std::string> local_names;
            std::vector<uint8_t> slots;
            for (const local_variable& l : sorted) {
                local_names.push_back(l.name);
                // The same four bytes that decode_slot reads: kind, number in two bytes,
                // dimensions. Kind char, slot 5 and one dimension give 3, 0, 5, 1.
                slots.insert(slots.end(),
                             {static_cast<uint8_t>(l.kind), 0, static_cast<uint8_t>(l.slot),
                              static_cast<uint8_t>(l.dims)});
            }
            std::vector<uint8_t> block =
                local_names.empty() ? std::vector<uint8_t>() : program_index_build(local_names);
            // These lengths have the low byte first, unlike the numbers inside the bytecode. A
            // function without locals writes two lengths of 0.
            code_table.push_back(static_cast<uint8_t>(block.size()));
            code_table.push_back(static_cast<uint8_t>(block.size() >> 8));
            code_table.insert(code_table.end(), block.begin(), block.end());
            code_table.push_back(static_cast<uint8_t>(slots.size()));
            code_table.push_back(static_cast<uint8_t>(slots.size() >> 8));
            code_table.insert(code_table.end(), slots.begin(), slots.end());
        }
    }
    function_mode = false;
    locals.clear();
    // Puts the definitions in use before the build back in place, after an error too; the
    // library's definitions remain in image.
    rt_defs = saved_defs;
    source_compiling = saved_source_compiling;
    return error_count ? -1 : 0;
}
