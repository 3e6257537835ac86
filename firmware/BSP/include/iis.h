// IIS audio interface toward the UDA1341TS: 16-bit stereo frames, left first,
// 31 250 frames/s; fed by the processor (polling) or by BDMA0 (DMA). Lengths
// count bytes, 4 per frame.
#pragma once

#include "common_types.h"

#define IIS_DMA 1
#define IIS_POLLING 2

void iis_init(uint8 mode);
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16* ch0, int16* ch1);
void iis_play(int16* buffer, uint32 length, uint8 loop);
void iis_rec(int16* buffer, uint32 length);
void iis_pause(void);
void iis_continue(void);
uint8 iis_status(void);

// Plays the samples of the "data" chunk of a WAV image once. The image lies
// in one 32 KiB slot of the syllable bank: the chunk is searched for and
// played only inside the slot that starts at fileAddr.
void iis_playwawFile(uint8* fileAddr);

// End of a non-looping DMA transfer.
void isr_bdma0(void);
