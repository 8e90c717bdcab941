// The program's own mmap puts a password check's working memory on huge
// pages (see huge_pages.cpp); these are its parts, for the tests.
#pragma once

#include <cstddef>

// Whether a mapping of this kind is the check's memory: anonymous, private,
// asked for populated, at least one huge page long.
bool wants_huge_pages(std::size_t length, int flags, int fd);
// Map length bytes starting on a huge page, marked for huge pages and, when
// writable, populated by threads of their own (or at once where none can
// start); MAP_FAILED when no mapping could be made.
void* map_on_huge_pages(std::size_t length, int prot, int flags);
// Stop and join the threads still populating region, if any; munmap does
// this first.
void finish_populating(void* region);
