// Internal to access/: the hashed form of a stored password, Argon2id in
// libsodium's one-line encoding.
#pragma once

#include <cstddef>
#include <string>

// A first line is in the hashed form exactly when it begins with this.
inline constexpr char hash_prefix[] = "$argon2id$";

// Room for the longest line kept as a hash, its NUL included
// (crypto_pwhash_STRBYTES); a longer line is malformed.
inline constexpr std::size_t hash_capacity = 128;

// How much of an entry is hashed, when checked or saved: the characters
// up to the first code 0 (a function key) or the CR of Enter.
std::size_t entry_length(const char* entry);

// Whether line begins with the hash prefix.
bool is_hashed_line(const char* line, std::size_t length);

// Whether the encoded hash has a well-formed parameter block whose cost is
// bounded: memory at most libsodium's sensitive limit, and memory times
// passes at most the sensitive limits' product, so one check takes a few
// seconds at worst.
bool hash_cost_acceptable(const char* encoded);

// Whether the characters give the encoded hash. Anything short of a
// successful check, a failing library included, is a mismatch.
bool hash_matches(const char* encoded, const char* characters, std::size_t length);

// The encoded hash of the characters at the shipped cost, or empty when
// hashing failed.
std::string hash_characters(const char* characters, std::size_t length);
