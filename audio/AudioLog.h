#pragma once
// The audio back end's own debug log: printf-style lines, each with a line
// break appended, written to the debugger output (standard error here) and not
// to the engine log. Its messages carry a level letter and a tag with the line,
// as "E/AudioCache (205): ...". Any thread may call it.
#include <functional>
#include <string_view>

#include "core/Log.h"

namespace kestrel {

void audioLog(const char* format, ...) KESTREL_PRINTF(1, 2);

// Where the lines go instead of standard error (tests read them); an empty
// sink restores standard error.
using AudioLogSink = std::function<void(std::string_view line)>;
void setAudioLogSink(AudioLogSink sink);

} // namespace kestrel
