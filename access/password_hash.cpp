// Argon2id through libsodium: hashing a new password and checking an entry
// against a stored hash, with the cost of a stored hash bounded first.
#include "access/password_hash.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace {

// The bounds on a stored hash's cost, in libsodium's own terms.
constexpr std::uint64_t max_memory_kib = crypto_pwhash_MEMLIMIT_SENSITIVE / 1024;
constexpr std::uint64_t max_work_kib_passes = max_memory_kib * crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t max_lanes = 16;

// Read "<name>=<decimal>" at p, the number at most ten digits; advances p.
bool read_parameter(const char*& p, const char* name, std::uint64_t& value)
{
    std::size_t name_length = std::strlen(name);
    if (std::strncmp(p, name, name_length) != 0 || p[name_length] != '=')
        return false;
    p += name_length + 1;
    value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 10)
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return digits > 0;
}

// Whether libsodium is ready; it refuses to start on a broken system.
bool sodium_ready()
{
    return sodium_init() >= 0;
}

} // namespace

std::size_t entry_length(const char* entry)
{
    std::size_t length = 0;
    while (entry[length] != '\0' && entry[length] != '\r')
        ++length;
    return length;
}

bool is_hashed_line(const char* line, std::size_t length)
{
    std::size_t prefix_length = sizeof hash_prefix - 1;
    return length >= prefix_length && std::memcmp(line, hash_prefix, prefix_length) == 0;
}

bool hash_cost_acceptable(const char* encoded)
{
    // $argon2id$v=19$m=<memory KiB>,t=<passes>,p=<lanes>$<salt>$<hash>
    if (!is_hashed_line(encoded, std::strlen(encoded)))
        return false;
    const char* p = encoded + sizeof hash_prefix - 1;
    std::uint64_t version = 0, memory = 0, passes = 0, lanes = 0;
    if (!read_parameter(p, "v", version) || version != 19 || *p++ != '$')
        return false;
    if (!read_parameter(p, "m", memory) || *p++ != ',')
        return false;
    if (!read_parameter(p, "t", passes) || *p++ != ',')
        return false;
    if (!read_parameter(p, "p", lanes) || *p++ != '$')
        return false;
    if (memory == 0 || memory > max_memory_kib)
        return false;
    if (passes == 0 || memory * passes > max_work_kib_passes)
        return false;
    if (lanes == 0 || lanes > max_lanes)
        return false;
    // Salt and hash follow; libsodium checks their encoding.
    const char* salt_end = std::strchr(p, '$');
    return salt_end != nullptr && salt_end != p && salt_end[1] != '\0';
}

bool hash_matches(const char* encoded, const char* characters, std::size_t length)
{
    if (!hash_cost_acceptable(encoded) || !sodium_ready())
        return false;
    return crypto_pwhash_str_verify(encoded, characters, length) == 0;
}

std::string hash_characters(const char* characters, std::size_t length)
{
    if (!sodium_ready())
        return {};
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(encoded, characters, length, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // Only a line the reader will take for a hash may be written.
    std::size_t encoded_length = strnlen(encoded, sizeof encoded);
    if (encoded_length == sizeof encoded || !is_hashed_line(encoded, encoded_length))
        return {};
    return std::string(encoded, encoded_length);
}
