// Handing a closed window's library pages back: the read-only mappings of the chosen files leave
// our resident memory, everything else stays as it was.

#include "platform/linux/base/ResidentPages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using velmora::linux_backend::isQuickLibrary;
using velmora::linux_backend::pageOutFileMappings;

namespace {

// Measures the test process itself: it maps one temporary file twice, reads the resident size of
// each mapping from smaps, calls pageOutFileMappings and measures again. The fixture must touch
// every page first, since a page never faulted in cannot be seen leaving. A separate table checks
// which library paths isQuickLibrary picks. The size is 4194304 bytes, or 4096 kB, just above the
// 4000 kB the test asks for before it starts.
constexpr std::size_t kSize = 4 << 20;

/// Resident kilobytes of our mapping that starts at `at`.
long residentKb(const void* at)
{
    // The file is opened anew on each call, so every call reports the current state rather than an
    // earlier snapshot.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        // Only a mapping's header line begins with two hexadecimal numbers joined by a dash.
        // Detail lines stop matching earlier: "Rss:" gives no number, and "Anonymous:" at most the
        // leading A.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            // Each header switches the flag on or off, so an Rss line counts only when it belongs
            // to the mapping that begins exactly at `at`.
            inside = start == reinterpret_cast<unsigned long>(at);
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1)
            return kb;
    }
    // No mapping starts at that address. The value is below the 4000 kB floor, so the test stops
    // instead of comparing nonsense.
    return -1;
}

/// A file on disk (not tmpfs: without swap its pages could not go), written out and mapped twice:
/// read-only as code is, and writable-private as a library's data is.
class ResidentPages : public ::testing::Test {
protected:
    // The initial values tell TearDown how far SetUp got, because a failed ASSERT leaves SetUp
    // early and TearDown still runs.
    std::string path;
    int fd = -1;
    char* code = nullptr;
    char* data = nullptr;

    void SetUp() override
    {
        char name[] = "/var/tmp/velmora-pages-XXXXXX";
        fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // mkstemp has replaced the X's in the array by now, so the copy holds the real name, which
        // is used both for matching the mapping and for unlinking.
        path = name;
        std::string chunk(kSize, 'x');
        ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(kSize));
        ASSERT_EQ(fsync(fd), 0); // clean pages: reclaim needs no write-back
        code = static_cast<char*>(mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0));
        data = static_cast<char*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
        ASSERT_NE(code, MAP_FAILED);
        ASSERT_NE(data, MAP_FAILED);
        // Being volatile, the sum keeps the compiler from dropping the reads that bring the pages
        // of `code` into memory.
        volatile char sum = 0;
        // One access per 4096 bytes makes 1024 steps. The write to `data` gives that mapping its
        // own private copy of the page, which the file does not hold.
        for (std::size_t at = 0; at < kSize; at += 4096) {
            sum = static_cast<char>(sum + code[at]);
            data[at] = 'y';
        }
    }
    void TearDown() override
    {
        // MAP_FAILED is not null, so both checks are needed: null means mmap was never reached,
        // MAP_FAILED that it was refused.
        if (code && code != MAP_FAILED)
            munmap(code, kSize);
        if (data && data != MAP_FAILED)
            munmap(data, kSize);
        if (fd >= 0)
            close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
};

TEST_F(ResidentPages, TheChosenFilesReadOnlyPagesGoAndTheRestStays)
{
    const long codeBefore = residentKb(code), dataBefore = residentKb(data);
    ASSERT_GE(codeBefore, 4000) << "the read-only mapping was never touched in";
    ASSERT_GE(dataBefore, 4000);

    // Another file's name: nothing happens.
    auto other = pageOutFileMappings([](std::string_view file) { return file == "/nowhere/libother.so"; });
    EXPECT_EQ(other.mappings, 0u);
    EXPECT_EQ(residentKb(code), codeBefore);

    // The filter matches the file behind both mappings, so only their protection can make the
    // function treat them differently.
    auto paged = pageOutFileMappings([&](std::string_view file) { return file == path; });
    if (paged.mappings == 0)
        GTEST_SKIP() << "this kernel cannot be asked to reclaim pages (MADV_PAGEOUT, Linux 5.4)";
    EXPECT_EQ(paged.mappings, 1u) << "only the read-only mapping is asked for";
    EXPECT_EQ(paged.bytes, kSize);
    // From 4096 kB the remainder must be under 1024 kB. The margin allows for some pages the
    // kernel keeps.
    EXPECT_LT(residentKb(code), codeBefore / 4) << "the read-only pages stayed resident";
    EXPECT_EQ(residentKb(data), dataBefore) << "the writable mapping holds our own changes";
    // An unchanged resident size does not prove unchanged contents, so a byte of every page
    // written in SetUp is read back.
    for (std::size_t at = 0; at < kSize; at += 4096)
        ASSERT_EQ(data[at], 'y') << "a change of ours was lost at " << at;
    // What went comes back on the next touch, unchanged.
    EXPECT_EQ(code[kSize - 1], 'x');
}

TEST(QuickLibraries, OnlyTheWindowsLibrariesAreChosen)
{
    // The last row carries libQt6Quick in a directory name while the file is libfoo.so, so finding
    // the text anywhere in the path is not enough. The style plugin is chosen although its own
    // name does not begin with libQt6.
    const struct {
        const char* file;
        bool quick;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libQt6Quick.so.6.4.2", true},
        {"/usr/lib/x86_64-linux-gnu/libQt6QuickTemplates2.so.6.4.2", true},
        {"/usr/lib/x86_64-linux-gnu/libQt6Qml.so.6.4.2", true},
        {"/usr/lib/x86_64-linux-gnu/libQt6QmlModels.so.6.4.2", true},
        {"/usr/lib/x86_64-linux-gnu/qt6/qml/QtQuick/Controls/Basic/libqtquickcontrols2basicstyleplugin.so",
         true},
        {"/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2", false},
        {"/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2", false},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2", false},
        {"/usr/lib/x86_64-linux-gnu/libcrypto.so.3", false},
        {"/home/user/libQt6Quick-notes/libfoo.so", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isQuickLibrary(c.file), c.quick) << c.file;
}

} // namespace
