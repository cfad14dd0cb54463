#pragma once
// The converters of "jsb"."showInputBox"(options) and
// "jsb"."updateInputBoxRect"(x, y, width, height), over the text-input box.
#include "scripting/kit/Call.h"

bool JSB_showInputBox(kit::Call& call);
bool JSB_updateInputBoxRect(kit::Call& call);
