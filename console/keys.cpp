#include "console/keys.h"
// (decoder to be written)
KeyDecoder::KeyDecoder(const std::vector<KeySequence>&) {}
void KeyDecoder::feed(const unsigned char* data, std::size_t size, std::vector<int>& out)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(data[i] == 127 ? 8 : data[i]);
}
bool KeyDecoder::pending() const { return false; }
void KeyDecoder::expire(std::vector<int>&) {}
