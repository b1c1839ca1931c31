// A host's memory manager that records every block it hands out, keeps each until the host
// frees it or the manager ends, and can be told to refuse.
#pragma once

#include "host/interfaces.h"

#include <vector>

class RecordingMemoryManager : public IMemoryManager {
public:
    struct Block {
        void* address;
        uint32_t size;
    };
    RecordingMemoryManager() = default;
    ~RecordingMemoryManager();
    RecordingMemoryManager(const RecordingMemoryManager&) = delete;
    RecordingMemoryManager& operator=(const RecordingMemoryManager&) = delete;

    // New blocks are filled with 0xCD, so that bytes the component did not write show.
    bool AllocMemory(void** block, uint32_t size) override;
    // Frees a block of this manager and forgets it; anything else is only counted.
    void FreeMemory(void** block) override;

    // Refuses every request from now on (or grants them again).
    void Refuse(bool refuse) { m_refuse = refuse; }
    // Grants `blocks` more requests and refuses every one after them.
    void RefuseAfter(size_t blocks) { m_grantsLeft = static_cast<long>(blocks); }
    // The blocks held, oldest first.
    const std::vector<Block>& Blocks() const { return m_blocks; }
    uint32_t LastSize() const { return m_blocks.empty() ? 0 : m_blocks.back().size; }
    int refusals = 0;
    int frees = 0;

private:
    bool m_refuse = false;
    long m_grantsLeft = -1; // -1: no limit
    std::vector<Block> m_blocks;
};
