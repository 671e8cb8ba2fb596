#include "script/LuaDebugger.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptVM.h"
#include "script/machine/lauxlib.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Setting.h"
#include "types/ToolMenu.h"

extern LogChannel gLogScript;

BoolSetting gLaunchDebuggerOnError("Script", "LaunchDebuggerOnError", 0, true);

namespace {

int64 FileTime(const String& path) {
    struct stat st;
    if (::stat(path.CStr(), &st) != 0) return -1;
    return int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool ReadWholeFile(const String& path, std::string& out) {
    FILE* f = std::fopen(path.CStr(), "r");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return true;
}

// The value after "key=" at pos: quoted (with \" and \\ escapes) or raw up
// to a line end, "," or "}".
std::string ReadTextValue(const std::string& text, size_t pos) {
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
            value += text[pos];
        }
        return value;
    }
    while (pos < text.size() && std::strchr("\r\n,}", text[pos]) == nullptr) value += text[pos++];
    return value;
}

}  // namespace

String LuaDebugger::RootFile(const char* relative) {
    String path;
    BuildSystemPath(path, String(relative), String());
    return path;
}

void LuaDebugger::AppendToStackFile(const String& text) {
    const String path = RootFile(kStackFile);
    FILE* f = std::fopen(path.CStr(), "a");
    if (!f) return;
    std::fwrite(text.CStr(), 1, text.Length(), f);
    std::fclose(f);
}

LuaDebugger::LuaDebugger() = default;

LuaDebugger::~LuaDebugger() {
    if (mWatch >= 0) ::close(mWatch);
}

void LuaDebugger::Init(lua_State* mainState) {
    mLua = mainState;
    // A stack file that has grown past its limit starts empty.
    const String stack = RootFile(kStackFile);
    struct stat st;
    if (::stat(stack.CStr(), &st) == 0 && uint64(st.st_size) > kMaxStackFileBytes) {
        if (FILE* f = std::fopen(stack.CStr(), "w")) std::fclose(f);
    }
    LoadBreakpoints();
    const String folder = RootFile("Tools/wscite");
    mWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mWatch >= 0) {
        mWatchFolder = ::inotify_add_watch(mWatch, folder.CStr(),
                                           IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_CLOSE_WRITE);
        if (mWatchFolder < 0) {
            ::close(mWatch);
            mWatch = -1;
        }
    }
}

void LuaDebugger::Update() {
    if (mWatch < 0) return;
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(mWatch, buffer, sizeof buffer);
        if (n <= 0) break;
        changed = true;
    }
    if (changed) LoadBreakpoints();
}

void LuaDebugger::LoadBreakpoints() {
    if (GetRunSwitches().mSmoke) return;
    const String path = RootFile(kBreakpointFile);
    const int64 time = FileTime(path);
    if (time < 0) {
        if (mBreakpointFileTime != 0) {
            mBreakpoints.Clear();
            mBreakpointFileTime = 0;
        }
        return;
    }
    if (time > mBreakpointFileTime) {
        std::string text;
        if (!ReadWholeFile(path, text)) return;
        mBreakpoints.Clear();
        mBreakpointFileTime = time;
        size_t pos = 0;
        while ((pos = text.find("mFile=", pos)) != std::string::npos) {
            ScriptBreakpoint bp;
            pos += 6;
            bp.mFile = String(ReadTextValue(text, pos).c_str());
            const size_t lines = text.find("mLines=", pos);
            const size_t nextFile = text.find("mFile=", pos);
            if (lines != std::string::npos && (nextFile == std::string::npos || lines < nextFile)) {
                size_t p = text.find('{', lines);
                const size_t close = p == std::string::npos ? p : text.find('}', p);
                if (p != std::string::npos && close != std::string::npos) {
                    for (++p; p < close;) {
                        char* end = nullptr;
                        const long v = std::strtol(text.c_str() + p, &end, 10);
                        const size_t used = size_t(end - (text.c_str() + p));
                        if (used == 0) {
                            ++p;
                            continue;
                        }
                        bp.mLines.PushBack(int32(v));
                        p += used;
                    }
                }
            }
            String name = bp.mFile;
            if (name.CStr()[0] != '/' && name.CStr()[0] != '\\') {
                String rooted("/");
                rooted.Append(name);
                name = rooted;
            }
            name.ReplaceChar('\\', '/');
            bp.mScript = Script::Find(name);
            mBreakpoints.PushBack(bp);
        }
    }
}

