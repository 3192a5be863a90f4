// The check of vector/lottie_limits.h: a recursive descent over the JSON
// that weighs each composition (the animation and every precomposition
// asset), then adds up the compositions through the layers that refer to
// them.
#include "vector/lottie_limits.h"

#include <stdlib.h>
#include <string.h>

#include <unordered_map>
#include <vector>

namespace tvg {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class LottieScan {
public:
    LottieScan(const char *d, size_t n, const LottieLimits &l, std::string *why) : d(d), n(n), lim(l), why(why) {}
    bool run()
    {
        if (n >= 3 && memcmp(d, "\xEF\xBB\xBF", 3) == 0) i = 3; // a byte-order mark
        ws();
        Shapes all;
        if (!value(0, nullptr, PLAIN, -1, &all)) return false;
        // Every composition, the animation's and those no layer uses too
        // (a cycle among them is refused all the same).
        std::vector<uint8_t> state(comps.size(), 0);
        for (size_t c = 0; c < comps.size(); c++)
            if (!total((int32_t)c, state)) return false;
        // A layer is drawn at its scale times its parents' up the chain, and
        // a precomposition's layers at that of the layer that uses it besides.
        std::vector<double> reach(comps.size(), -1);
        for (size_t c = 0; c < comps.size(); c++)
            if (!largest_scale((int32_t)c, reach)) return false;
        // A dash and its gap shorter than a fraction of the animation's size
        // make more dashes along a stroke than a frame has time for.
        double side = width > height ? width : height;
        if (shortest_dash != shortest_dash || (shortest_dash > 0 && shortest_dash * lim.dash < side))
            return fail("stroke dashes too short");
        return true;
    }

private:
    // What a list of layers holds before references are followed.
    struct Comp {
        double layers = 0, weight = 0, mattes = 0;
        std::vector<std::string> refs; // the refId of each layer that has one
        // Each layer's index, its parent's (-1 none), its own scale (1 = 100%)
        // and the precomposition it uses ("" none).
        struct Link {
            double ind, parent, scale;
            std::string ref;
        };
        std::vector<Link> links;
        bool summed = false;
        double all_layers = 0, all_weight = 0, all_mattes = 0; // with what the references bring
    };
    // What a value stands for once repeaters are applied: the shapes it
    // draws (`weight`), and for a repeater its copies; for a list of layers
    // its composition.
    struct Shapes {
        double weight = 0;
        bool repeater = false;
        double copies = 0;
        int32_t comp = -1;
        double scale = 0; // of a transform, in percent (0 none given)
    };
    enum { PLAIN, LAYERS, SHAPES };

