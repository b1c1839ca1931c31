/*
 * Hands out malloc blocks and lists each one, so that a free can be matched against the list and
 * the destructor can release what remains.
 */
#include "tools/host_kit/memory_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

RecordingMemoryManager::~RecordingMemoryManager() {
    for (const Block& b : m_blocks)
        std::free(b.address);
}

bool RecordingMemoryManager::AllocMemory(void** block, uint32_t size) {
    if (block == nullptr)
        return false;
    if (m_refuse || m_grantsLeft == 0) {
        ++refusals;
        return false;
    }
    if (m_grantsLeft > 0)
        --m_grantsLeft;
    // malloc(0) may return null, which would look like a failure here, so an empty request gets
    // one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        return false;
    std::memset(p, 0xCD, size);
    m_blocks.push_back({p, size});
    *block = p;
    return true;
}

void RecordingMemoryManager::FreeMemory(void** block) {
    ++frees;
    if (block == nullptr || *block == nullptr)
        return;
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [&](const Block& b) { return b.address == *block; });
    if (found != m_blocks.end()) {
        // The address is read from the entry, so the block goes before its entry.
        std::free(found->address);
        m_blocks.erase(found);
    }
    *block = nullptr;
}
