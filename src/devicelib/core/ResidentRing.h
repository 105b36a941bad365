#ifndef TAVU_DEVICELIB_CORE_RESIDENTRING_H
#define TAVU_DEVICELIB_CORE_RESIDENTRING_H

#include <cstddef>

// Memory for a large ring that a stream sweeps through: its contents are
// left unset, but every page of it is in memory when the call returns.
//
// The first write into a fresh page costs a page fault and the system's
// clearing of the page. In a ring of hundreds of MiB that a 40 MHz stream
// fills for the first time these took up to half of the writer's time, so
// that the first lap of every ring lost data. A ring from here pays them
// once, when it is allocated (at connection), off the data path. On Linux
// the ring sits on large pages where the kernel offers them (fewer faults
// and address-translation misses) and its page tables are filled in one
// call; elsewhere every page is written once.
//
// Answers null when memory is short. Give the ring back with freeResidentRing
// (or own it through ResidentRingDeleter).
void* allocateResidentRing(std::size_t bytes);
void freeResidentRing(void* ring);

// The same in two steps, for a ring whose pages can come into memory on
// another thread while its owner goes on: reserveResidentRing answers the
// memory (null when short) with no page in it yet; makeResident brings in
// every page of the stretch of bytes at offset, and may be called for one
// stretch after another. Freed with freeResidentRing.
void* reserveResidentRing(std::size_t bytes);
void makeResident(void* ring, std::size_t offset, std::size_t bytes);
// The same as makeResident without writing to the memory, so that it may run
// while another thread writes into the same stretch; answers false, having
// done nothing, where the system cannot (kernels before 5.14, other systems).
bool makeResidentWithoutWriting(void* ring, std::size_t offset, std::size_t bytes);

struct ResidentRingDeleter {
    void operator()(void* ring) const { freeResidentRing(ring); }
};

#endif
