// The index of vector/svg_sheet_index.h.
#include "vector/svg_sheet_index.h"

#include <string.h>

#include <algorithm>
#include <functional>

namespace tvg {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

uint64_t mixed(uint64_t seed, std::string_view s)
{
    return (seed ^ std::hash<std::string_view>()(s)) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a compound's type or one of its parts ends (a NUL too, as strchr finds the terminator).
bool sigil(char c) { return strchr(".#[:", c) != nullptr; }

// The last compound of each selector of a list ("g > .a, #b" gives ".a" and
// "#b"), `f` called with its type, id and classes (in `classes`, sorted).
template <class F> void each_compound(std::string_view s, std::vector<std::string_view> *classes, F &&f)
{
    size_t a = 0;
    while (a <= s.size()) {
        size_t b = s.find(',', a);
        if (b == std::string_view::npos) b = s.size();
        size_t e = b;
        while (e > a && space(s[e - 1])) --e;
        size_t c = e;
        while (c > a && !space(s[c - 1]) && !strchr(">+~", s[c - 1])) --c;
        a = b + 1;
        if (c >= e) continue;
        std::string_view comp = s.substr(c, e - c), type, id;
        classes->clear();
        size_t k = 0;
        while (k < comp.size() && !sigil(comp[k])) ++k;
        type = comp.substr(0, k);
        if (type == "*") type = std::string_view();
        while (k < comp.size()) {
            char mark = comp[k++];
            size_t t = k;
            while (k < comp.size() && !sigil(comp[k])) ++k;
            std::string_view part = comp.substr(t, k - t);
            if (mark == '#') id = part;
            if (mark == '.' && !part.empty()) classes->push_back(part); // "a." selects no more than "a"
        }
        std::sort(classes->begin(), classes->end());
        classes->erase(std::unique(classes->begin(), classes->end()), classes->end());
        f(type, id);
    }
}

} // namespace

void SvgSheetIndex::add(std::string_view selectors, uint32_t flags, bool ordered)
{
    lists_.push_back({std::string(selectors), flags, ordered});
    built_ = false;
}

void SvgSheetIndex::Table::reserve(size_t n)
{
    size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    slots.assign(cap, UINT64_MAX);
}

// The index filed under `hash` for which `same` holds; when there is none,
// `fresh` is filed (unless it is kNone) and returned. A slot holds the
// upper half of its hash beside the index.
template <class Same> uint32_t SvgSheetIndex::Table::find(uint64_t hash, Same same, uint32_t fresh)
{
    size_t mask = slots.size() - 1;
    uint64_t high = hash & 0xFFFFFFFF00000000ull;
    for (size_t i = (size_t)hash & mask;; i = (i + 1) & mask) {
        if (slots[i] == UINT64_MAX) {
            if (fresh != kNone) slots[i] = high | fresh;
            return fresh;
        }
        if ((slots[i] & 0xFFFFFFFF00000000ull) == high && same((uint32_t)slots[i])) return (uint32_t)slots[i];
    }
}

uint32_t SvgSheetIndex::key(Kind kind, std::string_view name, bool add)
{
    uint32_t fresh = add ? (uint32_t)keys_.size() : kNone;
    uint32_t k = key_table_.find(
        mixed(kind, name), [&](uint32_t i) { return keys_[i].kind == kind && keys_[i].name == name; }, fresh);
    if (k != kNone && k == keys_.size()) keys_.push_back({name, kind});
    return k;
}

bool SvgSheetIndex::same(const Compound &a, const Compound &b) const
{
    if (a.type != b.type || a.id != b.id || a.classes_n != b.classes_n) return false;
    for (uint32_t j = 0; j < a.classes_n; j++)
        if (classes_[a.classes_at + j] != classes_[b.classes_at + j]) return false;
    return true;
}

void SvgSheetIndex::build()
{
    compounds_.clear();
    classes_.clear();
    class_keys_.clear();
    lists_of_.clear();
    keys_.clear();
    filed_.clear();
    universal_.clear();
    // Each distinct compound once, with the ordered lists that hold it.
    size_t most = 0; // compounds at most: a selector for each comma and one
    for (const List &l : lists_) most += 1 + (size_t)std::count(l.selectors.begin(), l.selectors.end(), ',');
    Table distinct;
    distinct.reserve(most);
    std::vector<uint32_t> last;                       // of each compound, the last ordered list that holds it
    std::vector<std::pair<uint32_t, uint32_t>> holds; // compound, ordered list
    std::vector<std::string_view> parts;
    for (uint32_t l = 0; l < lists_.size(); l++)
        each_compound(lists_[l].selectors, &parts, [&](std::string_view type, std::string_view id) {
            Compound m;
            m.type = type, m.id = id;
            m.classes_at = (uint32_t)classes_.size(), m.classes_n = (uint32_t)parts.size();
            classes_.insert(classes_.end(), parts.begin(), parts.end());
            uint64_t h = mixed(mixed(0, type), id);
            for (std::string_view c : parts) h = mixed(h, c);
            uint32_t k = distinct.find(
                h, [&](uint32_t i) { return same(compounds_[i], m); }, (uint32_t)compounds_.size());
            if (k == compounds_.size()) {
                compounds_.push_back(m);
                last.push_back(kNone);
            } else {
                classes_.resize(m.classes_at);
            }
            compounds_[k].flags |= lists_[l].flags;
            if (lists_[l].ordered && last[k] != l) holds.push_back({k, last[k] = l});
        });
    for (const auto &h : holds) ++compounds_[h.first].lists_n;
    uint32_t at = 0, parts_n = 0;
    for (Compound &m : compounds_) {
        m.lists_at = at, at += m.lists_n, m.lists_n = 0;
        parts_n += !m.id.empty() + m.classes_n + !m.type.empty();
    }
    lists_of_.resize(holds.size());
    for (const auto &h : holds) {
        Compound &m = compounds_[h.first];
        lists_of_[m.lists_at + m.lists_n++] = h.second;
    }
    // How many compounds name each id, class and type; each compound filed
    // under the one of its names the fewest share.
    key_table_.reserve(parts_n);
    auto each_name = [&](const Compound &m, auto &&f) {
        if (!m.id.empty()) f(ID, m.id);
        for (uint32_t j = 0; j < m.classes_n; j++) f(CLASS, classes_[m.classes_at + j]);
        if (!m.type.empty()) f(TYPE, m.type);
    };
    std::vector<uint32_t> names; // the key of each name of each compound, in order
    names.reserve(parts_n);
    for (const Compound &m : compounds_)
        each_name(m, [&](Kind kind, std::string_view name) {
            names.push_back(key(kind, name, true));
            ++keys_[names.back()].count;
        });
    // From here on a compound's names are their keys, its classes' sorted.
    std::vector<uint32_t> filed_under(compounds_.size(), kNone);
    class_keys_.resize(classes_.size());
    const uint32_t *name = names.data();
    for (uint32_t k = 0; k < compounds_.size(); k++) {
        Compound &m = compounds_[k];
        uint32_t best = kNone, n = !m.id.empty() + m.classes_n + !m.type.empty();
        for (uint32_t j = 0; j < n; j++)
            if (best == kNone || keys_[name[j]].count < keys_[best].count) best = name[j];
        if (!m.id.empty()) m.id_key = *name++;
        for (uint32_t j = 0; j < m.classes_n; j++) class_keys_[m.classes_at + j] = *name++;
        if (!m.type.empty()) m.type_key = *name++;
        std::sort(class_keys_.begin() + m.classes_at, class_keys_.begin() + m.classes_at + m.classes_n);
        m.alone = n == 1;
        if (best == kNone)
            universal_.push_back(k);
        else
            ++keys_[best].filed, filed_under[k] = best;
    }
    at = 0;
    for (Key &key : keys_) key.compounds_at = at, at += key.filed, key.filed = 0;
    filed_.resize(at);
    for (uint32_t k = 0; k < compounds_.size(); k++)
        if (filed_under[k] != kNone) {
            Key &key = keys_[filed_under[k]];
            filed_[key.compounds_at + key.filed++] = k;
            key.flags |= compounds_[k].flags;
            key.ordered = key.ordered || compounds_[k].lists_n > 0;
        }
    seen_.assign(lists_.size(), 0);
    element_ = 0;
    built_ = true;
}

bool SvgSheetIndex::selects(const Compound &c, uint32_t type, uint32_t id)
{
    if ((c.type_key != kNone && c.type_key != type) || (c.id_key != kNone && c.id_key != id)) return false;
    for (uint32_t j = 0; j < c.classes_n; j++) {
        ++tries_;
        if (!std::binary_search(tokens_.begin(), tokens_.end(), class_keys_[c.classes_at + j])) return false;
    }
    return true;
}

// What a compound that selects the element brings it.
void SvgSheetIndex::take(const Compound &c, std::vector<uint32_t> *ordered, uint32_t *flags)
{
    *flags |= c.flags;
    tries_ += c.lists_n;
    for (uint32_t j = 0; j < c.lists_n; j++) {
        uint32_t l = lists_of_[c.lists_at + j];
        if (seen_[l] != element_) seen_[l] = element_, ordered->push_back(l);
    }
}

void SvgSheetIndex::visit(uint32_t k, uint32_t type, uint32_t id, std::vector<uint32_t> *ordered, uint32_t *flags)
{
    const Key &key = keys_[k];
    // Nothing to bring that the element has not got already.
    if (!key.ordered && (key.flags & ~*flags) == 0) return;
    for (uint32_t j = 0; j < key.filed; j++) {
        const Compound &c = compounds_[filed_[key.compounds_at + j]];
        ++tries_;
        if (c.lists_n == 0 && (c.flags & ~*flags) == 0) continue;
        if (c.alone || selects(c, type, id)) take(c, ordered, flags);
    }
}

bool SvgSheetIndex::match(std::string_view type, std::string_view id, std::string_view classes, uint64_t budget,
                          std::vector<uint32_t> *ordered, uint32_t *flags)
{
    ordered->clear();
    *flags = 0;
    if (lists_.empty()) return true;
    if (!built_) build();
    if (++element_ == 0) { // numbers run out: forget every element so far
        std::fill(seen_.begin(), seen_.end(), 0);
        element_ = 1;
    }
    // The element's names as keys; one that no compound names selects nothing.
    uint32_t type_key = type.empty() ? kNone : key(TYPE, type, false);
    uint32_t id_key = id.empty() ? kNone : key(ID, id, false);
    tokens_.clear();
    for (size_t k = 0; k < classes.size();) {
        while (k < classes.size() && space(classes[k])) ++k;
        size_t t = k;
        while (k < classes.size() && !space(classes[k])) ++k;
        if (k == t) continue;
        ++tries_;
        uint32_t c = key(CLASS, classes.substr(t, k - t), false);
        if (c != kNone) tokens_.push_back(c);
    }
    std::sort(tokens_.begin(), tokens_.end());
    tokens_.erase(std::unique(tokens_.begin(), tokens_.end()), tokens_.end());
    for (uint32_t k : universal_) take(compounds_[k], ordered, flags);
    if (id_key != kNone) visit(id_key, type_key, id_key, ordered, flags);
    for (uint32_t c : tokens_) visit(c, type_key, id_key, ordered, flags);
    if (type_key != kNone) visit(type_key, type_key, id_key, ordered, flags);
    std::sort(ordered->begin(), ordered->end());
    return tries_ <= budget;
}

} // namespace tvg
