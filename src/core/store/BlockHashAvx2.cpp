// XXH3 built for AVX2, called only where the processor has it; the hashes are those of any other
// build. Nothing here but C and static functions, so that no AVX2 code can stand in for a shared
// inline function of another file.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <stddef.h>

unsigned long long blockHashAvx2(const void *data, size_t size)
{
    return XXH3_64bits(data, size);
}
