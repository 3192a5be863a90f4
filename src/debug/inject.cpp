// Input injection for test automation (system keys, pads, mouse or touch,
// keyboard text held for a number of frames) and VM selection.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debugger.h"
#include "vm/vm.h"

// The name shown in listings is "?" when there is no VM, or when the VM reports a null or empty
// cart file name.
static const char *cart_name(const kavoz_vm *vm)
{
    const char *n = vm ? kavoz_vm_CurrentCartFilename(vm) : nullptr;
    return n && n[0] ? n : "?";
}

// These are the frames per second used to turn a duration word into frames; the value is 30 while
// the record has no VM.
static int target_fps(const kavoz_dbg_stat *stat) { return stat->vm ? stat->vm->targetFps : 30; }

static void send(const char *s) { kavoz_dbg_msg_send(s, -1); }

// Reports the VM's pressed and held key bytes (0 when there is no VM), the held keys by name, and
// the injected keys with their countdown.
static void keys_query(const kavoz_dbg_stat *stat, int cut)
{
    uint8_t down = stat->vm ? stat->vm->input.pressed : 0, held = stat->vm ? stat->vm->input.held : 0;
    kavoz_dbg_msg_sendf(cut, "KDown=0x%02x KHeld=0x%02x [%s] inj=0x%02x left=%d\n", down, held,
                        kavoz_dbg_keystr(held).c_str(), stat->keyInj.keys, stat->keyInj.left);
}

// Reads the key words (the duration, when the last word is one, apart);
// -1: no key word, -2: an unknown name, else 0 with the OR-ed bits.
static int key_words(const kavoz_dbg_stat *stat, const std::vector<std::string> &w, size_t first, bool pad,
                     uint32_t *bits, int32_t *duration)
{
    size_t end = w.size();
    *duration = -1;
    // A last word that parses as a duration is removed from the key list; when it is the only word
    // after `first`, nothing is left and the result is -1.
    if (end > first && kavoz_dbg_parse_duration(w[end - 1], target_fps(stat), duration)) end--;
    if (end <= first) return -1;
    *bits = 0;
    for (size_t i = first; i < end; i++) {
        uint32_t b;
        // Every remaining word must be a known key name or a number, and one unknown word fails
        // the whole command with -2.
        if (!kavoz_dbg_key_bits(w[i], pad, &b)) return -2;
        *bits |= b;
    }
    return 0;
}

static void cmd_btn(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    auto &k = stat->keyInj;
    // With no argument the command only reports the current state.
    if (w.size() == 1) return keys_query(stat, 127);
    // A lone "0" is checked before the key words, so it always switches injection off instead of
    // being read as a key number.
    if (w.size() == 2 && w[1] == "0") {
        k.keys = 0, k.left = 0;
        return send("btn inject off\n");
    }
    uint32_t bits;
    int32_t duration;
    int r = key_words(stat, w, 1, false, &bits, &duration);
    if (r == -1) return send("btn need keys\n");
    if (r == -2) return send("btn: unknown key name\n");
    // Without a duration word this is -1, which tick never counts down, so the keys stay injected
    // until they are switched off.
    k.left = duration;
    // keys holds one byte, so only the low 8 bits are kept; when none of them is set, the command
    // switches injection off instead of storing an empty set.
    if ((bits & 0xff) == 0) {
        k.keys = 0, k.left = 0;
        return send("btn inject off\n");
    }
    // Resetting count and last makes the next kavoz_dbg_input_apply call count frame 1, the frame
    // on which the keys also show as newly pressed.
    k.keys = (uint8_t)bits, k.count = 0, k.last = -1;
    kavoz_dbg_msg_sendf(127, "btn inj=0x%02x [%s] left=%d\n", k.keys, kavoz_dbg_keystr(k.keys).c_str(), k.left);
}

static void cmd_padset(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    auto &p = stat->padInj;
    // Fewer than three words (no slot, or a slot but no keys) lists the injected buttons and
    // countdown of both slots.
    if (w.size() < 3) {
        for (int s = 0; s < 2; s++) kavoz_dbg_msg_sendf(191, "inj: p%d=0x%x left=%d\n", s, p.buttons[s], p.left[s]);
        return;
    }
    int slot = kavoz_dbg_atoi(w[1]);
    // The slot must be 0 or 1, and any other value is rejected before the record is touched.
    if (slot != 0 && slot != 1) return send("padset: bad player\n");
    if (w.size() == 3 && w[2] == "0") {
        p.buttons[slot] = 0, p.left[slot] = 0;
        return send("padset inject off\n");
    }
    uint32_t bits;
    int32_t duration;
    int r = key_words(stat, w, 2, true, &bits, &duration);
    if (r == -1) return send("padset need keys\n");
    if (r == -2) return send("padset: unknown key name\n");
    p.left[slot] = duration;
    // Pad bits are kept whole as 32 bits, so only an all-zero result switches the slot off.
    if (bits == 0) {
        p.buttons[slot] = 0, p.left[slot] = 0;
        return send("padset inject off\n");
    }
    p.buttons[slot] = (int32_t)bits, p.last[slot] = -1;
    kavoz_dbg_msg_sendf(127, "padset p%d inj=0x%x left=%d\n", slot, p.buttons[slot], p.left[slot]);
}

