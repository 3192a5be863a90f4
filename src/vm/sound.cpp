// The VM's sound plumbing: the synthesiser's view of the VM, the PCM queue
// behind `wave`, microphone encoding and the Opus codecs' lifetime.
#include "display/ram.h"
#include "vm/vm.h"

kavoz_audio_io kavoz_audio_io_make(kavoz_vm *vm)
{
    kavoz_audio_io io{};
    io.state = &vm->audio;
    kavoz_ram *ram = vm->ram;
    if (ram) {
        const kavoz_ramdef *def = ram->def;
        // With RAM, the io is rebuilt from the RAM's graphics block and the music, sfx and
        // hardware-state offsets; without RAM it carries only the audio state.
        io = kavoz_audio_io_make(&vm->audio, ram->gfx, def->offsets[KAVOZ_REGION_MUSIC], def->offsets[KAVOZ_REGION_SFX],
                                 kavoz_ram_offset(ram, ram->hwstate));
    }
    // The PCM queue is attached in both cases.
    kavoz_pcm_attach(&io, &vm->pcm);
    return io;
}

kavoz_audio_ring *kavoz_vm_sure_audio_ring(kavoz_vm *vm, uint32_t samples)
{
    // The ring is made on first need with the given size; later calls return the same ring and
    // ignore samples.
    if (!vm->pcm.ring) vm->pcm.ring = kavoz_audio_ring_new(nullptr, samples);
    return vm->pcm.ring;
}

void kavoz_vm_opus_drop(kavoz_vm *vm, int which) { kavoz_pcm_opus_drop(&vm->pcm, which); }

kavoz_opus_cfg *kavoz_vm_opus_cfg(kavoz_vm *vm, bool encoder)
{
    // True selects the encoder settings and false the decoder settings; both live in the VM's pcm
    // state.
    return encoder ? &vm->pcm.opus_enc_cfg : &vm->pcm.opus_dec_cfg;
}

int32_t kavoz_vm_wave(kavoz_vm *vm, const uint8_t *data, uint32_t len, int32_t rate, int32_t bits, int32_t type,
                      uint32_t *consumed)
{
    return kavoz_audio_wave(&vm->pcm, data, len, rate, bits, type, consumed);
}

uint32_t kavoz_vm_mic_encode(kavoz_vm *vm, int codec, uint8_t *samples, uint32_t bytes, const uint8_t **out)
{
    return kavoz_pcm_encode(&vm->pcm, codec, samples, bytes, out);
}

void kavoz_vm_opus_encoder_reset(kavoz_vm *vm)
{
    // Until an encoder exists, a reset does nothing.
    if (vm->pcm.opus_enc) kavoz_opus_encoder_reset(vm->pcm.opus_enc);
}
