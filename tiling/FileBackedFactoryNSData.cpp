/*
 * Allocates storage through the shared manager: ordinary memory first unless virtual memory is
 * preferred, with a file-backed mapping as the fallback. It then writes into that storage through
 * a cursor that starts at its first byte. Either kind is given back through deallocVM.
 */
#include "tiling/FileBackedFactoryNSData.h"

#include <cstring>

#include "platform/Log.h"
#include "tiling/FileBackedDataManager.h"

std::shared_ptr<FileBackedFactoryNSData> FileBackedFactoryNSData::create(uint64_t size,
                                                                         bool preferVirtualMemory) {
    std::shared_ptr<FileBackedFactoryNSData> data(new FileBackedFactoryNSData(size));
    auto& manager = FileBackedDataManager::sharedFileBackedDataManager();
    void* storage = nullptr;
    if (!preferVirtualMemory) {
        storage = manager.allocRealMemory(size);
        if (!storage) LV_LOG(">>>>> Warning: real memory could not be assigned; falling back to virtual");
    }
    if (!storage) storage = manager.allocVM(size);
    if (!storage) {
        LV_LOG("FileBackedFactoryNSData failed - no memory");
        return nullptr;
    }
    data->pBuffer_ = data->writePtr_ = static_cast<uint8_t*>(storage);
    return data;
}

FileBackedFactoryNSData::~FileBackedFactoryNSData() { doneWithData(); }

bool FileBackedFactoryNSData::writeToData(const void* source, uint64_t count) {
    if (!writePtr_) return false;
    uint64_t used = uint64_t(writePtr_ - pBuffer_);
    // Compared against the space left rather than used + count, so a huge count cannot wrap
    // around. With length 100 and 90 used, a count of 20 is refused.
    if (count > bufferLength_ - used) {
        LV_LOG("FileBackedFactoryNSData writeToData buffer overrun failure");
        return false;
    }
    if (count) std::memcpy(writePtr_, source, size_t(count));
    writePtr_ += count;
    return true;
}

bool FileBackedFactoryNSData::appendBytes(std::span<const uint8_t> data) {
    return writeToData(data.data(), data.size());
}

void FileBackedFactoryNSData::doneWithData() {
    // deallocVM frees memory and unmaps mappings alike, so which kind was allocated need not be
    // kept.
    if (pBuffer_) FileBackedDataManager::sharedFileBackedDataManager().deallocVM(pBuffer_);
    // With the pointers nulled, a second call, such as the destructor's, does nothing.
    pBuffer_ = writePtr_ = nullptr;
    bufferLength_ = 0;
    fileName_.clear();
}
