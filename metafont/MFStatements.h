// Statements and commands: the main loop over statements, equations and
// assignments, titles, type declarations, save, interim, let,
// newinternal, delimiters, protection, randomseed, the show commands,
// messages, interaction modes and everyjob, and the punctuation checks
// that many commands share. The picture and font commands are in
// MFOutputCommands.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFStatements {

using MFGlobals::halfword;

// Statements until the stop command (end or dump), which the main body
// handles.
void maincontrol();
// One statement, up to and including its semicolon (or end of group or
// stop, which stay in curcmd).
void dostatement();
// The rest of an equation or assignment whose left side is the current
// expression; chains are evaluated from the right.
void doequation();
void doassignment();
// A declared variable's name as a token list (symbols, collective
// subscripts); the root exists afterwards.
halfword scandeclaredvariable();
void dotypedeclaration();
void dolet();
void defdelims();
void doprotection();
void dorandomseed();
void donewinternal();
void dointerim();
void doshowwhatever();
void domessage();
void checkcolon();
void checkequals();
void checkdelimiter(halfword ldelim, halfword rdelim);

}  // namespace MFStatements
