// How long one check of a login entry takes against a stored hash: at the
// cost a save writes, at the largest cost a stored hash may ask for, and for
// a line whose cost is refused. Prints the cost parameters beside OWASP's
// minimum for Argon2id (19 MiB, 2 passes, 1 lane).
#include "access/access.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The encoded hash of "abc" at the given cost.
std::string hash_at(unsigned long long passes, std::size_t memory_bytes)
{
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(encoded, "abc", 3, passes, memory_bytes) != 0) {
        std::fprintf(stderr, "hashing failed\n");
        std::exit(1);
    }
    return encoded;
}

// Median seconds of runs checks of entry against encoded; result holds the answer.
double median_check(const std::string& encoded, const char* entry, int runs, int& result)
{
    StoredPassword password;
    password.hashed = true;
    std::memcpy(password.text, encoded.c_str(), encoded.size() + 1);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        result = validate_password(password, entry);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, const std::string& encoded, int runs)
{
    int accepted = 0;
    double right = median_check(encoded, "abc\r", runs, accepted);
    int refused = 0;
    double wrong = median_check(encoded, "abd\r", runs, refused);
    std::printf("%-34s %10.6f s right (%d), %10.6f s wrong (%d), median of %d\n", what, right, accepted, wrong,
                refused, runs);
}

} // namespace

int main()
{
    if (sodium_init() < 0)
        return 1;
    std::printf("shipped cost:  m=%zu KiB, t=%llu, p=1 (libsodium interactive)\n",
                static_cast<std::size_t>(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024),
                static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE));
    std::printf("OWASP minimum: m=19456 KiB, t=2, p=1\n");
    std::printf("largest cost a stored hash may ask: m <= %zu KiB, m*t <= %zu KiB-passes, p <= 16\n\n",
                static_cast<std::size_t>(crypto_pwhash_MEMLIMIT_SENSITIVE / 1024),
                static_cast<std::size_t>(crypto_pwhash_MEMLIMIT_SENSITIVE / 1024 * crypto_pwhash_OPSLIMIT_SENSITIVE));

    std::string shipped = hash_at(crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    std::printf("%s\n", shipped.c_str());
    report("shipped cost", shipped, 9);
    report("OWASP minimum", hash_at(2, 19456 * 1024), 9);
    report("largest memory (1 GiB, t=4)", hash_at(crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE), 3);
    report("largest passes (8 KiB, t=524288)", hash_at(524288, crypto_pwhash_MEMLIMIT_MIN), 3);

    std::string costly = shipped;
    costly.replace(costly.find("m="), costly.find('$', costly.find("m=")) - costly.find("m="), "m=4294967295,t=1,p=1");
    report("refused cost (m=4294967295)", costly, 9);
    return 0;
}
