#pragma once
// The selector lists of an SVG document's style sheets, indexed for the
// content check (vector/content_limits.h), which keeps with each list what
// its rules do to the elements they select. Only the last compound of each
// selector is read: its type, id and classes; what else it says (attributes,
// pseudo-classes, the compounds before it) is taken to match. Each distinct
// compound is kept once, with the lists that hold it, and filed under the
// one of its id, classes and type that the fewest compounds share (one with
// none of them selects every element), so an element is tried only against
// the compounds filed under its own id, classes and type. The tries are
// counted against a budget.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace tvg {

class SvgSheetIndex {
public:
    // Adds a selector list ("g > .a, #b"); lists are numbered from 0 in the
    // order they are added. `flags` are what its rules do to an element the
    // same way in any order and any number of times; `ordered` says they do
    // more, which must come in the lists' order.
    void add(std::string_view selectors, uint32_t flags, bool ordered);

    // What selects an element of that type (its name without a prefix), id
    // and class attribute: the lists that do more than flags, in ascending
    // order into `ordered`, and the flags of all into `flags`. False when the
    // tries of all elements so far pass `budget`: a try is a compound or a
    // list looked at for an element, or a class of it looked up.
    bool match(std::string_view type, std::string_view id, std::string_view classes, uint64_t budget,
               std::vector<uint32_t> *ordered, uint32_t *flags);

private:
    struct List {
        std::string selectors;
        uint32_t flags;
        bool ordered;
    };
    struct Compound {
        std::string_view type, id;
        uint32_t type_key = UINT32_MAX, id_key = UINT32_MAX; // once built (none for none)
        uint32_t classes_at = 0, classes_n = 0;              // in classes_, and their keys in class_keys_ once built
        uint32_t flags = 0;                                  // of every list that holds it
        uint32_t lists_at = 0, lists_n = 0;                  // the ordered lists that hold it, in lists_of_
        bool alone = false;                                  // nothing but the name it is filed under
    };
    // An id, a class or a type that compounds are filed under.
    enum Kind : uint8_t { ID, CLASS, TYPE };
    struct Key {
        std::string_view name;
        Kind kind;
        uint32_t count = 0;                   // compounds that name it
        uint32_t compounds_at = 0, filed = 0; // the compounds filed under it, in filed_
        uint32_t flags = 0;                   // of those compounds
        bool ordered = false;                 // whether one of them is held by an ordered list
    };
    // Open addressing: slots hold indices (or none) under a hash.
    struct Table {
        std::vector<uint64_t> slots;
        void reserve(size_t n);
        template <class Same> uint32_t find(uint64_t hash, Same same, uint32_t fresh);
    };

    void build();
    uint32_t key(Kind kind, std::string_view name, bool add);
    bool same(const Compound &a, const Compound &b) const;
    bool selects(const Compound &c, uint32_t type, uint32_t id);
    void take(const Compound &c, std::vector<uint32_t> *ordered, uint32_t *flags);
    void visit(uint32_t key, uint32_t type, uint32_t id, std::vector<uint32_t> *ordered, uint32_t *flags);

    std::vector<List> lists_; // the texts the views below look into
    bool built_ = false;
    std::vector<Compound> compounds_;
    std::vector<std::string_view> classes_;
    std::vector<uint32_t> class_keys_;
    std::vector<uint32_t> lists_of_;
    std::vector<Key> keys_;
    Table key_table_;
    std::vector<uint32_t> filed_;
    std::vector<uint32_t> universal_; // compounds that select every element
    // Per element: the ordered lists found, by the number of the element that found them last.
    std::vector<uint32_t> seen_;
    uint32_t element_ = 0;
    std::vector<uint32_t> tokens_; // the keys of the element's classes, sorted
    uint64_t tries_ = 0;
};

} // namespace tvg
