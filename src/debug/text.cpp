// Text helpers of the debugger: source line tables, command words, numbers,
// variable lists, durations and key names.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/listing.h"
#include "debug/debugger.h"

// Splits text into lines at the ends kavoz_line_end reports, each line cut to `limit` bytes; a
// limit of 0 or less means 1000000.
kavoz_dbg_file::kavoz_dbg_file(const std::string &n, const char *text, size_t length, int limit) : name(n)
{
    size_t cap = limit <= 0 ? 1000000 : (size_t)limit;
    for (size_t start = 0; start < length;) {
        const size_t end = kavoz_line_end(text, length, start);
        lines.emplace_back(text + start, std::min(end - start, cap));
        start = end;
    }
}

const kavoz_dbg_file *kavoz_dbg_stat::findsource(const std::string &n) const
{
    auto it = files.find(n);
    return it == files.end() ? nullptr : &it->second;
}

bool get_file_code(const kavoz_dbg_stat *stat, const std::string &name, int line, std::string *text)
{
    text->clear();
    const kavoz_dbg_file *f = stat ? stat->findsource(name) : nullptr;
    // Lines are numbered from 1; a null stat, an unknown file or an out-of-range number leaves
    // text empty and returns false.
    if (!f || line < 1 || (size_t)line > f->lines.size()) return false;
    // Newline bytes are dropped wherever they sit in the stored line.
    for (char c : f->lines[line - 1])
        if (c != '\n') text->push_back(c);
    return true;
}

std::vector<std::string> kavoz_dbg_split_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    // Runs of whitespace separate words and never yield an empty one: "  a  b " gives {"a", "b"}.
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) i++;
        size_t s = i;
        while (i < line.size() && !isspace((unsigned char)line[i])) i++;
        if (i > s) words.push_back(line.substr(s, i - s));
    }
    return words;
}

// Text that does not start with a number gives 0.
int kavoz_dbg_atoi(const std::string &word) { return atoi(word.c_str()); }

const char *safe_lua_tostring(const char *text) { return text ? text : "?EIE"; }

static std::string trim_blanks(const std::string &s)
{
    // Only spaces are trimmed, not tabs.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

int get_input_val(const std::string &text, std::set<std::string> *variables, std::string *rest)
{
    // Parses a leading bracket list: "[a, b,,a]rest" gives variables {a, b} and rest "rest", as
    // empty pieces are skipped and the set merges repeats. Without a leading '[' or any ']' it
    // returns -1 and leaves both outputs untouched; the first ']' ends the list.
    if (text.empty() || text[0] != '[') return -1;
    size_t close = text.find(']');
    if (close == std::string::npos) return -1;
    variables->clear();
    std::string inner = text.substr(1, close - 1);
    size_t start = 0;
    while (true) {
        size_t comma = inner.find(',', start);
        std::string piece =
            trim_blanks(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) variables->insert(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *rest = text.substr(close + 1);
    return 0;
}

bool kavoz_dbg_parse_duration(const std::string &word, int fps, int32_t *frames)
{
    // The suffix counts only after at least one more character, so a bare "ms" is not taken as
    // milliseconds and then fails the digit check.
    bool ms = word.size() >= 3 && toupper((unsigned char)word[word.size() - 2]) == 'M' &&
              toupper((unsigned char)word[word.size() - 1]) == 'S';
    std::string num = ms ? word.substr(0, word.size() - 2) : word;
    if (num.empty() || !isdigit((unsigned char)num[0])) return false;
    long long v = 0;
    // Digits stop at the first non-digit, so "12x" is 12 frames.
    for (size_t i = 0; i < num.size() && isdigit((unsigned char)num[i]); i++) {
        v = v * 10 + (num[i] - '0');
        if (v > 0x7fffffff) v = 0x7fffffff; // a duration beyond two billion frames is forever anyway
    }
    if (!ms) {
        *frames = (int32_t)v;
        return true;
    }
    if (fps <= 0) fps = 30;
    long long a = v * fps;
    // Milliseconds round up to whole frames, at least one: "100ms" at 30 fps is 3000, giving
    // (3000+999)/1000 = 3 frames, and "0ms" still gives 1.
    long long f = a <= 0 ? 1 : (a + 999) / 1000;
    *frames = (int32_t)(f > 0x7fffffff ? 0x7fffffff : f);
    return true;
}

static const struct {
    const char *name;
    uint32_t bit;
} s_dbg_keynames[] = {{"X", 0x01},      {"Y", 0x02},    {"A", 0x04},     {"B", 0x08},
                      {"CENTER", 0x10}, {"LEFT", 0x20}, {"RIGHT", 0x40}, {"SYS", 0x80}};

static const struct {
    const char *name;
    uint32_t bit;
} s_dbg_padnames[] = {{"A", 0x1},     {"B", 0x2},       {"X", 0x100},   {"Y", 0x200},    {"L", 0x400},
                      {"R", 0x800},   {"L2", 0x1000},   {"R2", 0x2000}, {"L3", 0x4000},  {"R3", 0x8000},
                      {"UP", 0x10},   {"DOWN", 0x20},   {"LEFT", 0x40}, {"RIGHT", 0x80}, {"SELECT", 0x4},
                      {"START", 0x8}, {"MENU", 0x10000}};

std::string kavoz_dbg_keystr(uint8_t bits)
{
    std::string out;
    // Names come in table order, each followed by a space; bits 0x05 give "X A ", and no known bit
    // gives "-".
    for (const auto &k : s_dbg_keynames)
        if (bits & k.bit) {
            out += k.name;
            out += ' ';
        }
    return out.empty() ? "-" : out;
}

bool kavoz_dbg_key_bits(const std::string &word, bool pad, uint32_t *bits)
{
    // A leading digit means a number read with base 0, so "0x10" is hex and "010" octal; otherwise
    // the word is matched case-insensitively against the pad or key names, and an unknown name
    // returns false with bits unchanged.
    if (!word.empty() && isdigit((unsigned char)word[0])) {
        *bits = (uint32_t)strtoul(word.c_str(), nullptr, 0);
        return true;
    }
    std::string up = word;
    for (char &c : up) c = (char)toupper((unsigned char)c);
    if (pad) {
        for (const auto &k : s_dbg_padnames)
            if (up == k.name) return *bits = k.bit, true;
    } else {
        for (const auto &k : s_dbg_keynames)
            if (up == k.name) return *bits = k.bit, true;
    }
    return false;
}
