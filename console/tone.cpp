#include "console/tone.h"
// (tone to be written)
void tone_start(unsigned, int, RingBell ring)
{
    if (ring)
        ring();
}
