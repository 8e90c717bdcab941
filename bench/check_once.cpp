// One check of an entry against a hash, in a process of its own as a login
// does it, timed from the call to its answer. Built twice: as the program
// checks (validate_password, linked as passwrd1 is) and as stock libsodium
// does (crypto_pwhash_str_verify, the shared library as installed).
// Prints the milliseconds and "accepted" or "refused".
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef BENCH_STOCK
#include "access/access.h"
#endif

int main(int argc, char** argv)
{
    if (argc != 3 || std::strlen(argv[1]) >= 128) {
        std::fprintf(stderr, "usage: %s HASH ENTRY\n", argv[0]);
        return 2;
    }
    if (sodium_init() < 0)
        return 1;
#ifdef BENCH_STOCK
    std::string entry = argv[2];
    auto start = std::chrono::steady_clock::now();
    bool accepted = crypto_pwhash_str_verify(argv[1], entry.data(), entry.size()) == 0;
#else
    // As the entry field leaves it: the keys, then the CR of Enter.
    std::string entry = std::string(argv[2]) + "\r";
    StoredPassword stored;
    stored.hashed = true;
    std::strcpy(stored.text, argv[1]);
    auto start = std::chrono::steady_clock::now();
    bool accepted = validate_password(stored, entry.c_str()) != 0;
#endif
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %s\n", ms, accepted ? "accepted" : "refused");
    return 0;
}
