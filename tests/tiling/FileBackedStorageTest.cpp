/*
 * Checks the storage handed out by FileBackedFactoryNSData: ordinary zero-filled memory when the
 * shared FileBackedDataManager allows it, or otherwise a temporary file named "lumivartempfile."
 * plus six characters, mapped into memory and removed once released and flushed. The StorageTest
 * fixture sets the manager's memory ceiling and, after each test, flushes pending releases and
 * lifts the ceiling, because the manager is shared by the whole process. tempFiles lists the files
 * with that prefix in the program's temporary folder, which is how each test sees whether a file
 * was made or removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "tests/support/TempHome.h"
#include "tiling/FileBackedDataManager.h"
#include "tiling/FileBackedFactoryNSData.h"
#include "tiling/ImageBufferU16.h"

namespace fs = std::filesystem;

namespace {

// A private temporary folder and, while it lives, a memory ceiling of `ceiling` bytes.
class StorageTest : public ::testing::Test {
  protected:
    // The ceiling belongs to the shared manager, so it outlives the test unless TearDown lifts it.
    void limitMemory(uint64_t ceiling) { manager().setMemoryCeiling(ceiling); }
    void TearDown() override {
        // Flushing comes before the ceiling is lifted, so files released by one test are gone
        // before the next one counts them.
        manager().flushReleases();
        manager().setMemoryCeiling(std::nullopt);
    }
    static FileBackedDataManager& manager() { return FileBackedDataManager::sharedFileBackedDataManager(); }

    // The error code turns a missing folder into an empty list instead of an exception.
    std::vector<fs::path> tempFiles() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(platform::paths::temporary(), ec))
            if (entry.path().filename().string().starts_with("lumivartempfile."))
                found.push_back(entry.path());
        return found;
    }

    testsupport::TempHome home;
};

bool allZero(const uint8_t* bytes, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i)
        if (bytes[i]) return false;
    return true;
}

TEST_F(StorageTest, OrdinaryMemoryIsZeroFilledAndMakesNoFile) {
    auto data = FileBackedFactoryNSData::create(1000, false);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length(), 1000u);
    EXPECT_TRUE(allZero(data->bytes(), 1000));
    // Read and write access go through one address.
    EXPECT_EQ(data->bytes(), data->mutableBytes());
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(StorageTest, RefusedMemoryFallsBackToAMappedFileRemovedOnRelease) {
    // With a 1 MiB ceiling, the 4 MiB request cannot come from memory and must fall back to a
    // file.
    limitMemory(1 << 20);
    const uint64_t size = 4 << 20;
    auto data = FileBackedFactoryNSData::create(size, false);
    ASSERT_TRUE(data);
    auto files = tempFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(lumivartempfile\.[A-Za-z0-9]{6})")));
    EXPECT_EQ(fs::file_size(files[0]), size);
    EXPECT_TRUE(allZero(data->bytes(), size));

    // The mapping is the file: what is written shows in it.
    std::memcpy(data->mutableBytes() + 4096, "pixels", 6);
    std::ifstream in(files[0], std::ios::binary);
    in.seekg(4096);
    char back[6];
    in.read(back, 6);
    EXPECT_EQ(std::string(back, 6), "pixels");

    // The file remains until the manager flushes its releases.
    data.reset();
    manager().flushReleases();
    EXPECT_FALSE(fs::exists(files[0]));
}

TEST_F(StorageTest, PreferringVirtualMemoryMapsAtOnce) {
    // Passing true asks for a mapped file straight away, even for 64 KiB that memory could hold.
    auto data = FileBackedFactoryNSData::create(64 << 10, true);
    ASSERT_TRUE(data);
    EXPECT_EQ(tempFiles().size(), 1u);
}

TEST_F(StorageTest, NeitherMemoryNorFileGivesNoStorageAndNoBuffer) {
    limitMemory(0);
    // A temporary folder that cannot be made: its parent is a file.
    std::ofstream(home.path() / "blocker") << "x";
    // Pointing LUMIVAR_HOME at an ordinary file means the temporary folder below it cannot be
    // created.
    setenv("LUMIVAR_HOME", (home.path() / "blocker").c_str(), 1);
    EXPECT_FALSE(FileBackedFactoryNSData::create(4096, false));
    // An image buffer is refused under the same conditions too.
    EXPECT_FALSE(ImageBufferU16::create(16, 16));
}

// Six threads each create and drop eight mappings, 48 files in all; every one of them has to be
// gone after a single flush.
TEST_F(StorageTest, MappingsFromManyThreadsAreAllRemoved) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 8; ++i) {
                auto data = FileBackedFactoryNSData::create(64 << 10, true);
                ASSERT_TRUE(data);
                data->mutableBytes()[i] = uint8_t(i + 1);
            }
        });
    for (auto& t : threads)
        t.join();
    manager().flushReleases();
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(StorageTest, AddressesTheManagerDidNotMapAreFreedAsMemory) {
    // Under the address sanitizer a wrong release (unmapping heap memory) would abort.
    void* heap = std::calloc(64, 1);
    // Heap memory the manager did not map is handed back as memory, and null is accepted.
    manager().deallocVM(heap);
    manager().deallocVM(nullptr);
}

TEST_F(StorageTest, SequentialWriterRefusesToPassTheEnd) {
    auto data = FileBackedFactoryNSData::create(16, false);
    ASSERT_TRUE(data);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The first 10 bytes fit in 16; a second write of 10 would end at 20, so it is refused and
    // writes nothing, leaving bytes 10 to 15 zero.
    EXPECT_TRUE(data->writeToData(ten, 10));
    EXPECT_FALSE(data->writeToData(ten, 10));
    EXPECT_EQ(std::memcmp(data->bytes(), ten, 10), 0);
    EXPECT_TRUE(allZero(data->bytes() + 10, 6));
    const std::vector<uint8_t> six(6, 0xEE);
    // appendBytes continues from the same position, byte 10: six bytes end exactly at 16, and one
    // more is refused.
    EXPECT_TRUE(data->appendBytes(six));
    EXPECT_EQ(data->bytes()[15], 0xEE);
    EXPECT_FALSE(data->appendBytes(std::vector<uint8_t>(1, 1)));
}

TEST_F(StorageTest, GivingUpStorageTwiceIsSafe) {
    limitMemory(0);
    auto data = FileBackedFactoryNSData::create(8192, false);
    ASSERT_TRUE(data);
    data->setFileName("scratch");
    data->doneWithData();
    // A second call finds nothing left to give up and still leaves no storage, no length and no
    // file name.
    data->doneWithData();
    EXPECT_EQ(data->bytes(), nullptr);
    EXPECT_EQ(data->length(), 0u);
    EXPECT_TRUE(data->fileName().empty());
    EXPECT_FALSE(data->writeToData("x", 1));
    manager().flushReleases();
    EXPECT_TRUE(tempFiles().empty());
}

} // namespace
