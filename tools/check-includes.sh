#!/bin/sh
# check-includes.sh ROOT
#
# Keeps the include graph of the tree in shape:
#   - every layer of src/ only includes the layers below it (table below);
#   - script modules (modules/<name>/) sit on top of the script binding,
#     never include each other, and no layer of src/ includes them (the
#     program's entry in host/ adds them to the VM);
#   - no Lua header below script/;
#   - quoted project includes always name their folder ("display/bitmap.h",
#     never "bitmap.h"), and the folder has to be one we know, so a typo
#     does not slip through as "some other include path";
#   - nowhere a bare "kavoz_*.h" include.
#
# Prints each problem as "path:line: message" (paths relative to ROOT) and
# exits 1 if there is any, 0 if the tree is clean, 2 on usage errors.
# Plain sh + find + awk + sort, so it runs anywhere the build does.

# ---------------------------------------------------------------------------
# Layers and what each may include besides itself.
#
#   src/<folder>/...          -> layer <folder> (base, display, ...)
#   src/script/binding.*,
#   src/script/numbers.*      -> binding
#   src/script/api/...        -> api
#   other src/script/...      -> runtime
#   modules/<m>/...           -> module <m> (only its own folder counts as
#                                "itself"; "modules" below means any module)
#   host/..., demo/...        -> host, demo
#   vector/...                -> vector (the vector engine)
#   tests/, bench/            -> anything goes (only the kavoz_ rule applies)
#
# Includes are classified the same way from their quoted string:
# "script/api/math.h" is api, "cjson/cjson.h" is module cjson, and so on.
LAYERS='
# layer     may include
base:
display:    base
sound:      base
svc:        base
vector:     base
text:       display base
cart:       display sound base
vm:         cart svc text sound display base
binding:    vm cart svc text sound display base
api:        binding vm cart svc text sound display base
module:     vector binding vm cart svc text sound display base
runtime:    api binding vm cart svc text sound display base
console:    runtime api binding vm cart svc text sound display base
debug:      console runtime api binding vm cart svc text sound display base
demo:       debug console runtime api binding modules vector vm cart svc text sound display base
host:       demo debug console runtime api binding modules vector vm cart svc text sound display base
'

# Folders of src/ that are a layer of the same name (script/ is split above).
SRC_FOLDERS='base display text sound cart svc vm console debug'

# Third-party headers we include with quotes and without a folder.
# Add to this list for any other library header included with quotes.
THIRD_PARTY='
xlua.h
qrcodegen.h
'

# Lua stays in script/ and above: these layers must not see any Lua header,
# quoted or in angle brackets (matched on the file name, so <lua5.4/lua.h>
# counts too).
NO_LUA_LAYERS='base display text sound cart svc vm vector'
LUA_HEADERS='xlua.h lua.h lauxlib.h lualib.h luaconf.h lua.hpp'

# Trees that get checked, and the ones of them where only the kavoz_ rule
# applies.
TREES='src modules host demo vector tests bench'
FREE_TREES='tests bench'
# ---------------------------------------------------------------------------

