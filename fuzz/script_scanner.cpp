// Feeds arbitrary text to the script source scan (declared arguments,
// functions, argument masks, require lines) and to its line pieces. The
// scan must never read outside the text, and every scan must leave one mask
// per function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String text(reinterpret_cast<const char*>(data), uint32(size));
    Script script;
    script.ScanSource(text);
    if (script.mFunctionArgMasks.Size() != script.mFunctions.Size()) std::abort();
    for (const ScriptArg& arg : script.mArgs)
        if (arg.mArgType < 0 || arg.mArgType >= AT_COUNT) std::abort();
    bool inLong = false;
    (void)StripLuaComments(text, inLong);
    (void)SourceLineFunctionName(text);
    (void)RequirePathOfLine(text);
    return 0;
}
