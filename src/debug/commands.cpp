// The debugger's command interpreter: execution control, the stack, source,
// breakpoints, help, and the evaluation commands r, set and p. Every command
// answers through the output sink, so it runs the same with or without a
// socket.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/log.h"
#include "debug/debugger.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// Output

static kavoz_dbg_sink_t s_sink = nullptr;

// Every reply of every command goes through the one sink stored here; setting another redirects
// all later output, and a null sink silences it.
void kavoz_dbg_set_sink(kavoz_dbg_sink_t sink) { s_sink = sink; }

// Sends raw bytes to the sink. A negative length means the bytes are a NUL-terminated string
// measured with strlen; otherwise exactly `length` bytes go out, NULs included.
void kavoz_dbg_msg_send(const char *bytes, int length)
{
    // Without text or without a sink the call does nothing, so commands can run while no client is
    // attached.
    if (!bytes || !s_sink) return;
    size_t n = length < 0 ? strlen(bytes) : (size_t)length;
    s_sink(bytes, n);
}

// Formats into a buffer of `cut` + 1 bytes, so the text is cut to `cut` characters.
void kavoz_dbg_msg_sendf(int cut, const char *fmt, ...)
{
    // vsnprintf writes at most buf.size() bytes including the terminator, so with cut 126 a longer
    // expansion is sent as its first 126 characters.
    std::vector<char> buf((size_t)cut + 1);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    // -1 makes the send measure up to the terminator that vsnprintf wrote.
    kavoz_dbg_msg_send(buf.data(), -1);
}

void kavoz_dbg_msg_send_begin(const char *word)
{
    // For "bt" this sends ">->bt\n"; together with the end marker "\n<-<bt\n" it brackets the
    // reply body, so a client can split the stream into replies.
    std::string s = ">->";
    if (word) s += word;
    s += "\n";
    kavoz_dbg_msg_send(s.data(), (int)s.size());
}

void kavoz_dbg_msg_send_end(const char *word)
{
    // The leading newline ends a body that did not end in one; a null word gives just the bare
    // markers.
    std::string s = "\n<-<";
    if (word) s += word;
    s += "\n";
    kavoz_dbg_msg_send(s.data(), (int)s.size());
}

static void send(const std::string &s) { kavoz_dbg_msg_send(s.data(), (int)s.size()); }

// ---------------------------------------------------------------------------
// Helpers

static const char *fname(const lua_Debug &ar) { return ar.name ? ar.name : "?"; }

// Fills `ar` for the frame `level` steps up the call stack (0 is the running function). False on a
// null state or a stack that is not that deep, which is how the loops below find the last frame;
// "Sln" asks for source, current line and name.
static bool frame_info(lua_State *L, int level, lua_Debug *ar)
{
    return L && lua_getstack(L, level, ar) && lua_getinfo(L, "Sln", ar);
}

static std::string strip_lead(const std::string &s, const char *set)
{
    // strchr also matches the string terminator, so the s[i] test keeps a NUL byte in s from
    // counting as a member of the set. Characters are stripped, not a word: strip_lead("rr x",
    // "r") gives " x".
    size_t i = 0;
    while (i < s.size() && strchr(set, s[i]) && s[i]) i++;
    return s.substr(i);
}

