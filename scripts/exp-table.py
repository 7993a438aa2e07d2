#!/usr/bin/env python3
# Prints the table of 2^(k/128) of common/exponential.h: for each k, the tail
# T = (2^(k/128) - H) / H and the bits of H minus k/128 in the exponent field, where H is
# 2^(k/128) rounded to a double. Needs mpmath (Debian: python3-mpmath).
import mpmath, struct
mpmath.mp.prec = 300
def bits(x): return struct.unpack('<Q', struct.pack('<d', x))[0]
N = 128
lines = []
for k in range(N):
    v = mpmath.power(2, mpmath.mpf(k) / N)
    h = float(v)
    t = float((v - h) / h)
    lines.append('{0x%016x, 0x%016x},' % (bits(t), (bits(h) - ((k << 52) // N)) & (2**64 - 1)))
for i in range(0, N, 2): print('    ' + lines[i] + ' ' + lines[i+1])