    bool fail(const char *reason)
    {
        if (why && why->empty()) *why = reason;
        return false;
    }
    void ws()
    {
        while (i < n && space(d[i])) ++i;
    }
    // A string at i (just after its opening quote is read here); its raw text.
    bool string(std::string *out)
    {
        ++i;
        size_t b = i;
        while (i < n && d[i] != '"') i += d[i] == '\\' ? 2 : 1;
        if (i >= n) return fail("unterminated string");
        if (out) out->assign(d + b, i - b);
        ++i;
        return true;
    }
    // Composition c with every composition its layers refer to, each counted
    // once per reference. state: 0 not yet, 1 being summed (a cycle), 2 done.
    bool total(int32_t c, std::vector<uint8_t> &state)
    {
        Comp &k = comps[(size_t)c];
        if (state[(size_t)c] == 2) return true;
        if (state[(size_t)c] == 1) return fail("precompositions refer to each other");
        state[(size_t)c] = 1;
        double layers = k.layers, weight = k.weight, mattes = k.mattes;
        for (const std::string &ref : k.refs) {
            auto it = ids.find(ref);
            if (it == ids.end()) continue; // an image asset, or nothing
            if (!total(it->second, state)) return false;
            const Comp &r = comps[(size_t)it->second];
            layers += r.all_layers;
            weight += r.all_weight;
            mattes += r.all_mattes;
            if (!(layers <= lim.layers)) return fail("too many layers once precompositions are counted per use");
            if (!(weight <= lim.shapes)) return fail("repeaters and precompositions make too many copies");
            if (!(mattes <= lim.mattes)) return fail("too many track mattes");
        }
        Comp &done = comps[(size_t)c];
        done.all_layers = layers;
        done.all_weight = weight;
        done.all_mattes = mattes;
        state[(size_t)c] = 2;
        return true;
    }
    // The largest scale a layer of composition c is drawn at (1 = 100%): its
    // own times its parents', times what the precomposition it uses reaches.
    // reach[c] < 0: not yet known (cycles were refused by total()).
    bool largest_scale(int32_t c, std::vector<double> &reach)
    {
        if (reach[(size_t)c] >= 0) return true;
        reach[(size_t)c] = 0;
        const Comp &k = comps[(size_t)c];
        std::unordered_map<double, size_t> by_ind;
        for (size_t l = 0; l < k.links.size(); l++) by_ind.emplace(k.links[l].ind, l);
        double most = 0;
        for (const Comp::Link &l : k.links) {
            double scale = l.scale, parent = l.parent;
            for (size_t step = 0; parent >= 0 && step < k.links.size(); step++) {
                auto up = by_ind.find(parent);
                if (up == by_ind.end()) break;
                scale *= k.links[up->second].scale;
                parent = k.links[up->second].parent;
                if (!(scale * 100 <= lim.scale)) return fail("layer scale too large");
            }
            auto used = l.ref.empty() ? ids.end() : ids.find(l.ref);
            if (used != ids.end()) {
                if (!largest_scale(used->second, reach)) return false;
                scale *= reach[(size_t)used->second];
                if (!(scale * 100 <= lim.scale)) return fail("layer scale too large");
            }
            if (scale > most) most = scale;
        }
        reach[(size_t)c] = most;
        return true;
    }
    // Reads one value of a member of kind `kind`; the largest number inside
    // goes to *max when given. `layer_of` is the composition whose layer list
    // holds the value, -1 for none.
    bool value(uint32_t depth, double *max, int kind, int32_t layer_of, Shapes *out)
    {
        if (depth > lim.depth) return fail("nested too deep");
        if (i >= n) return fail("truncated");
        char c = d[i];
        if (c == '{') return object(depth, max, layer_of, out);
        if (c == '[') {
            ++i;
            ws();
            int32_t comp = -1;
            if (kind == LAYERS) {
                comp = (int32_t)comps.size();
                comps.emplace_back();
            }
            // A repeater copies the shapes before it in its list; counted here
            // as copying the whole list, which bounds what nested ones make.
            double sum = 0, times = 1;
            for (bool first = true;; first = false) {
                if (first && i < n && d[i] == ']') break;
                if (kind == LAYERS && i < n && d[i] == '{') {
                    if (++layers > lim.layers) return fail("too many layers");
                    comps[(size_t)comp].layers += 1;
                }
                Shapes item;
                if (!value(depth + 1, max, PLAIN, comp, &item)) return false;
                if (item.repeater)
                    times *= item.copies;
                else
                    sum += item.weight;
                ws();
                if (i < n && d[i] == ',') {
                    ++i;
                    ws();
                    continue;
                }
                if (i < n && d[i] == ']') break;
                return fail("bad array");
            }
            ++i;
            if (kind != PLAIN) {
                out->weight = sum * times;
                if (!(out->weight <= lim.shapes)) return fail("repeaters make too many copies");
            }
            if (comp >= 0) {
                comps[(size_t)comp].weight = out->weight;
                out->comp = comp;
            }
            return true;
        }
        if (c == '"') return string(nullptr);
        size_t b = i;
        while (i < n && !space(d[i]) && !strchr(",]}", d[i])) ++i;
        bool number = d[b] == '-' || (d[b] >= '0' && d[b] <= '9');
        bool word = (i - b == 4 && (memcmp(d + b, "true", 4) == 0 || memcmp(d + b, "null", 4) == 0)) ||
                    (i - b == 5 && memcmp(d + b, "false", 5) == 0);
        if (!number && !word) return fail("bad value");
        if (max && number) {
            char buf[64];
            size_t k = i - b < sizeof buf - 1 ? i - b : sizeof buf - 1;
            memcpy(buf, d + b, k);
            buf[k] = 0;
            double v = strtod(buf, nullptr);
            if (v < 0) v = -v; // a scale either way; copies and mattes below 0 are none
            if (*max == *max && (v != v || v > *max)) *max = v; // a NaN stays and is refused
        }
        return true;
    }
    // The dash entries of a stroke ("d": [{"n": "d"|"g"|"o", "v": ...}]): the
    // dash and gap lengths added up, each at the largest it takes.
    bool dashes(uint32_t depth)
    {
        ++i;
        ws();
        double period = 0;
        bool any = false;
        for (bool first = true;; first = false) {
            if (first && i < n && d[i] == ']') break;
            if (i < n && d[i] == '{') {
                ++i;
                ws();
                std::string name;
                double longest = 0;
                for (bool f2 = true;; f2 = false) {
                    if (f2 && i < n && d[i] == '}') break;
                    if (i >= n || d[i] != '"') return fail("bad object");
                    std::string key;
                    if (!string(&key)) return false;
                    ws();
                    if (i >= n || d[i] != ':') return fail("bad object");
                    ++i;
                    ws();
                    Shapes none;
                    if (key == "n" && i < n && d[i] == '"') {
                        if (!string(&name)) return false;
                    } else if (key == "v") {
                        in_dash = true;
                        bool ok = value(depth + 2, &longest, PLAIN, -1, &none);
                        in_dash = false;
                        if (!ok) return false;
                    } else if (!value(depth + 2, nullptr, PLAIN, -1, &none)) {
                        return false;
                    }
                    ws();
                    if (i < n && d[i] == ',') {
                        ++i;
                        ws();
                        continue;
                    }
                    if (i < n && d[i] == '}') break;
                    return fail("bad object");
                }
                ++i;
                if (name == "d" || name == "g") {
                    period += longest;
                    any = true;
                }
            } else {
                Shapes none;
                if (!value(depth + 1, nullptr, PLAIN, -1, &none)) return false;
            }
            ws();
            if (i < n && d[i] == ',') {
                ++i;
                ws();
                continue;
            }
            if (i < n && d[i] == ']') break;
            return fail("bad array");
        }
        ++i;
        // none at all (0) draws the stroke whole; NaN is kept and refused
        if (any && (period != period || (period > 0 && period < shortest_dash))) shortest_dash = period;
        return true;
    }
    bool object(uint32_t depth, double *max, int32_t layer_of, Shapes *out, bool transform = false)
    {
        ++i;
        bool repeater = false, tr = false;
        double copies = 0, content = 0, matte = 0, scale = 0;
        double own_scale = 0, ind = -1, parent = -1; // of a layer
        std::string id, ref;
        int32_t comp = -1;
        ws();
        for (bool first = true;; first = false) {
            if (first && i < n && d[i] == '}') break;
            if (i >= n || d[i] != '"') return fail("bad object");
            std::string key;
            if (!string(&key)) return false;
            ws();
            if (i >= n || d[i] != ':') return fail("bad object");
            ++i;
            ws();
            if (key == "ty" && i + 4 <= n && memcmp(d + i, "\"rp\"", 4) == 0) repeater = true;
            if (key == "ty" && i + 4 <= n && memcmp(d + i, "\"tr\"", 4) == 0) tr = true;
            if ((key == "id" || key == "refId") && i < n && d[i] == '"') {
                if (!string(key == "id" ? &id : &ref)) return false;
            } else if (key == "d" && i < n && d[i] == '[') {
                if (!dashes(depth + 1)) return false;
            } else if (key == "ks" && i < n && d[i] == '{') {
                Shapes inner;
                if (!object(depth + 1, max, -1, &inner, true)) return false;
                own_scale = inner.scale;
            } else if ((key == "ind" || key == "parent") && i < n && (d[i] == '-' || (d[i] >= '0' && d[i] <= '9'))) {
                Shapes inner;
                double v = 0;
                if (!value(depth + 1, &v, PLAIN, -1, &inner)) return false;
                (key == "ind" ? ind : parent) = v;
            } else if (key == "s" && i < n && (d[i] == '{' || d[i] == '[')) {
                // a scale when this is a transform (read either way); what it
                // holds counts for an enclosing one too (keyframes' values)
                double most = 0;
                Shapes inner;
                if (!value(depth + 1, &most, PLAIN, -1, &inner)) return false;
                if (!(most <= scale)) scale = most;
                if (max && *max == *max && !(most <= *max)) *max = most;
            } else if (depth == 0 && (key == "w" || key == "h")) {
                Shapes inner;
                if (!value(depth + 1, key == "w" ? &width : &height, PLAIN, -1, &inner)) return false;
            } else if (in_dash && (key == "a" || key == "t" || key == "i" || key == "o" || key == "h" || key == "ix")) {
                Shapes inner;
                if (!value(depth + 1, nullptr, PLAIN, -1, &inner)) return false;
            } else {
                double *into = key == "c" ? &copies : key == "tt" ? &matte : max;
                int kind = key == "layers" ? LAYERS : key == "shapes" || key == "it" ? SHAPES : PLAIN;
                Shapes inner;
                if (!value(depth + 1, into, kind, -1, &inner)) return false;
                if (kind != PLAIN) content += inner.weight;
                if (kind == LAYERS) comp = inner.comp;
            }
            ws();
            if (i < n && d[i] == ',') {
                ++i;
                ws();
                continue;
            }
            if (i < n && d[i] == '}') break;
            return fail("bad object");
        }
        ++i;
        if ((transform || tr) && !(scale <= lim.scale)) return fail("layer scale too large");
        if (repeater && !(copies <= lim.copies)) return fail("repeater with too many copies");
        if (matte != matte) return fail("bad value");
        out->repeater = repeater;
        out->copies = copies;
        out->scale = transform || tr ? scale : 0;
        out->weight = 1 + content;
        if (!(out->weight <= lim.shapes)) return fail("repeaters make too many copies");
        if (comp >= 0) {
            if (!id.empty()) ids.emplace(id, comp);
        }
        if (layer_of >= 0) {
            Comp &k = comps[(size_t)layer_of];
            if (!ref.empty()) k.refs.push_back(ref);
            k.links.push_back({ind, parent, own_scale > 0 ? own_scale / 100 : 1, ref});
            if (matte > 0 && ++k.mattes > lim.mattes) return fail("too many track mattes");
        }
        return true;
    }

    const char *d;
    size_t n, i = 0;
    const LottieLimits &lim;
    std::string *why;
    uint32_t layers = 0;
    std::vector<Comp> comps;
    bool in_dash = false;         // reading a dash entry's value: keyframe times and easing are not lengths
    double shortest_dash = 1e308; // the shortest dash and gap of all strokes
    double width = 0, height = 0; // of the animation
    std::unordered_map<std::string, int32_t> ids; // precomposition asset id -> its composition
};

} // namespace

bool lottie_within_limits(const char *data, size_t size, std::string *why, const LottieLimits &limits)
{
    if (why) why->clear();
    if (!data) return false;
    return LottieScan(data, size, limits, why).run();
}

} // namespace tvg
