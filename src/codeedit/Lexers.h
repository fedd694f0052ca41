#pragma once
// Lexers by name from the statically linked Lexilla (no lexer library is loaded from disk).
#include <cstdint>

#include <Sci_Position.h>
#include <ILexer.h>
#include <Lexilla.h>
