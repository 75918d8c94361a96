#pragma once
// An output stream for a file that replaces its destination in one step: the bytes go to a
// hidden temporary file beside it, renamed over the destination by Commit. Destroyed without
// a commit (a failed write), it removes the temporary file and leaves the destination as it was.
#include "dng/foundation/dng_stream.h"

#include "platform/AtomicFile.h"

#include <cstdlib>
#include <memory>

class dng_atomic_file_stream : public dng_stream {
  public:
    // 100008 when the temporary file cannot be made (a missing folder, no permission).
    explicit dng_atomic_file_stream(const char* path, uint32_t bufferSize = kBigBufferSize);
    ~dng_atomic_file_stream() override;

    // Flushes, closes and renames; 100010 when any of that fails.
    void Commit();

  protected:
    uint64_t DoGetLength() override;
    void DoRead(void* data, uint32_t count, uint64_t offset) override;
    void DoSetLength(uint64_t length) override;
    void DoWrite(const void* data, uint32_t count, uint64_t offset) override;

  private:
    struct FreeBlock {
        void operator()(char* p) const { std::free(p); }
    };

    // The bytes that went past the cache from the start of the range (a multiple of 4096
    // bytes long and on its boundaries).
    uint64_t WriteDirect(const char* bytes, uint64_t count, uint64_t offset);
    void WriteCached(const char* bytes, uint32_t count, uint64_t offset);

    platform::AtomicFile fFile;
    int fFD = -1;
    int fDirectFD = -1;                      // the same file opened past the cache, or -1
    std::unique_ptr<char, FreeBlock> fStage; // 4 MiB on a block boundary, for the direct writes
};
