// The remote Lua debugger: a client connected over TCP (loopback, port 3563)
// stops the running cart, steps it, inspects and changes its values, injects
// input and takes screenshots. Everything runs on the main thread, at frame
// begin and end, at the VM's input read and inside the Lua hook.
#pragma once
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "xlua.h"

struct kavoz_vm;

#define KAVOZ_DBG_PORT 3563

// Hook mode of a record.
enum KAVOZ_XDBG_STAT { KAVOZ_XDBG_NONE = 0, KAVOZ_XDBG_LINE = 1, KAVOZ_XDBG_COUNT = 2 };

// Source of one chunk, line 1 first; each line keeps its line-break bytes.
struct kavoz_dbg_file {
    std::string name;
    std::vector<std::string> lines;
    kavoz_dbg_file() = default;
    // Cuts `text` into lines the way Lua numbers them (LF, CR, CR LF, LF CR);
    // each line is cut to `limit` bytes (0 or less: 1,000,000).
    kavoz_dbg_file(const std::string &name, const char *text, size_t length, int limit);
};

struct kavoz_dbg_breakpoint {
    std::string file;
    int32_t line = 0;
    int32_t number = 0;
    bool enabled = true;
    int32_t hits = 0;
    std::string condition;
    std::string conditionFunction;
    std::vector<std::string> variables;
};

struct kavoz_dbg_stat {
    kavoz_vm *vm = nullptr;
    std::map<std::string, kavoz_dbg_file> files;
    std::vector<kavoz_dbg_breakpoint> breakpoints;
    int32_t mode = KAVOZ_XDBG_NONE;
    int32_t paused = 0, next = 0, stepIn = 0, finish = 0;
    std::string stopFile, stopFunction;
    int32_t stopLine = 0, stopDepth = 0;
    int32_t frame = 0;
    int32_t chunkLoaded = 0;
    struct {
        uint8_t keys = 0;
        int32_t left = 0, count = 0, last = -1;
    } keyInj;
    struct {
        int32_t buttons[2] = {0, 0}, left[2] = {0, 0}, last[2] = {-1, -1};
    } padInj;
    struct {
        uint8_t active = 0;
        int16_t x = 0, y = 0;
        uint8_t buttons = 0;
        int32_t left = 0, last = -1;
    } mouseInj;
    struct {
        uint8_t active = 0;
        char text[32] = {0};
        int32_t left = 0, last = -1;
    } textInj;

    const kavoz_dbg_file *findsource(const std::string &name) const;
};

// ---- process-wide state ----
extern kavoz_dbg_stat *s_dbg_target;
extern std::map<const void *, kavoz_dbg_stat *> g_dbg_all; // keyed by the Lua main thread

// Installs the debugger into the VM's hook table. `quitRequested` (may be
// null) tells a stopped cart that the program is ending, so it lets go.
void kavoz_debugger_install(bool (*quitRequested)());
// The record of a VM (null when it has none).
kavoz_dbg_stat *kavoz_dbg_stat_of(kavoz_vm *vm);
// Arms thread L's hook for `mode`.
void kavoz_dbg_ctl_L(XLUA::lua_State *L, int mode);
void kavoz_dbg_ctl(kavoz_vm *vm, int mode);
void kavoz_dbg_cmd_pause(kavoz_dbg_stat *stat);