static void cmd_input_dump(kavoz_dbg_stat *stat)
{
    kavoz_vm *vm = stat->vm;
    if (!vm) return send("no vm\n");
    const kavoz_input &in = vm->input;
    // Values are read from vm->input as it is now, with the injection records printed beside them;
    // an inactive mouse or text item shows 0 frames left.
    kavoz_dbg_msg_sendf(255, "frame=%d fps=%d cart=%s\n", (int)vm->frameCount, vm->targetFps, cart_name(vm));
    keys_query(stat, 255);
    kavoz_dbg_msg_sendf(255, "mouse=%d,%d btn=0x%02x hotid=%u\n", in.x, in.y, in.mouseButtons, (unsigned)in.touchId);
    const auto &m = stat->mouseInj;
    const auto &t = stat->textInj;
    kavoz_dbg_msg_sendf(255, "kb=%d key='%s' inj(mouse)=%d,%d,0x%02x left=%d inj(key)='%s' left=%d\n", in.key & 0xff,
                        in.keyText ? in.keyText : "", m.x, m.y, m.buttons, m.active ? m.left : 0,
                        t.active ? t.text : "", t.active ? t.left : 0);
    for (int s = 0; s < 2; s++) {
        const kavoz_pad_rec &p = in.pads[s];
        kavoz_dbg_msg_sendf(255, "pad%d: conn=%d down=0x%x lx=%d ly=%d rx=%d ry=%d inj=0x%x\n", s, p.connected,
                            p.buttons, p.lx, p.ly, p.rx, p.ry, stat->padInj.buttons[s]);
    }
}

static void cmd_mouse(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    auto &m = stat->mouseInj;
    if (w.size() == 1)
        return kavoz_dbg_msg_sendf(127, "mouse=%d,%d btn=0x%02x inj=%s left=%d\n", m.x, m.y, m.buttons,
                                   m.active ? "on" : "off", m.active ? m.left : 0);
    if (w.size() == 2) {
        // With two words, only "0" is valid; any other single argument is an error and leaves the
        // record unchanged.
        if (w[1] != "0") return send("mouse need x y [btn] [dur]\n");
        m.active = 0;
        return send("mouse inject off\n");
    }
    // The coordinates are cast to int16_t, so values outside that range wrap.
    m.x = (int16_t)kavoz_dbg_atoi(w[1]);
    m.y = (int16_t)kavoz_dbg_atoi(w[2]);
    m.buttons = 0;
    int32_t duration = -1;
    // strtoul with base 0 reads "0x" hexadecimal and leading-zero octal as well as decimal, and
    // the result is cut to one byte.
    if (w.size() >= 4) m.buttons = (uint8_t)strtoul(w[3].c_str(), nullptr, 0);
    // A duration word that does not parse is ignored and gives -1, which means no countdown,
    // rather than an error.
    if (w.size() >= 5 && !kavoz_dbg_parse_duration(w[4], target_fps(stat), &duration)) duration = -1;
    m.left = duration, m.last = -1, m.active = 1;
    kavoz_dbg_msg_sendf(127, "mouse inj=%d,%d btn=0x%02x left=%d\n", m.x, m.y, m.buttons, m.left);
}

static void cmd_key(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    auto &t = stat->textInj;
    if (w.size() == 1) return kavoz_dbg_msg_sendf(95, "key inj='%s' left=%d\n", t.active ? t.text : "", t.active ? t.left : 0);
    if (w[1] == "0") {
        t.active = 0;
        return send("key inject off\n");
    }
    // Only the single word w[1] is injected, cut by snprintf to 31 bytes plus its NUL.
    snprintf(t.text, sizeof t.text, "%s", w[1].c_str());
    int32_t duration = -1;
    if (w.size() >= 3 && !kavoz_dbg_parse_duration(w[2], target_fps(stat), &duration)) duration = -1;
    t.left = duration, t.last = -1, t.active = 1;
    kavoz_dbg_msg_sendf(95, "key inj='%s' left=%d\n", t.text, t.left);
}