void LuaDebugger::OnLine(lua_State* state, lua_Debug* record) {
    ScriptThread* thread = ScriptMgrImpl::GetThreadOfState(state);
    if (!thread || record->event != LUA_HOOKLINE) return;
    if (thread->CountLine() > ScriptMgrImpl::kMaxLinesPerResume) {
        lua_getinfo(state, "Sln", record);
        lua_pushstring(state, "Infinite loop detected [20,000 lines executed]");
        lua_error(state);
        return;
    }
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    LuaDebugger* debugger = m ? m->GetDebugger() : nullptr;
    if (!debugger) return;
    String path;
    if (debugger->HitBreakpoint(state, record, path)) debugger->StopAt(state, record, path);
}

int LuaDebugger::DebugBreak(lua_State* state) {
    lua_Debug record{};
    if (!lua_getstack(state, 1, &record)) return 0;
    ScriptMgrImpl* m = ScriptMgrImpl::GetImpl();
    if (m && m->GetDebugger()) m->GetDebugger()->StopAt(state, &record, String());
    return 0;
}

bool LuaDebugger::HitBreakpoint(lua_State* state, lua_Debug* record, String& path) {
    ScriptThread* thread = ScriptMgrImpl::GetThreadOfState(state);
    if (!thread || !thread->mScript) return false;
    if (mStepMode) return true;
    if (mBreakpoints.IsEmpty()) return false;
    // A breakpoint holds only on lines of its own script: the frame's chunk
    // must be the script's (a required script's lines belong to that one).
    lua_getinfo(state, "Sl", record);
    for (const ScriptBreakpoint& bp : mBreakpoints) {
        Script* script = bp.mScript.Get();
        if (!script || script != thread->mScript.Get()) continue;
        if (!script->mSource.IsEmpty() && record->source && std::strcmp(record->source, script->mSource.CStr()) != 0)
            continue;
        for (int32 line : bp.mLines) {
            if (line == record->currentline) {
                path = MakeSystemPath(script->GetSourcePath());
                return true;
            }
        }
        return false;
    }
    return false;
}

void LuaDebugger::StopAt(lua_State* state, lua_Debug* record, const String& pathIn) {
    ScriptThread* thread = ScriptMgrImpl::GetThreadOfState(state);
    if (!thread || !thread->mScript) return;
    const String path = pathIn.IsEmpty() ? MakeSystemPath(thread->mScript->GetSourcePath()) : pathIn;
    ScriptStopInfo info;
    FillStopInfo(info, state, record, String("BREAKPOINT"), String(thread->mFunction.GetText()), path,
                 ScriptStopInfo::kBreakpointFlags, thread->GetFirstObjectName());
    Show(info);
}

void LuaDebugger::FillStopInfo(ScriptStopInfo& info, lua_State* state, const lua_Debug* record, const String& message,
                               const String& function, const String& path, int32 flags, const String& where) {
    info.mLua = state;
    info.mDebug = *record;
    info.mPath = path;
    info.mMessage = message;
    info.mFunction = function;
    info.mWhere = where;
    info.mFlags = flags;
    if (flags & 0x0E) lua_getinfo(state, "Sln", &info.mDebug);
    ++mStopCount;

    String traceback;
    if (flags & (ScriptStopInfo::kTraceback | ScriptStopInfo::kTracebackToFile)) {
        traceback = "stack traceback:\n";
        lua_Debug frame{};
        char number[16];
        for (int level = 0; lua_getstack(state, level, &frame); ++level) {
            lua_getinfo(state, "Snl", &frame);
            traceback += "\t";
            traceback += path;
            std::snprintf(number, sizeof number, "(%d)", frame.currentline);
            traceback += number;
            if (frame.namewhat && *frame.namewhat) {
                traceback += " in function ";
                traceback += frame.name ? frame.name : "?";
            } else if (frame.what && (std::strcmp(frame.what, "C") == 0 || std::strcmp(frame.what, "tail") == 0)) {
                traceback += " ?";
            } else if (frame.what && std::strcmp(frame.what, "main") == 0) {
                traceback += " in main chunk";
            } else {
                traceback += " in function ";
                traceback += function;
            }
            traceback += "\n";
        }
        info.mTraceback = traceback;
    }
    const bool toFile = (flags & ScriptStopInfo::kTracebackToFile) ||
                        !(flags & (ScriptStopInfo::kTraceback | ScriptStopInfo::kTracebackToFile));
    if (toFile) {
        String report;
        if (!where.IsEmpty()) {
            report += where;
            report += "\n";
        }
        char number[16];
        std::snprintf(number, sizeof number, "(%d) ", info.mDebug.currentline);
        report += path;
        report += number;
        report += message;
        report += "\n";
        if (flags & ScriptStopInfo::kTracebackToFile) report += traceback;
        AppendToStackFile(report);
    }
}

