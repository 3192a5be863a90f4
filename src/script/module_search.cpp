#include "script/module_search.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/io.h"

using namespace XLUA;

namespace {

const char roots_key[] = "kavoz.module_roots";

// `path` made absolute against the working directory and with its "." and
// ".." parts and repeated slashes taken out, by its letters alone: nothing
// on the disk is looked at. "" when the working directory is unknown.
std::string plain_path(const std::string &path)
{
    std::string in = path;
    if (in.empty() || in[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return "";
        in = std::string(cwd) + "/" + in;
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at <= in.size();) {
        size_t end = in.find('/', at);
        if (end == std::string::npos) end = in.size();
        const std::string part = in.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// Adds a directory to the roots table on top of the stack: as its name
// reads and as the disk resolves it, each ending in '/'.
void add_root(lua_State *L, const std::string &dir)
{
    std::string plain = plain_path(dir);
    if (plain.empty()) return;
    if (plain.back() != '/') plain += '/';
    lua_pushstring(L, plain.c_str());
    lua_seti(L, -2, luaL_len(L, -2) + 1);
    char real[PATH_MAX];
    if (realpath(plain.c_str(), real)) {
        std::string r = real;
        if (r.back() != '/') r += '/';
        lua_pushstring(L, r.c_str());
        lua_seti(L, -2, luaL_len(L, -2) + 1);
    }
}

// Adds the directory of each absolute template of a ';'-separated list.
void add_template_roots(lua_State *L, const char *templates)
{
    const std::string all = templates ? templates : "";
    for (size_t pos = 0; pos <= all.size();) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        const std::string t = all.substr(pos, end - pos);
        const size_t q = t.find('?');
        if (q != std::string::npos && t[0] == '/') add_root(L, t.substr(0, t.rfind('/', q) + 1));
        pos = end + 1;
    }
}

bool under_a_root(lua_State *L, const char *path)
{
    lua_getfield(L, LUA_REGISTRYINDEX, roots_key);
    bool inside = false;
    if (lua_istable(L, -1)) {
        const lua_Integer n = luaL_len(L, -1);
        for (lua_Integer i = 1; i <= n && !inside; i++) {
            lua_geti(L, -1, i);
            size_t rl = 0;
            const char *root = lua_tolstring(L, -1, &rl);
            inside = root && rl > 0 && strncmp(path, root, rl) == 0;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return inside;
}

// A regular file that opens: a FIFO's open would wait for a writer, and
// reading one would wait for its bytes.
bool readable(const std::string &path)
{
    FILE *f = kavoz_io_fopen_regular(path.c_str(), "r");
    if (!f) return false;
    fclose(f);
    return true;
}

// What a search along a template list found: the file, or why each place
// tried was not it.
struct Found {
    std::string file;
    std::vector<std::string> tried;
};

// Finds `name` (each `sep` in it made `rep`) along the templates. A place
// whose name lies outside the module directories is refused by its name
// before the disk is asked about it; one that exists inside them must also
// resolve there (a link may point elsewhere).
Found search(lua_State *L, const char *name, const std::string &templates, const char *sep, const char *rep)
{
    std::string mod = name;
    if (*sep)
        for (size_t at = mod.find(sep); at != std::string::npos; at = mod.find(sep, at + strlen(rep)))
            mod.replace(at, strlen(sep), rep);
    Found out;
    for (size_t pos = 0; pos <= templates.size();) {
        size_t end = templates.find(';', pos);
        if (end == std::string::npos) end = templates.size();
        std::string file = templates.substr(pos, end - pos);
        pos = end + 1;
        if (file.empty()) continue;
        for (size_t q = file.find('?'); q != std::string::npos; q = file.find('?', q + mod.size()))
            file.replace(q, 1, mod);
        const std::string plain = plain_path(file);
        if (plain.empty() || !under_a_root(L, plain.c_str())) {
            out.tried.push_back("file '" + file + "' is outside the module directories");
            continue;
        }
        if (!readable(file)) {
            out.tried.push_back("no file '" + file + "'");
            continue;
        }
        char real[PATH_MAX];
        if (!realpath(file.c_str(), real) || !under_a_root(L, real)) {
            out.tried.push_back("file '" + file + "' is outside the module directories");
            continue;
        }
        out.file = file;
        return out;
    }
    return out;
}

std::string joined(const std::vector<std::string> &tried, const char *before)
{
    std::string s;
    for (const std::string &t : tried) s += before + t;
    return s;
}

std::string templates_of(lua_State *L, const char *field)
{
    lua_getfield(L, lua_upvalueindex(1), field);
    const char *templates = lua_tostring(L, -1);
    if (!templates) luaL_error(L, "'package.%s' must be a string", field);
    std::string t = templates;
    lua_pop(L, 1);
    return t;
}

// The compile message without the source text it quotes: "file:line:".
std::string compile_error_summary(const char *msg, const std::string &file)
{
    std::string m = msg ? msg : "";
    if (m.compare(0, file.size() + 1, file + ":") == 0) {
        size_t p = file.size() + 1;
        size_t q = p;
        while (q < m.size() && m[q] >= '0' && m[q] <= '9') q++;
        if (q > p && q < m.size() && m[q] == ':') return "syntax error at line " + m.substr(p, q - p);
    }
    if (m.find("binary chunk") != std::string::npos) return "not a Lua source file";
    return "does not compile";
}

int searcher_lua(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    const Found found = search(L, name, templates_of(L, "path"), ".", "/");
    if (found.file.empty()) {
        lua_pushstring(L, joined(found.tried, "\n\t").c_str());
        return 1;
    }
    if (luaL_loadfilex(L, found.file.c_str(), "t") != LUA_OK) {
        std::string why = compile_error_summary(lua_tostring(L, -1), found.file);
        return luaL_error(L, "error loading module '%s' from file '%s': %s", name, found.file.c_str(), why.c_str());
    }
    lua_pushstring(L, found.file.c_str());
    return 2;
}

// package.searchpath(name, path [, sep [, rep]]): as Lua's, within the
// module directories.
int searchpath(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    const char *path = luaL_checkstring(L, 2);
    const char *sep = luaL_optstring(L, 3, ".");
    const char *rep = luaL_optstring(L, 4, "/");
    const Found found = search(L, name, path, sep, rep);
    if (!found.file.empty()) {
        lua_pushstring(L, found.file.c_str());
        return 1;
    }
    luaL_pushfail(L);
    const std::string tried = joined(found.tried, "\n\t");
    lua_pushstring(L, tried.size() > 2 ? tried.c_str() + 2 : "");
    return 2;
}

// Carts run no native code: a library in a directory a cart can write to
// (its own) would run as the user, and none is needed.
const char native_refusal[] = "carts load no native code";

int searcher_c(lua_State *L)
{
    luaL_checkstring(L, 1);
    lua_pushfstring(L, "\n\t%s", native_refusal);
    return 1;
}

int refused_loadlib(lua_State *L)
{
    const char *path = luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    luaL_pushfail(L);
    lua_pushfstring(L, "'%s': %s", path, native_refusal);
    lua_pushliteral(L, "absent");
    return 3;
}

} // namespace

void kavoz_lua_install_module_search(lua_State *L, const char *cartDir)
{
    std::string dir = cartDir ? cartDir : "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // Roots: the cart directory and the standard directories.
    lua_newtable(L);
    if (!dir.empty()) add_root(L, dir);
    add_template_roots(L, LUA_PATH_DEFAULT);
    lua_setfield(L, LUA_REGISTRYINDEX, roots_key);

    lua_getglobal(L, LUA_LOADLIBNAME);
    const int pkg = lua_gettop(L);
    if (!dir.empty()) {
        const std::string path = dir + "?.lua;" + dir + "?/init.lua;" + LUA_PATH_DEFAULT;
        lua_pushstring(L, path.c_str());
        lua_setfield(L, pkg, "path");
    }
    lua_getfield(L, pkg, "searchers");
    const int searchers = lua_gettop(L);
    // 1: preload (kept); 2: Lua source files; 3: C libraries, refused; the
    // all-in-one searcher goes. The package library's own loaders (with
    // their binary chunks and native libraries) are kept nowhere.
    lua_pushvalue(L, pkg);
    lua_pushcclosure(L, searcher_lua, 1);
    lua_seti(L, searchers, 2);
    lua_pushcfunction(L, searcher_c);
    lua_seti(L, searchers, 3);
    lua_pushnil(L);
    lua_seti(L, searchers, 4);
    lua_pushcfunction(L, refused_loadlib);
    lua_setfield(L, pkg, "loadlib");
    lua_pushcfunction(L, searchpath);
    lua_setfield(L, pkg, "searchpath");
    lua_settop(L, pkg - 1);
}
