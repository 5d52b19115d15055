#pragma once

#include <cstddef>

// Pages the allocator keeps after large trees are freed (a closed document,
// a command over a big map) stay in the process until they are handed back.
namespace FreedMemory {

// Bytes allocated and not yet freed, as the allocator counts them.
std::size_t bytesInUse();

// Hands the allocator's free pages back to the system now. Costs a walk of
// the heap's free chunks: about 0.2 s of processor time on a heap of 1.4 GB.
void giveBack();

// Hands them back once the current pass of the event loop is over, when
// whatever a close or a command let go of is gone. Requests until then come
// to one. Without an event loop, at once.
void giveBackWhenIdle();

// As giveBackWhenIdle, only when the resident set has grown by more than
// `growth` bytes since memory was last given back: cheap to ask after every
// command, and a small one costs no walk of the heap.
void giveBackWhenIdleIfGrown(std::size_t growth = std::size_t(64) << 20);

// How many times memory was given back in this run.
int timesGivenBack();

// A table kept for the whole run that grew with a big document gives its
// room back once mostly empty: squeezed under an eighth full, so a table
// emptied and filled again is rehashed only now and then.
template <class Table>
void squeezeWhenSparse(Table &table)
{
    if (table.capacity() > 1024 && table.size() * 8 < table.capacity())
        table.squeeze();
}

} // namespace FreedMemory