void LuaDebugger::Show(ScriptStopInfo& info) {
    if (GetExitCode() != 0 || GetRunSwitches().mSmoke) return;
    if (!info.IsBreakpoint() && (!gLaunchDebuggerOnError.Get() || ::access(info.mPath.CStr(), W_OK) != 0)) {
        ShowScriptLog();
        return;
    }
    // Without the editor's debugger window: the platform dialog (logged and
    // answered with its default when nothing can be shown).
    ShowMessageDialog(nullptr, String("Script Breakpoint"), String("Continue..."), MSGBTN_OK, MSGBTN_OK);
    LoadBreakpoints();
}

void LuaDebugger::ShowScriptLog() {
    ++mScriptLogCount;
    const RunSwitches& run = GetRunSwitches();
    if (!run.mClient || run.mSmoke) return;
    // The editor support's command, found by its type path.
    SmartPtr<ToolMenuCommand> command = ObjectHandleCast<ToolMenuCommand>(
        ObjectTypeRegistry::Get().CreateInstance(String("/NE/Editor/ToolMenus/Commands/CmdShowScriptLog")));
    if (command) command->Execute(ToolMenuContext());
}

void LuaDebugger::ReportError(lua_State* state, const char* function, const String& path, const String& where) {
    const char* message = lua_tostring(state, -1);
    mLastError = message ? message : "";
    if (message) {
        gLogScript.Print(kLogError, "%s%s%s in %s: %s", where.CStr(), where.IsEmpty() ? "" : ": ", path.CStr(),
                         function ? function : "?", message);
        lua_pop(state, 1);
    }
}

void LuaDebugger::ParseCompileMessage(const String& textIn, int32& line, String& message) {
    std::string text(textIn.CStr(), textIn.Length());
    line = 0;
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        const size_t from = open == 0 ? 0 : open - 1;
        text.erase(from, close + 1 - from);
    }
    const size_t c1 = text.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    if (c2 != std::string::npos) {
        line = int32(std::strtol(text.substr(c1 + 1, c2 - c1 - 1).c_str(), nullptr, 10));
        if (c1 == 0)
            text = text.substr(c2 + 1);
        else
            text = text.substr(0, c1 - 1) + text.substr(c2 + 1);
    }
    message = String(text.c_str(), uint32(text.size()));
}

void LuaDebugger::OnCompileFailure(void* self, const CompileRecord& record) {
    auto* debugger = static_cast<LuaDebugger*>(self);
    lua_State* co = record.mCoroutine;
    if (!debugger || !co) return;
    if (lua_type(co, -1) != LUA_TSTRING) {
        lua_pop(co, 1);
        return;
    }
    const String text(lua_tostring(co, -1));
    lua_pop(co, 1);
    int32 line = 0;
    String message;
    ParseCompileMessage(text, line, message);
    debugger->mLastError = text;
    // The reason reaches the log whatever the debugger shows (a headless run
    // answers its dialog unseen).
    gLogScript.Print(kLogError, "Script %s does not compile: line %d: %s",
                     record.mIdentity ? record.mIdentity->CStr() : "?", int(line), message.CStr());
    lua_Debug record2{};
    record2.event = LUA_HOOKCALL;
    record2.currentline = line;
    ScriptStopInfo info;
    debugger->FillStopInfo(info, co, &record2, message, String("Compiling"), record.mIdentity ? *record.mIdentity : String(),
                           ScriptStopInfo::kCompileFailureFlags, String());
    debugger->Show(info);
}

void LuaDebugger::WriteCompileReport(void*, const CompileRecord& record) {
    const char* source = record.mSource && *record.mSource ? *record.mSource : "";
    uint32 lines = 1;
    for (const char* p = source; *p; ++p)
        if (*p == '\n') ++lines;
    char text[64];
    String report(">Compile succeeded: ");
    report += record.mIdentity ? *record.mIdentity : String();
    std::snprintf(text, sizeof text, " [lines: %u bytecode: %u]\n", lines,
                  record.mOutput ? uint32(record.mOutput->Size()) : 0u);
    report += text;
    if (std::strstr(source, "_G.")) report += "\t***Warning: Found use of _G global table. This table will not be reset.***\n";
    AppendToStackFile(report);
}