static std::string trim(const std::string &s)
{
    // Only spaces are trimmed, not tabs; an empty or all-space string gives an empty result.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

static std::string join(const std::set<std::string> &vars)
{
    std::string out;
    for (const auto &v : vars) {
        if (!out.empty()) out += ",";
        out += v;
    }
    return out;
}

// Sends whatever is on top of the stack, an error message or a returned value, as text.
static void send_error(lua_State *L) { send(safe_lua_tostring(lua_tostring(L, -1))); }

// Pushes every listed variable of the selected frame; false (stack restored,
// reply sent) when one is missing.
static bool push_vars(lua_State *L, kavoz_dbg_stat *stat, const std::set<std::string> &vars, int top)
{
    // Values come from the frame selected with f (stat->frame), pushed in the same sorted order
    // that join uses.
    for (const auto &v : vars) {
        if (!find_and_push_val(L, stat, v.c_str(), stat->frame)) {
            // Drops the values already pushed, and anything above `top`, so the caller's stack is
            // as it was.
            lua_settop(L, top);
            send("can not find val " + v);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Execution control, stack and source

static void cmd_continue(kavoz_dbg_stat *stat)
{
    // Continuing clears pausing, all three step modes, the remembered stop position and the
    // selected frame, so the next stop starts again at frame 0.
    stat->paused = stat->next = stat->stepIn = stat->finish = 0;
    stat->stopFile.clear();
    stat->stopFunction.clear();
    stat->stopLine = stat->stopDepth = stat->frame = 0;
}

static void cmd_bt(lua_State *L)
{
    lua_Debug ar;
    std::string body;
    // Walks from frame 0 outward until frame_info fails; an entry longer than 126 characters is
    // cut to fit the line buffer.
    for (int level = 0; frame_info(L, level, &ar); level++) {
        char line[127];
        snprintf(line, sizeof line, "%d in %s at %s:%d\n", level, fname(ar), ar.source, ar.currentline);
        body += line;
    }
    kavoz_Info("process_bt_command %s", body.c_str());
    send(body);
}

static void cmd_frame(lua_State *L, kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    // f needs a frame number and a paused VM; the chosen frame stays selected for l, b, i local,
    // r, set and p until c clears it.
    if (w.size() < 2) return send("frame need param\n");
    if (!stat->paused) return send("need in step mode\n");
    int n = kavoz_dbg_atoi(w[1]);
    lua_Debug ar;
    // Negative numbers and frames deeper than the stack are refused and leave the selection
    // unchanged.
    if (n < 0 || !frame_info(L, n, &ar)) return kavoz_dbg_msg_sendf(126, "frame set fail %d\n", n);
    stat->frame = n;
    kavoz_dbg_msg_sendf(126, "#%d %s at %s:%d\n", n, fname(ar), ar.source, ar.currentline);
    std::string code;
    get_file_code(stat, ar.source, ar.currentline, &code);
    kavoz_dbg_msg_sendf(126, "%d %s\n", ar.currentline, code.c_str());
}

static void cmd_list(lua_State *L, kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    // A missing, zero or negative count means 5 lines on each side.
    int count = w.size() >= 2 ? kavoz_dbg_atoi(w[1]) : 0;
    if (count <= 0) count = 5;
    if (!stat->paused) return send("need in step mode\n");
    lua_Debug ar;
    if (!frame_info(L, stat->frame, &ar)) return;
    long long c = ar.currentline;
    // Lines before 1 are skipped; the listing ends at the first line the chunk lacks.
    for (long long line = std::max(1LL, c - count); line <= c + count; line++) {
        std::string code;
        // The bound keeps the conversion to int in range; the first line get_file_code cannot
        // supply ends the listing.
        if (line > 0x7fffffff || !get_file_code(stat, ar.source, (int)line, &code)) break;
        // Long lines are cut to 250 characters plus "...", which with the line number, marker and
        // newline fits the 266-byte format buffer.
        if (code.size() >= 251) code = code.substr(0, 250) + "...";
        kavoz_dbg_msg_sendf(266, line == c ? "%04d>%s\n" : "%04d:%s\n", (int)line, code.c_str());
    }
}

static void cmd_src(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    // Without an argument: a tab-separated table of every known file and its line count.
    if (w.size() < 2) {
        std::string body = "File\tLines\n";
        for (const auto &f : stat->files) body += f.second.name + "\t" + std::to_string(f.second.lines.size()) + "\n";
        return send(body);
    }
    const kavoz_dbg_file *f = stat->findsource(w[1]);
    // An unknown file answers as its name with 0 lines rather than with an error.
    if (!f) return send(w[1] + ":0\n");
    std::string body = f->name + ":" + std::to_string(f->lines.size()) + "\n";
    // Stored lines are appended as they are, with no separator added.
    for (const auto &l : f->lines) body += l;
    send(body);
}

// ---------------------------------------------------------------------------
// Breakpoints

static const char *const s_b_example = "eg: b test.lua:33 if [a,b] a + b == 10 ";

static void cmd_break(lua_State *L, kavoz_dbg_stat *stat, const std::string &raw, const std::vector<std::string> &w)
{
    std::string file, lineText;
    lua_Debug ar;
    // Four forms of location: none (current line of the selected frame, paused only), file:line, a
    // bare line number in the selected frame's file, or a dotted function name.
    if (w.size() < 2) {
        if (!stat->paused) return send("breakpoint need file:line\n");
        if (!frame_info(L, stat->frame, &ar)) return;
        file = ar.source;
        lineText = std::to_string(ar.currentline);
    } else if (w[1].find(':') != std::string::npos) {
        size_t colon = w[1].find(':');
        file = w[1].substr(0, colon);
        size_t colon2 = w[1].find(':', colon + 1);
        // Text after a second colon is dropped: "test.lua:33:7" gives file "test.lua" and line
        // "33".
        lineText = w[1].substr(colon + 1, colon2 == std::string::npos ? std::string::npos : colon2 - colon - 1);
    } else if (w[1].find_first_not_of("0123456789") == std::string::npos) {
        if (!frame_info(L, stat->frame, &ar)) return;
        file = ar.source;
        lineText = w[1];
    } else {
        // A function: a global, or a field of nested global tables.
        int top = lua_gettop(L);
        // Splits on dots: "tbl.list.fn" becomes tbl, list, fn; each part after the first is read
        // as a field of the table the previous part left on the stack.
        std::vector<std::string> parts;
        size_t s = 0;
        while (true) {
            size_t dot = w[1].find('.', s);
            parts.push_back(w[1].substr(s, dot == std::string::npos ? std::string::npos : dot - s));
            if (dot == std::string::npos) break;
            s = dot + 1;
        }
        std::string error;
        bool ok = kavoz_dbg_get_global(L, parts[0].c_str(), &error);
        for (size_t i = 1; ok && i < parts.size(); i++) {
            // Each intermediate value has to be a table before it is indexed; every failure resets
            // the stack to `top` before replying.
            if (!lua_istable(L, -1)) {
                lua_settop(L, top);
                return send("can not find table " + parts[i - 1]);
            }
            ok = kavoz_dbg_get_field(L, -1, parts[i].c_str(), &error);
        }
        if (!ok) {
            lua_settop(L, top);
            return send(error);
        }
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, top);
            return send("can not find function " + parts.back());
        }
        lua_Debug fa;
        // The '>' option makes lua_getinfo pop the function from the stack and describe it, so
        // `fa` holds where it was defined.
        lua_getinfo(L, ">S", &fa);
        file = fa.source;
        // The break goes on the line after the one where the function is defined.
        lineText = std::to_string(fa.linedefined + 1);
        lua_settop(L, top);
    }

    std::string cond;
    bool hasCond = false;
    // A condition takes at least four words: b, the location, "if" and an expression; any third
    // word other than "if" gets the usage example.
    if (w.size() >= 4) {
        if (w[2] != "if") return send(s_b_example);
        // The condition is cut from the raw line rather than rebuilt from words, so its spacing
        // and operators reach Lua as typed.
        std::string t = raw;
        t = strip_lead(t, " \t");
        t = strip_lead(t, "b");
        t = strip_lead(t, " \t");
        t = strip_lead(t, w[1].c_str());
        t = strip_lead(t, " \t");
        t = strip_lead(t, "if");
        t = strip_lead(t, " \t");
        cond = t;
        hasCond = true;
    }
    kavoz_Info("process_b_command start %s %s %s", file.c_str(), lineText.c_str(), cond.c_str());
    int line = kavoz_dbg_atoi(lineText);

    std::string code;
    get_file_code(stat, file, line, &code);
    std::string squeezed;
    // Lines that are empty or hold only spaces and line ends are refused, so a breakpoint only
    // lands on a line with text.
    for (char c : code)
        if (c != '\r' && c != '\n' && c != ' ') squeezed.push_back(c);
    if (squeezed.empty()) return kavoz_dbg_msg_sendf(1024, "there is no code at %s:%d", file.c_str(), line);

    int highest = -1;
    kavoz_dbg_breakpoint *found = nullptr;
    // A breakpoint already at this file and line is reused; otherwise the new one is numbered one
    // past the highest number seen in the scan.
    for (auto &bp : stat->breakpoints) {
        if (bp.file == file && bp.line == line) {
            found = &bp;
            break;
        }
        if (bp.number > highest) highest = bp.number;
    }
    int n = highest + 1;

    std::set<std::string> vars;
    std::string rest, fnName;
    if (hasCond) {
        if (get_input_val(cond, &vars, &rest) != 0) return send(s_b_example);
        // The condition becomes a global function whose parameters are the bracketed names: vars
        // {a,b} and n 0 give "function __xlua_debug_if0(a,b) return " + rest + " end". Running the
        // chunk only defines it.
        std::string text = "function __xlua_debug_if" + std::to_string(n) + "(" + join(vars) + ") return " + rest + " end";
        kavoz_Info("process_b_command if %s", text.c_str());
        int top = lua_gettop(L);
        // A compile or runtime error while defining it is sent back, and no breakpoint is added or
        // changed.
        if (kavoz_dbg_load_text(L, text.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            send_error(L);
            lua_settop(L, top);
            return;
        }
        lua_settop(L, top);
        fnName = "__xlua_debug_if" + std::to_string(n);
    }
    if (!found) {
        kavoz_dbg_breakpoint bp;
        bp.file = file;
        bp.line = line;
        bp.number = n;
        stat->breakpoints.push_back(bp);
        found = &stat->breakpoints.back();
    }
    // Re-issuing b on an existing spot enables it again and replaces its condition, or removes the
    // condition when none is given; its number and hit count stay.
    found->enabled = true;
    found->condition = hasCond ? rest : "";
    found->conditionFunction = fnName;
    // Variable names are stored in the same sorted order as the condition function's parameters.
    found->variables.assign(vars.begin(), vars.end());
    kavoz_dbg_msg_sendf(126, "Breakpoint %d at file %s, line %d, if %s\n", found->number, file.c_str(), line,
                        found->condition.c_str());
    send("code: " + code);
    kavoz_Info("process_b_command %d %s %d", found->number, file.c_str(), line);
}

static void cmd_info(lua_State *L, kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    if (w.size() < 2) return send("info need param\n");
    // i b: a tab-separated table of number, enabled flag, location, hit count and condition text.
    if (w[1] == "b") {
        std::string body = "Num\tEnb\tWhat\tHit\tIf\n";
        for (const auto &bp : stat->breakpoints) {
            char line[127];
            snprintf(line, sizeof line, "%d\t%s\t%s:%d\t%d\t%s\n", bp.number, bp.enabled ? "y" : "n", bp.file.c_str(),
                     bp.line, bp.hits, bp.condition.c_str());
            body += line;
        }
        kavoz_Info("process_i_command b %s", body.c_str());
        return send(body);
    }
    if (w[1] == "local") {
        // i local calls the Lua helper __xlua_printstackvar with the selected frame number and
        // sends what lua_pcall left on top: its result, or the error message when the call failed.
        sure_load_xdbg_src(L, stat);
        int top = lua_gettop(L);
        kavoz_dbg_get_global(L, "__xlua_printstackvar");
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, top);
            return send("get __xlua_printstackvar fail\n");
        }
        lua_pushinteger(L, stat->frame);
        lua_pcall(L, 1, 1, 0);
        send_error(L);
        lua_settop(L, top);
        return;
    }
    send("param not support\n");
}

static void cmd_switch(kavoz_dbg_stat *stat, const std::vector<std::string> &w, int what)
{
    // `what` is 0 for dis, 1 for en and 2 for d. A missing number becomes -1, meaning every
    // breakpoint, so "d -1" also deletes all.
    int n = w.size() >= 2 ? kavoz_dbg_atoi(w[1]) : -1;
    if (what == 2) {
        if (n != -1) {
            for (size_t i = 0; i < stat->breakpoints.size(); i++)
                if (stat->breakpoints[i].number == n) {
                    stat->breakpoints.erase(stat->breakpoints.begin() + (long)i);
                    break;
                }
            return kavoz_dbg_msg_sendf(64, "delete breakpoint %d\n", n);
        }
        stat->breakpoints.clear();
        return send("delete all breakpoint\n");
    }
    for (auto &bp : stat->breakpoints)
        if (n == -1 || bp.number == n) bp.enabled = what == 1;
    const char *word = what == 1 ? "enable" : "disable";
    if (n == -1) return kavoz_dbg_msg_sendf(64, "%s all breakpoint\n", word);
    kavoz_dbg_msg_sendf(64, "%s breakpoint %d\n", word, n);
}

// ---------------------------------------------------------------------------
// Evaluation

static void cmd_run(lua_State *L, kavoz_dbg_stat *stat, const std::string &raw)
{
    std::string code = trim(strip_lead(raw, "r"));
    lua_Debug ar;
    if (!frame_info(L, stat->frame, &ar)) return;
    int top = lua_gettop(L);
    std::set<std::string> vars;
    std::string rest, text;
    // A leading [ names frame variables to pass in: "r [subfun] subfun(123)" becomes a function
    // with parameter subfun, called with that variable's value from the selected frame.
    bool list = !code.empty() && code[0] == '[';
    if (list) {
        if (get_input_val(code, &vars, &rest) != 0) return send("eg: r [a] print(a.t)");
        text = "function __xlua_r_val(" + join(vars) + ")\n  " + rest + "\n end\n";
    } else {
        // Without a list the code becomes a function without parameters; vars stays empty, so it
        // is called with no arguments.
        text = "function __xlua_r_val(" ")\n  " + code + "\n end\n";
    }
    kavoz_Info("process_r_command p %s", text.c_str());
    // Running the chunk defines the global __xlua_r_val, which is then looked up and called, so
    // compile errors and runtime errors are both reported through send_error.
    if (kavoz_dbg_load_text(L, text.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        send_error(L);
        lua_settop(L, top);
        return;
    }
    lua_settop(L, top);
    kavoz_dbg_get_global(L, "__xlua_r_val");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return send("get __xlua_r_val fail\n");
    }
    if (list && !push_vars(L, stat, vars, top)) return;
    // Results are discarded; any output comes from what the code itself does.
    if (lua_pcall(L, (int)vars.size(), 0, 0) != LUA_OK) send_error(L);
    lua_settop(L, top);
}

static void cmd_set(lua_State *L, kavoz_dbg_stat *stat, const std::string &raw, size_t words)
{
    // Leading spaces and the letters of "set" are stripped, leaving e.g. "aa=1" or "[obj]
    // obj.name=\"ads\"".
    std::string text = trim(strip_lead(strip_lead(raw, " "), "set"));
    std::set<std::string> vars;
    if (words >= 3 && !text.empty() && text[0] == '[') {
        std::string rest;
        if (get_input_val(text, &vars, &rest) != 0) return send("eg: set [t] t.a=1");
        text = rest;
    }
    size_t eq = text.find('=');
    // Only the first = splits name from value, so the value itself may contain =.
    if (eq == std::string::npos) return send("param is xxx=xxx\n");
    std::string name = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    kavoz_Info("process_set_command set %s to %s", name.c_str(), value.c_str());
    int top = lua_gettop(L);
    sure_load_xdbg_src(L, stat);
    if (vars.empty()) {
        // Plain form: the chunk asks __xlua_setvarvalue to set the name in the selected frame and
        // assigns it as a global when that returns false. For "set aa=1" at frame 0 it reads: if
        // not __xlua_setvarvalue("aa",0,1, 3) then aa=1 end.
        std::string chunk = "if not __xlua_setvarvalue(\"" + name + "\"," + std::to_string(stat->frame) + "," + value +
                            ", 3" ") then\n" + name + "=" + value + "\n" "end\n";
        if (kavoz_dbg_load_text(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            send_error(L);
        } else {
            kavoz_Info("luaL_dostring ret ok");
            send("set ok\n");
        }
        lua_settop(L, top);
        return;
    }
    std::string list = join(vars);
    // Bracketed form: the assignment runs inside __xlua_set_val, whose parameters are the listed
    // variables and which returns them all, so their values after the assignment come back as
    // results.
    std::string fn = "function __xlua_set_val(" + list + ")\n" + name + "=" + value + "\n" + "return " + list + "\n end\n";
    kavoz_Info("process_set_command p %s", fn.c_str());
    if (kavoz_dbg_load_text(L, fn.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        send_error(L);
        lua_settop(L, top);
        return;
    }
    lua_settop(L, top);
    kavoz_dbg_get_global(L, "__xlua_set_val");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return send("get __xlua_set_val fail\n");
    }
    if (!push_vars(L, stat, vars, top)) return;
    int n = (int)vars.size();
    // n arguments in and n results out; the results sit at the top of the stack in sorted-name
    // order.
    if (lua_pcall(L, n, n, 0) != LUA_OK) {
        send_error(L);
        lua_settop(L, top);
        return;
    }
    // Index of the first result. Each pass below pushes a call, leaves one boolean and pops it, so
    // first + k keeps pointing at the value for the k-th name.
    int first = lua_gettop(L) - n + 1;
    int k = 0;
    for (const auto &v : vars) {
        kavoz_dbg_get_global(L, "__xlua_setvarvalue");
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, top);
            return send("get __xlua_setvarvalue fail\n");
        }
        lua_pushstring(L, v.c_str());
        lua_pushinteger(L, stat->frame);
        lua_pushvalue(L, first + k);
        lua_pushinteger(L, 2);
        // Each returned value is written back into the selected frame; the first name that cannot
        // be written stops the loop with a reply naming it.
        if (lua_pcall(L, 4, 1, 0) != LUA_OK) {
            send_error(L);
            lua_settop(L, top);
            return;
        }
        if (!lua_toboolean(L, -1)) {
            lua_settop(L, top);
            return send("__xlua_setvarvalue set " + v + " fail");
        }
        lua_pop(L, 1);
        kavoz_Info("process_set_command set back %s %d", v.c_str(), stat->frame);
        k++;
    }
    kavoz_Info("luaL_dostring ret ok");
    send("set ok\n");
    lua_settop(L, top);
}

