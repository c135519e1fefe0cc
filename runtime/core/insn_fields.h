#pragma once
// The fields of a guest instruction word, for the code analyses that read
// guest code.

#include <stdint.h>

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline int32_t simm_of(uint32_t w) { return int32_t(int16_t(w & 0xFFFFu)); }