static void cmd_vmlist()
{
    // Indexes follow g_dbg_all's key order, which is the same order cmd_vm walks, so an index
    // stays valid while no VM is added or closed.
    std::string body = "idx\tcart\tframe\ttarget\n";
    int i = 0;
    bool any = false;
    for (const auto &e : g_dbg_all) {
        kavoz_dbg_stat *s = e.second;
        bool t = s == s_dbg_target;
        any = any || t;
        char line[192];
        snprintf(line, sizeof line, "%d\t%s\t%d\t%s\n", i++, cart_name(s->vm), s->vm ? (int)s->vm->frameCount : 0,
                 t ? "*" : "");
        body += line;
    }
    // When no listed record is s_dbg_target, input_update makes the first VM that reads input the
    // target.
    if (!any) body += "(no target yet: first running vm claims)\n";
    send(body.c_str());
}

static void cmd_vm(const std::vector<std::string> &w)
{
    if (w.size() < 2) return send("vm need idx (see vmlist)\n");
    int idx = kavoz_dbg_atoi(w[1]);
    // The index is checked against the map size before the iterator is advanced.
    if (idx < 0 || (size_t)idx >= g_dbg_all.size()) return send("vm: bad idx\n");
    auto it = g_dbg_all.begin();
    std::advance(it, idx);
    // This changes which record loop_msg and input_update serve; a stopped VM still takes the
    // target back in its stopped loop.
    s_dbg_target = it->second;
    kavoz_dbg_msg_sendf(191, "target vm %d: %s\n", idx, cart_name(it->second->vm));
}

bool kavoz_dbg_cmd_input(kavoz_dbg_stat *stat, const std::vector<std::string> &w)
{
    // w must hold at least one word; the result is false when the word is none of these commands,
    // and then nothing is done.
    const std::string &c = w[0];
    if (c == "btn") cmd_btn(stat, w);
    else if (c == "padset") cmd_padset(stat, w);
    else if (c == "input?") cmd_input_dump(stat);
    else if (c == "mouse") cmd_mouse(stat, w);
    else if (c == "key") cmd_key(stat, w);
    else if (c == "vmlist") cmd_vmlist();
    else if (c == "vm") cmd_vm(w);
    else return false;
    return true;
}

// Counts a new frame for an item; false when its countdown ended it.
static bool tick(int32_t f, int32_t *last, int32_t *left, int32_t *count)
{
    // Counts at most once per frame number, so several calls in one frame change nothing, and last
    // = -1 makes the first call count. A negative left never changes and never ends the item; a
    // left of 0 ends it at once. Example: left=2 leaves 1 on the first new frame (true) and 0 on
    // the next (false).
    if (f != *last) {
        *last = f;
        if (count) (*count)++;
        if (*left > 0) (*left)--;
    }
    return *left != 0;
}

void kavoz_dbg_input_apply(kavoz_dbg_stat *stat)
{
    kavoz_vm *vm = stat->vm;
    if (!vm) return;
    kavoz_input &in = vm->input;
    int32_t f = (int32_t)vm->frameCount;
    auto &k = stat->keyInj;
    if (k.keys) {
        if (!tick(f, &k.last, &k.left, &k.count)) {
            k.keys = 0;
        } else {
            // On every frame the low seven bits are held; the top bit 0x80 is added to held, and
            // all keys to pressed, only on the first counted frame.
            in.held |= k.keys & 0x7f;
            if (k.count == 1) {
                in.held |= k.keys;
                in.pressed |= k.keys;
            }
            // Each injected key below KAVOZ_INPUT_REPEAT_BUTTONS gets the frame count as its
            // repeat counter: 1 on the first frame, then 2, and so on.
            for (int b = 0; b < KAVOZ_INPUT_REPEAT_BUTTONS; b++)
                if (k.keys & (1 << b)) in.repeat[b] = (uint16_t)k.count;
        }
    }
    auto &p = stat->padInj;
    for (int s = 0; s < 2; s++) {
        if (!p.buttons[s]) continue;
        if (!tick(f, &p.last[s], &p.left[s], nullptr)) {
            p.buttons[s] = 0;
            continue;
        }
        // The injected buttons replace the slot's real buttons rather than adding to them, and the
        // slot reads as connected while the injection lasts.
        in.pads[s].buttons = (uint32_t)p.buttons[s];
        in.pads[s].connected = 1;
    }
    auto &m = stat->mouseInj;
    if (m.active) {
        if (!tick(f, &m.last, &m.left, nullptr)) {
            m.active = 0;
        } else {
            in.x = m.x, in.y = m.y;
            in.mouseButtons = m.buttons;
        }
    }
    auto &t = stat->textInj;
    if (t.active) {
        if (!tick(f, &t.last, &t.left, nullptr)) {
            t.active = 0;
        } else {
            // The VM's input keeps a pointer: give it a copy that outlives the record.
            static char s_text[32];
            memcpy(s_text, t.text, sizeof s_text);
            // The low byte of key is set to 1 and its upper bits are kept.
            in.key = (in.key & ~0xff) | 1;
            in.keyText = s_text;
        }
    }
}