static void cmd_print(lua_State *L, kavoz_dbg_stat *stat, const std::string &raw, size_t words)
{
    std::string text = trim(strip_lead(strip_lead(raw, " "), "p"));
    kavoz_Info("process_p_command start %s", text.c_str());
    lua_Debug ar;
    if (!frame_info(L, stat->frame, &ar)) return;
    int top = lua_gettop(L);
    kavoz_Info("process_p_command oldn %d", top);
    sure_load_xdbg_src(L, stat);
    // The formatter is fetched first and kept at index fmt; each path below leaves its result
    // above it, and the reply is whatever ends up on top.
    kavoz_dbg_get_global(L, "__xlua_pprint");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return send("get __xlua_pprint fail\n");
    }
    int fmt = lua_gettop(L);
    // Three ways to get the value: a bracketed list wraps the expression in __xlua_p_val and calls
    // it with the frame's variables; a name found in the selected frame is used directly; anything
    // else runs as a chunk that formats the expression itself.
    if (words >= 3 && !text.empty() && text[0] == '[') {
        std::set<std::string> vars;
        std::string rest;
        if (get_input_val(text, &vars, &rest) != 0) {
            lua_settop(L, top);
            return send("eg: p [t] t.a");
        }
        std::string fn = "function __xlua_p_val(" + join(vars) + ")\n return " + rest + "\n end\n";
        kavoz_Info("process_p_command p %s", fn.c_str());
        if (kavoz_dbg_load_text(L, fn.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            // Drops whatever the definition chunk returned, keeping the formatter at the top.
            lua_settop(L, fmt);
            kavoz_dbg_get_global(L, "__xlua_p_val");
            if (!lua_isfunction(L, -1)) {
                lua_settop(L, top);
                return send("get __xlua_p_val fail\n");
            }
            if (!push_vars(L, stat, vars, top)) return;
            if (lua_pcall(L, (int)vars.size(), 1, 0) == LUA_OK) {
                // Copies the formatter and moves it below the value, so the one-argument call
                // formats that value and leaves the text in its place.
                lua_pushvalue(L, fmt);
                lua_insert(L, -2);
                lua_pcall(L, 1, 1, 0);
            }
        }
    } else if (find_and_push_val(L, stat, text.c_str(), stat->frame)) {
        lua_pushvalue(L, fmt);
        lua_insert(L, -2);
        lua_pcall(L, 1, 1, 0);
    } else {
        std::string chunk = "return __xlua_pprint(" + text + ")";
        // If loading fails, the compile error stays on the stack above fmt and becomes the reply.
        if (kavoz_dbg_load_text(L, chunk.c_str()) == LUA_OK) lua_pcall(L, 0, LUA_MULTRET, 0);
        kavoz_Info("call __xlua_pprint %s", text.c_str());
    }
    // Sends the formatted text, or an error message left by a failed step, then restores the
    // stack.
    if (lua_gettop(L) > fmt) send(safe_lua_tostring(lua_tostring(L, -1)));
    lua_settop(L, top);
}

