// The entity expansion of vector/svg_entities.h: one pass over the prolog for
// the declarations, one over the rest for the references.
#include "vector/svg_entities.h"

#include <string.h>

#include <unordered_map>

namespace tvg {

namespace {

// Only these four bytes count as white space, in the entity declarations, the DOCTYPE and the
// prolog alike.
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_char(char c)
{
    // Every byte at or above 0x80 counts as a name byte, so a UTF-8 name is taken whole without
    // being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || (unsigned char)c >= 0x80;
}

bool predefined(const std::string &name)
{
    // The five names XML defines itself: they are never stored or replaced, so references to them
    // stay in the text for the XML reader.
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// Reads the bytes d[0, n) once: run skips the prolog, doctype calls entity for each declaration to
// fill the table, then expand copies everything after the DOCTYPE with the references replaced.
class Expander {
public:
    Expander(const char *d, uint32_t n, std::string *why, size_t max_text) : d(d), n(n), why(why), max_text(max_text)
    {
    }
    bool run(std::string *out);

private:
    bool fail(const char *reason)
    {
        // Only the first reason is kept, so the innermost check that refused names the cause.
        if (why && why->empty()) *why = reason;
        return false;
    }
    // Bounds-checked prefix test: with three bytes left, at(i, "<!--") is false rather than
    // reading past n.
    bool at(size_t i, const char *s) const { return i + strlen(s) <= n && memcmp(d + i, s, strlen(s)) == 0; }
    // Just past `end` from i, or n.
    size_t past(size_t i, const char *end) const
    {
        // The input has no terminator, so memmem searches by length; an unclosed comment or
        // instruction runs to n.
        const char *p = (const char *)memmem(d + i, n - i, end, strlen(end));
        return p ? (size_t)(p - d) + strlen(end) : n;
    }
    // Just past a declaration's '>' that is not inside quotes.
    size_t past_decl(size_t i) const
    {
        // The open quote, or 0: a '>' inside "..." or '...' does not end the declaration, and an
        // unclosed quote runs to n.
        char q = 0;
        for (; i < n; ++i) {
            if (q) {
                if (d[i] == q) q = 0;
            } else if (d[i] == '"' || d[i] == '\'') {
                q = d[i];
            } else if (d[i] == '>') {
                return i + 1;
            }
        }
        return n;
    }
    void skip_space(size_t *i) const
    {
        while (*i < n && space(d[*i])) ++*i;
    }
    bool quoted(size_t *i, size_t *b, size_t *e) const
    {
        // On success [*b, *e) is the text between the quotes and *i is just past the closing one;
        // an unclosed quote fails with *i at n.
        if (*i >= n || (d[*i] != '"' && d[*i] != '\'')) return false;
        char q = d[(*i)++];
        *b = *i;
        while (*i < n && d[*i] != q) ++*i;
        if (*i >= n) return false;
        *e = (*i)++;
        return true;
    }
    bool doctype(size_t *i);
    bool entity(size_t *i);
    bool expand(size_t from, std::string *out);

    const char *d;
    size_t n;
    std::string *why;
    // The bound on the bytes substituted across every reference in the document, not on any one
    // entity.
    size_t max_text;
    // Entity name to replacement text; emplace keeps the first declaration of a name.
    std::unordered_map<std::string, std::string> entities;
    // Counts each accepted declaration, predefined names too, so a DOCTYPE that only redeclares
    // "lt" is still dropped from the output.
    size_t declared = 0;
};

// <!ENTITY name "text"> at *i (just past "<!ENTITY").
bool Expander::entity(size_t *i)
{
    skip_space(i);
    // A '%' here declares a parameter entity.
    if (*i < n && d[*i] == '%') return fail("parameter entities are not read");
    size_t a = *i;
    while (*i < n && name_char(d[*i])) ++*i;
    if (*i == a) return fail("bad entity declaration");
    std::string name(d + a, *i - a);
    skip_space(i);
    // Tested before the quoted value so the refusal names an external entity rather than a bad
    // declaration.
    if (at(*i, "SYSTEM") || at(*i, "PUBLIC")) return fail("external entities are not read");
    size_t b = 0, e = 0;
    if (!quoted(i, &b, &e)) return fail("bad entity declaration");
    skip_space(i);
    if (*i >= n || d[*i] != '>') return fail("bad entity declaration");
    ++*i;
    // No replacement may hold a reference, so expansion is one level deep: each reference adds
    // only its own text and max_text bounds the whole.
    if (memchr(d + b, '&', e - b) || memchr(d + b, '%', e - b)) return fail("entity refers to another entity");
    // A '<' could open a tag that the tag and quote tracking in expand never saw.
    if (memchr(d + b, '<', e - b)) return fail("entity holds markup");
    // The first declaration of a name holds; the predefined ones stay as they are.
    if (!predefined(name)) entities.emplace(name, std::string(d + b, e - b));
    ++declared;
    return true;
}

// <!DOCTYPE ...> at *i: its internal subset's declarations are read, the rest skipped.
bool Expander::doctype(size_t *i)
{
    *i += 9;
    // The name and external id: a quoted literal is skipped whole, so a '[' or '>' inside it does
    // not end this part.
    while (*i < n && d[*i] != '[' && d[*i] != '>') {
        if (d[*i] == '"' || d[*i] == '\'') {
            size_t b, e;
            if (!quoted(i, &b, &e)) return fail("bad DOCTYPE");
        } else {
            ++*i;
        }
    }
    // The internal subset, read up to its ']'.
    if (*i < n && d[*i] == '[') {
        ++*i;
        for (;;) {
            skip_space(i);
            if (*i >= n) return fail("bad DOCTYPE");
            if (d[*i] == ']') break;
            // An unclosed comment or instruction leaves *i at n, and the check above then refuses
            // it.
            if (at(*i, "<!--")) {
                *i = past(*i + 4, "-->");
            } else if (at(*i, "<?")) {
                *i = past(*i + 2, "?>");
            } else if (at(*i, "<!ENTITY")) {
                *i += 8;
                if (!entity(i)) return false;
            } else if (d[*i] == '%') {
                return fail("parameter entities are not read");
            } else if (at(*i, "<!")) {
                *i = past_decl(*i + 2);
            } else {
                // Any other text inside the subset is refused.
                return fail("bad DOCTYPE");
            }
        }
        // Past ']', then optional white space before the closing '>'.
        ++*i;
        skip_space(i);
    }
    if (*i >= n || d[*i] != '>') return fail("bad DOCTYPE");
    ++*i;
    return true;
}

// The document from `from` on with every reference to a declared entity
// replaced by its text; inside an attribute value quotes are escaped.
bool Expander::expand(size_t from, std::string *out)
{
    // The running total of substituted bytes, checked against max_text before each substitution.
    size_t used = 0;
    char quote = 0;  // the quote of the attribute value being read
    bool tag = false; // inside a start or end tag
    size_t i = from;
    while (i < n) {
        char c = d[i];
        if (!tag && c == '<') {
            // Outside a tag, comments, CDATA sections, instructions and declarations are copied
            // unchanged with their references, e.g. "<!-- &a; -->" stays as it is.
            size_t e = at(i, "<!--")        ? past(i + 4, "-->")
                       : at(i, "<![CDATA[") ? past(i + 9, "]]>")
                       : at(i, "<?")        ? past(i + 2, "?>")
                       : at(i, "<!")        ? past_decl(i + 2)
                                            : i;
            if (e != i) {
                out->append(d + i, e - i);
                i = e;
                continue;
            }
            tag = true;
        } else if (tag && !quote && (c == '"' || c == '\'')) {
            quote = c;
        } else if (tag && quote && c == quote) {
            quote = 0;
        } else if (tag && !quote && c == '>') {
            tag = false;
        } else if (c == '&' && (!tag || quote)) {
            size_t a = i + 1, e = a;
            while (e < n && name_char(d[e])) ++e;
            // The name must be followed at once by ';'. "&a" without one, or "&#38;" (a '#' is not
            // a name byte, so e == a), is copied for the XML reader.
            if (e > a && e < n && d[e] == ';') {
                std::string name(d + a, e - a);
                auto it = entities.find(name);
                if (it != entities.end()) {
                    used += it->second.size();
                    if (used > max_text) return fail("entities expand to too much text");
                    for (char v : it->second) {
                        // The quote that encloses the value is escaped, so a replacement such as
                        // a"b inside xmlns="&x;" becomes a&quot;b and cannot close the attribute.
                        if (quote && v == quote)
                            out->append(v == '"' ? "&quot;" : "&apos;");
                        else
                            out->push_back(v);
                    }
                    i = e + 1;
                    continue;
                }
                // The output keeps no DOCTYPE, so an undeclared name could not be resolved later;
                // a predefined name falls through and its '&' is copied.
                if (!predefined(name)) return fail("reference to an undeclared entity");
            }
        }
        out->push_back(c);
        ++i;
    }
    return true;
}

bool Expander::run(std::string *out)
{
    // The prolog: a byte-order mark, the XML declaration, comments and white space.
    size_t i = at(0, "\xEF\xBB\xBF") ? 3 : 0;
    // Instructions and comments before the DOCTYPE, each skipped whole; an unclosed one runs to n.
    for (;;) {
        skip_space(&i);
        if (at(i, "<?"))
            i = past(i + 2, "?>");
        else if (at(i, "<!--"))
            i = past(i + 4, "-->");
        else
            break;
    }
    // With no DOCTYPE there is nothing to expand: true with out left empty.
    if (!at(i, "<!DOCTYPE")) return true;
    size_t start = i;
    if (!doctype(&i)) return false;
    // A DOCTYPE that declares nothing is left in place and the input is read as it is.
    if (declared == 0) return true;
    // Keeps what came before the DOCTYPE (mark, declaration, comments) and continues after it, so
    // the DOCTYPE itself is dropped.
    std::string doc(d, start);
    doc.reserve(n + 256);
    if (!expand(i, &doc)) return false;
    // out is written only when the whole expansion succeeded.
    out->swap(doc);
    return true;
}

} // namespace

bool svg_expand_entities(const char *data, uint32_t size, std::string *out, std::string *why, size_t max_text)
{
    // Both are cleared first, so neither a stale result nor a stale reason survives a call; null
    // data gives false with why empty.
    out->clear();
    if (why) why->clear();
    if (!data) return false;
    return Expander(data, size, why, max_text).run(out);
}

} // namespace tvg