// ---- output ----
// Everything the debugger says goes through one sink; the transport sends it
// to the client, tests collect it.
typedef void (*kavoz_dbg_sink_t)(const char *bytes, size_t length);
void kavoz_dbg_set_sink(kavoz_dbg_sink_t sink);
void kavoz_dbg_msg_send(const char *bytes, int length); // negative length: NUL-terminated
void kavoz_dbg_msg_sendf(int cut, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void kavoz_dbg_msg_send_begin(const char *word);
void kavoz_dbg_msg_send_end(const char *word);

// ---- commands ----
// Splits a command line into words at white space.
std::vector<std::string> kavoz_dbg_split_words(const std::string &line);
// Executes one command line and answers it with its frame (nothing for a
// line without words). L is the thread whose stack the command inspects.
void kavoz_dbg_exec_line(XLUA::lua_State *L, kavoz_dbg_stat *stat, const std::string &line);
// True while a command line is being executed: the hook then never stops.
bool kavoz_dbg_in_command(void);
// Held while the debugger runs Lua code of its own or its client's on L (a
// command, a breakpoint's condition): the hook never stops in it, yet its
// count events still come, even inside the hook, so that the program's end
// check reaches code that never ends.
class kavoz_dbg_own_code {
public:
    explicit kavoz_dbg_own_code(XLUA::lua_State *L);
    ~kavoz_dbg_own_code();
    kavoz_dbg_own_code(const kavoz_dbg_own_code &) = delete;
    kavoz_dbg_own_code &operator=(const kavoz_dbg_own_code &) = delete;

private:
    XLUA::lua_State *L;
    int hooksWere;
};
// Breakpoint and step check at a hook call.
void kavoz_dbg_loop_bp(XLUA::lua_State *L, kavoz_dbg_stat *stat);
// Text of a registered source line without LF bytes; false when there is none.
bool get_file_code(const kavoz_dbg_stat *stat, const std::string &name, int line, std::string *text);

// ---- the debugger chunk and value lookup ----
void sure_load_xdbg_src(XLUA::lua_State *L, kavoz_dbg_stat *stat);
// Compiles Lua source the debugger runs in a cart's state (text only, named
// by itself as luaL_loadstring names it); Lua's status.
int kavoz_dbg_load_text(XLUA::lua_State *L, const char *text);
bool find_and_push_val(XLUA::lua_State *L, kavoz_dbg_stat *stat, const char *name, int frame);
// Pushes t[key] (t at `index`), or the global `key`, as the cart's code sees
// it, looked up protected: when a metamethod fails or memory runs out, nil is
// pushed, the message goes to *error (when given) and the result is false.
bool kavoz_dbg_get_field(XLUA::lua_State *L, int index, const char *key, std::string *error = nullptr);
bool kavoz_dbg_get_global(XLUA::lua_State *L, const char *name, std::string *error = nullptr);
// "[a, b] rest" -> the names (sorted, once each) and the rest; -1 when the
// text is not a variable list.
int get_input_val(const std::string &text, std::set<std::string> *variables, std::string *rest);
const char *safe_lua_tostring(const char *text);
int kavoz_dbg_atoi(const std::string &word);

// ---- input injection and screenshots ----
bool kavoz_dbg_parse_duration(const std::string &word, int fps, int32_t *frames);
std::string kavoz_dbg_keystr(uint8_t bits);
// Reads a key word through a name table or as a number; false for an unknown name.
bool kavoz_dbg_key_bits(const std::string &word, bool pad, uint32_t *bits);
void kavoz_dbg_input_apply(kavoz_dbg_stat *stat);
bool kavoz_dbg_cmd_input(kavoz_dbg_stat *stat, const std::vector<std::string> &words);
void kavoz_dbg_cmd_shot(kavoz_dbg_stat *stat, const std::string &line);
// The shot's picture as bottom-up 24-bit BMP rows (false: no picture or bad depth).
bool kavoz_dbg_shot_pixels(kavoz_vm *vm, std::vector<uint8_t> *pixels, int *w, int *h, int *bpp);

// ---- transport ----
// What a client sent, cut into command lines (LF, CR, CR LF and LF CR end a
// line). A line longer than `limit` bytes is dropped whole, up to and
// including its line end, however the bytes arrive.
struct kavoz_dbg_linebuf {
    explicit kavoz_dbg_linebuf(size_t limit) : limit(limit) {}
    void feed(const char *bytes, size_t length);
    // Takes the next complete line (without its line end); false when none is complete.
    bool take(std::string *line);
    void clear();
    size_t pending() const { return buf.size() - head; }

private:
    size_t limit;
    std::string buf;
    size_t head = 0;         // where the lines not taken yet begin in buf
    bool discarding = false; // inside a line that is too long, until its end
};

void kavoz_dbg_listen(void);
// Accepts a waiting client; with `lines` also reads what it sent.
void kavoz_dbg_msg_poll(bool read);
// Takes one complete line from what the client sent.
bool kavoz_dbg_take_line(std::string *line);
bool kavoz_dbg_ever_connected(void);