// ---------------------------------------------------------------------------
// Help

static const char *const s_help[] = {
    "help commands:",
    "bt\tshow cur call stack",
    "b\tadd breakpoint,",
    "\teg(break on line): b __lua__:123",
    "\teg(break on function): b some_func_name",
    "\teg(break on inner function): b tbl.list.some_func_name",
    "\teg(break with check): b some_func_name if [arg1] arg1==800",
    "i\tshow info,",
    "\teg(show breakpoints): i b",
    "\teg(show local/upvalue): i local",
    "n\tstep next line",
    "s\tstep into next line",
    "c\tcontinue run",
    "dis\tdisable breakpoint,",
    "\teg(disable breakpoint 1): dis 1",
    "\teg(disable all): dis",
    "en\tenable breakpoint,",
    "\teg(enable breakpoint 1): en 1",
    "\teg(enable all): en",
    "d\tdelete breakpoint,",
    "\teg(delete breakpoint 1): d 1",
    "\teg(delete all): d",
    "p\tprint exp value, [var1,var2,...] indecate to access upvalue",
    "\teg: p _G.xxx",
    "l\tlist code",
    "\teg: l",
    "\teg: l 20",
    "src list source,",
    "\teg(get file list): src",
    "\teg(get filen lines): src __lua__",
    "f\tselect stack frame,",
    "\teg: f 1",
    "fin\tfinish current call",
    "set\tset value, [var1,var2,...] indecate to access upvalue",
    "\teg: set aa=1",
    "\teg: set [obj] obj.name=\"ads\"",
    "r\trun code, [var1,var2,...] indecate to access upvalue",
    "\teg: r print(\"test\")\t;",
    "\teg: r [subfun] subfun(123);",
    "vmlist\tlist vms (idx, cart name, frame count, target mark)",
    "vm\tselect target vm for commands,",
    "\teg: vm 1",
    "btn\tinject kavoz keys (test automation),",
    "\teg: btn LEFT A 30     (names or mask, 30 = frames)",
    "\teg: btn LEFT A 500ms  (duration in ms, converted by target fps)",
    "\teg: btn 0             (stop injecting)",
    "\teg: btn               (query)",
    "padset\tinject joypad slot state (no hardware needed),",
    "\teg: padset 0 LEFT A 30",
    "\teg: padset 1 START 500ms",
    "\teg: padset 0 0        (stop)",
    "input?\tdump current input state (keys/mouse/pads + injection)",
    "mouse\tinject mouse/touch (vm coords),",
    "\teg: mouse 100 200            (move, no button, until mouse 0)",
    "\teg: mouse 100 200 1 30       (touch(btn bit0) for 30 frames)",
    "\teg: mouse 0                  (stop)",
    "key\tinject keyboard (held key string),",
    "\teg: key a 500ms",
    "\teg: key 0                    (stop)",
    "shot\ttake screenshot to BMP file,",
    "\teg: shot             (kavoz_shot_<frame>.bmp)",
    "\teg: shot /tmp/a.bmp  (md5 of pixel data included in reply)",
};

