#pragma once
// Renderer messages: one line each on the engine log, in the form level letter,
// "/renderer (", a line number, "): " and the text. Messages whose wording and
// number are fixed are written with writeLog directly; the others take the
// line of the code that reports them.
#include "core/Log.h"

#define KESTREL_RENDER_LOG(level, format, ...) \
    ::kestrel::writeLog(level "/renderer (%d): " format, __LINE__, ##__VA_ARGS__)
