// Statements and commands, first version: the main loop over statements,
// definitions, assignments to variables and internal quantities, titles,
// groups, type declarations, save, interim, let, newinternal, the show
// commands, messages, modes, delimiters, protection and everyjob.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFStatements {

using MFGlobals::halfword;

void maincontrol();
void dostatement();
// A declared variable's name as a token list (symbols, collective
// subscripts); the root exists afterwards.
halfword scandeclaredvariable();
void checkcolon();
void checkequals();
void checkdelimiter(halfword ldelim, halfword rdelim);

}  // namespace MFStatements