static void cmd_help()
{
    std::string body = "\n";
    // The whole table goes out as one body, a line per entry, after a leading newline.
    for (const char *l : s_help) body += std::string(l) + "\n";
    send(body);
}

// ---------------------------------------------------------------------------
// Dispatch

static int s_inCommand = 0;

// True while at least one kavoz_dbg_own_code object is alive; the counter lets these scopes nest.
bool kavoz_dbg_in_command(void) { return s_inCommand > 0; }

// Counts as inside a command and calls lua_sethookallowed(L, 1), keeping what it returned so the
// destructor can hand it back; with a null state only the counter changes.
kavoz_dbg_own_code::kavoz_dbg_own_code(lua_State *state) : L(state), hooksWere(L ? lua_sethookallowed(L, 1) : 1)
{
    s_inCommand++;
}

kavoz_dbg_own_code::~kavoz_dbg_own_code()
{
    // Undoes the constructor: the counter drops and the saved value is restored, so nested scopes
    // unwind to the outer setting.
    s_inCommand--;
    if (L) lua_sethookallowed(L, hooksWere);
}

void kavoz_dbg_exec_line(lua_State *L, kavoz_dbg_stat *stat, const std::string &line)
{
    // The first word selects the command; a blank line sends nothing, not even markers.
    std::vector<std::string> w = kavoz_dbg_split_words(line);
    if (w.empty()) return;
    kavoz_dbg_own_code busy(L); // whatever Lua the command runs is never stopped by the hook
    const std::string &cmd = w[0];
    // Each reply is framed by begin and end markers carrying the command word.
    kavoz_dbg_msg_send_begin(cmd.c_str());
    if (cmd == "test") {
        send("TEST");
        return;
    }
    // n, s and fin only set their step flag while paused, and send no text of their own.
    bool step = stat->paused != 0;
    if (cmd == "c") {
        cmd_continue(stat);
    } else if (cmd == "n") {
        if (step) stat->next = 1;
    } else if (cmd == "s") {
        if (step) stat->stepIn = 1;
    } else if (cmd == "fin") {
        if (step) stat->finish = 1;
    } else if (cmd == "pause") {
        kavoz_dbg_cmd_pause(stat);
    } else if (cmd == "u") {
        // u calls kavoz_vm_flip on the VM this debugger state is attached to, if there is one.
        if (stat->vm) kavoz_vm_flip(stat->vm);
    } else if (cmd == "bt") {
        cmd_bt(L);
    } else if (cmd == "f") {
        cmd_frame(L, stat, w);
    } else if (cmd == "l") {
        cmd_list(L, stat, w);
    } else if (cmd == "src") {
        cmd_src(stat, w);
    } else if (cmd == "b") {
        cmd_break(L, stat, line, w);
    } else if (cmd == "i") {
        cmd_info(L, stat, w);
    } else if (cmd == "dis") {
        cmd_switch(stat, w, 0);
    } else if (cmd == "en") {
        cmd_switch(stat, w, 1);
    } else if (cmd == "d") {
        cmd_switch(stat, w, 2);
    } else if (cmd == "help" || cmd == "h") {
        cmd_help();
    } else if (cmd == "r" || cmd == "set" || cmd == "p") {
        // r, set and p check first for an argument, then for a paused VM, since they work on
        // variables of the selected frame.
        if (w.size() < 2) {
            send(cmd == "r" ? "r need param\n" : cmd == "set" ? "set need param\n" : "print need param\n");
        } else if (!step) {
            send("need in step mode\n");
        } else if (cmd == "r") {
            cmd_run(L, stat, line);
        } else if (cmd == "set") {
            cmd_set(L, stat, line, w.size());
        } else {
            cmd_print(L, stat, line, w.size());
        }
    } else if (cmd == "shot") {
        kavoz_dbg_cmd_shot(stat, line);
    } else {
        kavoz_dbg_cmd_input(stat, w); // the injection and VM commands; anything else gets an empty body
    }
    kavoz_dbg_msg_send_end(cmd.c_str());
}
