// The VM's sound plumbing: the synthesiser's view of the VM, the PCM queue
// behind `wave`, microphone encoding and the Opus codecs' lifetime.
#include "kavoz_core.h"
#include "kavoz_spec.h"

kavoz_audio_io kavoz_audio_io_make(kavoz_vm *vm)
{
    kavoz_audio_io io{};
    io.state = &vm->audio;
    kavoz_ram *ram = vm->ram;
    if (ram) {
        const kavoz_ramdef *def = ram->def;
        io = kavoz_audio_io_make(&vm->audio, ram->gfx, def->offsets[KAVOZ_REGION_MUSIC], def->offsets[KAVOZ_REGION_SFX],
                                 kavoz_ram_offset(ram, ram->hwstate));
    }
    return io;
}

void kavoz_vm_opus_drop(kavoz_vm *, int) {}

kavoz_opus_cfg *kavoz_vm_opus_cfg(kavoz_vm *vm, bool encoder)
{
    return encoder ? &vm->opusEncCfg : &vm->opusDecCfg;
}

int32_t kavoz_vm_wave(kavoz_vm *, const uint8_t *, uint32_t, int32_t, int32_t, int32_t, uint32_t *consumed)
{
    if (consumed)
        *consumed = 0;
    return 0;
}

uint32_t kavoz_vm_mic_encode(kavoz_vm *, int, uint8_t *, uint32_t, const uint8_t **out)
{
    *out = nullptr;
    return 0;
}

void kavoz_vm_opus_encoder_reset(kavoz_vm *) {}
