// Fuzzes the key decoder: any bytes, fed in pieces the fuzzer chooses, with
// the escape timeout passing where it chooses.
//
// Input: pieces, each a control byte and then (control & 0x3F) bytes of
// terminal input; control bit 0x80 lets the timeout pass after the piece.
//
// Checks: every code is 0-255 or uncoded_character; each 0 is followed by a scan code some
// sequence gives; no byte yields more than two codes; the held bytes stay within their bound and the timeout
// clears them; and the pieces decode as the same bytes fed whole between
// timeouts, and as the same bytes fed one at a time.
#include "console/keys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

const std::set<int>& scan_codes()
{
    static const std::set<int> codes = [] {
        std::set<int> set;
        for (const KeySequence& key : KeyDecoder::builtin_sequences())
            if (key.extended)
                set.insert(key.code);
        return set;
    }();
    return codes;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_held(const KeyDecoder& decoder)
{
    check(decoder.held_bytes() <= KeyDecoder::max_sequence_bytes);
}

void check_expired(KeyDecoder& decoder, std::vector<int>& out)
{
    decoder.elapse(KeyDecoder::escape_timeout_ms, out);
    check(!decoder.pending() && decoder.held_bytes() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KeyDecoder pieces, whole, bytewise;
    std::vector<int> by_pieces, by_whole, by_byte;
    std::vector<std::uint8_t> segment;  // input since the last timeout

    std::size_t at = 0;
    while (at < size) {
        std::uint8_t control = data[at++];
        std::size_t length = std::min<std::size_t>(control & 0x3F, size - at);
        const std::uint8_t* piece = data + at;
        at += length;

        pieces.feed(piece, length, by_pieces);
        check_held(pieces);
        for (std::size_t i = 0; i < length; ++i) {
            bytewise.feed(piece + i, 1, by_byte);
            check_held(bytewise);
        }
        segment.insert(segment.end(), piece, piece + length);

        if (control & 0x80 || at >= size) {
            whole.feed(segment.data(), segment.size(), by_whole);
            check_held(whole);
            segment.clear();
            check_expired(pieces, by_pieces);
            check_expired(whole, by_whole);
            check_expired(bytewise, by_byte);
        }
    }

    check(by_pieces == by_whole && by_pieces == by_byte);
    check(by_pieces.size() <= 2 * size);
    for (std::size_t i = 0; i < by_pieces.size(); ++i) {
        int code = by_pieces[i];
        check((code >= 0 && code <= 255) || code == uncoded_character);
        if (code == 0) {
            check(i + 1 < by_pieces.size() && scan_codes().count(by_pieces[i + 1]) == 1);
            ++i;
        }
    }
    return 0;
}
