#pragma once
// Row blocks of a bulk read carved from shared chunks.
//
// A select read into memory builds one small row block per row; taking each
// from the general heap costs more than reading the row, and so does giving
// them all back when the dataset closes. While a RowArenaScope is alive in a
// thread, RowBuf::alloc in that thread takes small blocks from 64 KB chunks
// instead (after the first few, so that a short result takes no chunk). A
// chunk lives as long as any of its rows: the rows stay reference
// counted and may outlive the dataset, its reader and the scope (a packet, a
// change log, another dataset). A chunk whose rows are all gone goes back to
// a small process-wide stock for the next read, so that the memory stays
// mapped and warm.

#include <cstdint>

namespace rv {

struct RowChunk;

class RowArenaScope {
public:
    RowArenaScope();
    ~RowArenaScope();
    RowArenaScope(const RowArenaScope&) = delete;
    RowArenaScope& operator=(const RowArenaScope&) = delete;

    // Memory for a row block of `bytes` (its chunk word included) from the
    // innermost scope of this thread; nullptr without a scope or for a block
    // too large to share a chunk. Sets *chunk to the block's chunk.
    static void* take(std::uint32_t bytes, RowChunk** chunk);
    // A row block of a chunk is gone.
    static void release(RowChunk* chunk);

private:
    void leaveChunk();
    RowChunk* m_chunk = nullptr;
    std::uint32_t m_used = 0;  // bytes of the chunk handed out
    std::uint32_t m_taken = 0; // rows taken from the chunk
    std::uint32_t m_heapRows = 0;
    std::uint32_t m_chunks = 0; // chunks taken so far
    RowArenaScope* m_outer = nullptr;
};

} // namespace rv
