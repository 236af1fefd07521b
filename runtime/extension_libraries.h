// Extension libraries: loading a library by its bare name from the bin folder of the data
// directory or of the root directory, binding a "procedure[library]" text to an export, and
// the commands that load libraries and call their procedures directly (handler slot 34).
#pragma once

// Longest procedure text that is bound; a longer one is refused, never cut.
constexpr int ext_proc_text_max = 51;

// Whether name is a bare library name: letters, digits and '_' only, not empty.
bool ext_library_name_valid(const char* name);

// Loads <data>/bin/name.so, else <root>/bin/name.so, and runs its InitLibrary once; the
// handle, or null (bad name, not found, no InitLibrary, or, while a file is read, not
// confirmed by the user).
void* load_extension_library(const char* name);

// Binds "procedure[library]" (the text ends with the closing bracket): 0 with *module and
// *procedure set, or -210, -211, -212 with both left null.
int resolve_external_proc(const char* text, void** module, void** procedure);

// Releases a binding: when *procedure is set, clears it, releases the library and clears
// *module; otherwise nothing.
void release_external_proc(void** module, void** procedure);

// Handler slot 34: 113 load a library (result: its handle), 114 look a procedure up (result:
// its handle), 115 call a procedure with the further arguments, 116 release a library;
// 4028 and 4029 the two commands below.
int ext_operand_proc();

// trace_ref_ray (fby, fbx, fbz, fyrf, fxrf): the reference-ray listing of the object point
// with these fractional coordinates (the other arguments 0 when left out); its result.
int trace_ref_ray_cmd();
// ssbuf_reset (): a new block of the output-value ring from the row that the next printed
// number fills, its first rows cleared, so that the next listing's numbers count from row 1.
int ssbuf_reset_cmd();

// Puts the handler into its slot.
void extension_commands_install();

// Releases every library the commands hold (tests and the program's end).
void extension_commands_reset();
