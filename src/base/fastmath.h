#pragma once
// Table-driven sine and cosine (513 entries over one turn) behind the script
// functions sin and cos.

#define KAVOZ_SIN_TABLE_SIZE 512

float kavoz_fast_sinf(float x); // radians
float kavoz_fast_cosf(float x); // radians
// degrees; cubic interpolation
void kavoz_fast_sinf_cosf(float *sine, float *cosine, float degrees);
