// Argument-list providers of the spot commands: each selects the value list of an argument
// symbol by its number for the run time and, where the command wants it, chooses that list's
// default.
#pragma once

// The list of symbol 800, with the item of value 1 the default of symbol 801.
int list_provider_symbol_800();
// The list of symbol 807; an afocal system has only its first choice.
int list_provider_symbol_807();
// The list of symbol 410, with the item of value 1 the default of symbol 411.
int list_provider_symbol_410();
