#pragma once
// Held pads for scripted runs: PSX_HOLD_PADS ("%x,%x", the wire words with
// pressed buttons as 0 bits) holds port 1, and with a second word also
// connects and holds port 2, over whatever the frame's delivery put there.

// After every offline delivery (the variable is read on the first call
// of each session).
void env_pad_hold_apply();
// Forgets the held words read so far (each session's bring-up).
void env_pad_hold_reload();

// In a netplay match the first held word is this machine's local pad:
// 1 with the word when PSX_HOLD_PADS holds one, else 0.
int env_pad_hold_word(unsigned* word);

// The held words parsed from text ("%x,%x", each defaulting to 0xFFFF);
// returns how many were given (0 when the text does not parse).
int host_pad_hold_parse(const char* text, unsigned words[2]);
