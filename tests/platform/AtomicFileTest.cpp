#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// A file the user may not write is kept, although the folder would take a rename over it: the
// write fails with the system's reason and leaves no temporary file. A writable one is replaced.
TEST(AtomicFile, KeepsAFileTheUserMayNotWrite) {
    testsupport::TempFolder folder;
    const fs::path kept = testsupport::writeFile(folder.path(), "kept.jpg", std::string("the older picture"));
    const fs::path free = testsupport::writeFile(folder.path(), "free.jpg", std::string("an older export"));
    ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
    const std::optional<bool> refused = testsupport::runUnprivileged(folder.path(), [&] {
        platform::Error error;
        platform::AtomicFile file(kept);
        return !file.open(&error) && error.code == EACCES &&
               error.failureReason == "Could not replace " + kept.string() + ": " + std::strerror(EACCES) &&
               platform::writeFileAtomically(free, "new");
    });
    if (!refused) GTEST_SKIP() << "no user without privileges to run as";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(contents(kept), "the older picture");
    EXPECT_EQ(contents(free), "new");
    auto entries = folder.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"free.jpg", "kept.jpg"}));
}

// A writer that finds its first bytes void starts the file again: nothing of them stays,
// whether what follows is longer or shorter.
TEST(AtomicFile, RewindStartsTheFileAgain) {
    const fs::path folder = fs::path(::testing::TempDir()) / "atomic-file-rewind";
    fs::create_directories(folder);
    const fs::path target = folder / "out.bin";
    for (const std::string& second : {std::string("short"), std::string(100'000, 'x')}) {
        platform::AtomicFile file(target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(std::string(5'000, 'a')));
        ASSERT_TRUE(file.rewind());
        ASSERT_TRUE(file.write(second));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(contents(target), second);
    }
    fs::remove_all(folder);
}

// Writes of every size, mixed, land byte for byte, whether the folder's file system takes
// writes past the cache (a disk) or not (tmpfs), and a rewind after blocks went out drops them.
TEST(AtomicFile, MixedWritesLandWholeWithOrWithoutTheCache) {
    std::vector<fs::path> folders{fs::path(::testing::TempDir()) / "atomic-file-mixed"};
    if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm/lumivar-atomic-file-mixed");
    std::string expected;
    for (size_t size :
         {size_t(200), size_t(6'000'017), size_t(1), size_t(4096), size_t(5'000'000), size_t(3)}) {
        std::string piece(size, '\0');
        for (size_t i = 0; i < size; ++i)
            piece[i] = char((expected.size() + i) * 2654435761u >> 13);
        expected += piece;
    }
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
        const fs::path target = folder / "out.bin";
        for (bool rewound : {false, true}) {
            platform::AtomicFile file(target);
            ASSERT_TRUE(file.open());
            if (rewound) {
                ASSERT_TRUE(file.write(std::string(9'000'000, 'z')));
                ASSERT_TRUE(file.rewind());
            }
            for (size_t at = 0, size = 200; at < expected.size(); at += size, size = size * 7 + 1)
                ASSERT_TRUE(file.write(std::string_view(expected).substr(at, size)));
            ASSERT_TRUE(file.commit());
            EXPECT_EQ(contents(target), expected) << folder << (rewound ? " after a rewind" : "");
        }
        fs::remove_all(folder);
    }
}