if [ $# -ne 1 ] || [ ! -d "$1/src" ]; then
    echo "usage: $0 REPOSITORY_ROOT   (the folder holding src/)" >&2
    exit 2
fi
cd "$1" || exit 2

modules=''
for d in modules/*/; do
    [ -d "$d" ] || continue
    d=${d%/}
    modules="$modules ${d#modules/}"
done

trees=''
for t in $TREES; do
    [ -d "$t" ] && trees="$trees $t"
done

# awk -v does not like newlines everywhere; flatten the tables.
flat() { printf '%s\n' "$1" | sed 's/#.*//' | tr '\n' ';'; }

out=$(find $trees -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' \
        -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
        -o -name '*.inl' -o -name '*.inc' \) -exec awk \
    -v layer_table="$(flat "$LAYERS")" \
    -v src_folders="$SRC_FOLDERS" \
    -v third_party="$(flat "$THIRD_PARTY")" \
    -v no_lua_layers="$NO_LUA_LAYERS" \
    -v lua_headers="$LUA_HEADERS" \
    -v free_trees="$FREE_TREES" \
    -v module_list="$modules" '

function words(s, set,   n, i, w) {
    gsub(/;/, " ", s)
    n = split(s, w, " ")
    for (i = 1; i <= n; i++) set[w[i]] = 1
}

function first_dir(p) {
    sub(/\/.*/, "", p)
    return p
}

# Layer of a path relative to src/ (also used for include strings).
function src_layer(p,   top) {
    if (p !~ /\//) return ""
    top = first_dir(p)
    if (top == "script") {
        if (p ~ /^script\/api\//) return "api"
        if (p ~ /^script\/(binding|numbers)\.[^\/]*$/) return "binding"
        return "runtime"
    }
    if (top in src_folder) return top
    return ""
}

# Layer an include string points at; "?" for a folder we do not know.
function include_layer(s,   l, top) {
    l = src_layer(s)
    if (l != "") return l
    top = first_dir(s)
    if (top == "host" || top == "demo" || top == "vector") return top
    if (top in is_module) return "module:" top
    return "?"
}

# Layer of a file of the tree; "" when it is outside every layer.
function file_layer(path,   rest) {
    if (path ~ /^src\//) return src_layer(substr(path, 5))
    if (path ~ /^modules\/[^\/]+\//) {
        rest = substr(path, 9)
        return "module:" first_dir(rest)
    }
    if (path ~ /^host\//) return "host"
    if (path ~ /^demo\//) return "demo"
    if (path ~ /^vector\//) return "vector"
    return ""
}

function allowed(from, to,   row) {
    if (from == to) return 1
    row = (from ~ /^module:/) ? "module" : from
    if (to ~ /^module:/) return ((row SUBSEP "modules") in may)
    return ((row SUBSEP to) in may)
}

function pretty(l) {
    if (l ~ /^module:/) return "module " substr(l, 8)
    return l
}

function report(msg) {
    printf "%s:%d: %s\n", FILENAME, FNR, msg
}

BEGIN {
    nrows = split(layer_table, rows, ";")
    for (r = 1; r <= nrows; r++) {
        c = index(rows[r], ":")
        if (c == 0) continue
        name = substr(rows[r], 1, c - 1)
        gsub(/[ \t]/, "", name)
        n = split(substr(rows[r], c + 1), targets, " ")
        for (i = 1; i <= n; i++) may[name, targets[i]] = 1
    }
    words(src_folders, src_folder)
    words(third_party, third)
    words(no_lua_layers, no_lua)
    words(lua_headers, lua_header)
    words(free_trees, free_tree)
    words(module_list, is_module)
}

FNR == 1 {
    path = FILENAME
    sub(/^\.\//, "", path)
    free = (first_dir(path) in free_tree)
    layer = free ? "" : file_layer(path)
    if (!free && layer == "")
        printf "%s:1: file is not inside a layer folder\n", FILENAME
}

/^[ \t]*#[ \t]*include[ \t]*["<]/ {
    line = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
    open = substr(line, 1, 1)
    shut = (open == "<") ? ">" : "\""
    line = substr(line, 2)
    end = index(line, shut)
    if (end == 0) next              # malformed; the compiler will say so
    name = substr(line, 1, end - 1)
    shown = open name shut
    base = name
    sub(/.*\//, "", base)

    if ((layer in no_lua) && (base in lua_header)) {
        report("Lua header " shown " in layer " layer "; Lua belongs to script/ and above")
        next
    }
    if (open == "<") next

    if (name ~ /^kavoz_/) {
        report("bare " shown "; include the header by its folder")
        next
    }
    if (free || (name in third)) next

    if (name !~ /\//) {
        report(shown " does not name its folder")
        next
    }
    top = first_dir(name)
    if (top == "." || top == "..") {
        report("relative include " shown "; name the folder from the include root")
        next
    }
    to = include_layer(name)
    if (to == "?") {
        report(shown " names unknown folder \"" top "/\"")
        next
    }
    if (layer != "" && !allowed(layer, to))
        report(pretty(layer) " must not include " shown " (" pretty(to) ")")
}
' {} +) || { echo "check-includes: scan failed" >&2; exit 2; }

if [ -n "$out" ]; then
    printf '%s\n' "$out" | sort -t: -k1,1 -k2,2n
    echo "check-includes: $(printf '%s\n' "$out" | wc -l | tr -d ' ') violation(s)"
    exit 1
fi
exit 0
