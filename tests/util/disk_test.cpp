// DISKROOM: its arithmetic through an injected query, and the built-in query
// over the drive table against statvfs.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"
#include "tarnock/util.hpp"

namespace {

using tarnock::test::GuardTest;
namespace util = tarnock::util;

// ---- Through an injected query ----------------------------------------------

struct Reported {
    uint8_t drive;
    TarnockDiskFreeInfo info;
};
// The test that needs drives assigns this whole list itself; no SetUp or TearDown empties it.
std::vector<Reported> g_drives; // what the fake system knows
// Grows by one entry per query, so comparing it with a one-element vector proves both which drive
// was asked for and that it was asked for once.
std::vector<int> g_asked;       // the drive numbers asked for

// Stands in for the system: a drive listed in g_drives gets its whole record copied.
void fake_query(uint8_t drive, TarnockDiskFreeInfo *info) {
    g_asked.push_back(drive);
    for (const Reported &r : g_drives)
        if (r.drive == drive) {
            *info = r.info;
            return;
        }
    // An unlisted drive gets just the invalid marker. The other fields stay as the caller left
    // them, so the expected room of 0 must come from the marker alone.
    info->sectorsPerCluster = 0xFFFF;
}

class DiskRoom : public GuardTest {
  protected:
    // The base SetUp binds the host that str() and DISKROOM need.
    void SetUp() override {
        GuardTest::SetUp();
        g_asked.clear();
        tarnock_set_disk_query(&fake_query);
    }
    void TearDown() override {
        // Null puts the built-in query back. Without it the fake would still answer in the
        // BuiltInQuery tests, which install no query of their own.
        tarnock_set_disk_query(nullptr);
        GuardTest::TearDown();
    }
    // DISKROOM returns a signed number; the cast lets rooms of 2 GB and more be compared as plain
    // byte counts.
    uint32_t room(std::string_view path) { return static_cast<uint32_t>(DISKROOM(str(path))); }
};

TEST_F(DiskRoom, EdgeCases) {
    // The room is the first number times the last two: 1000 * 512 * 4 = 2048000 for drive 3. The
    // second number, the total, has no part in it.
    g_drives = {{0, {7, 9, 512, 2}}, {3, {1000, 2000, 512, 4}}, {4, {3, 3, 1024, 1}}};
    // The drive number comes from the first byte alone: a to z fold to capitals, then 64 is
    // subtracted modulo 256. "docs\\a.txt" gives 'D' = 68, so 4; "1:" gives 49 - 64 = -15, so 241;
    // an empty path reads as byte 0, so 192.
    const std::vector<std::tuple<std::string, int, uint32_t>> cases = {
        {"C:\\DATA", 3, 2048000},
        {"c", 3, 2048000},
        {"C:", 3, 2048000},
        {"docs\\a.txt", 4, 3072},
        {"@", 0, 7168},
        {"\\\\srv\\share", 28, 0},
        {"1:", 241, 0},
        {"[", 27, 0},
        {"", 192, 0},
        {"Q:\\", 17, 0},
        {"`", 32, 0},
        {"{", 59, 0},
        {"\x7f", 63, 0},
        {"\x80", 64, 0},
        {"\xff", 191, 0},
        {" ", 224, 0},
        {"?", 255, 0},
        {"Z", 26, 0},
    };
    for (const auto &[path, drive, expected] : cases) {
        g_asked.clear();
        EXPECT_EQ(room(path), expected) << '"' << path << '"';
        EXPECT_EQ(g_asked, std::vector<int>{drive}) << '"' << path << '"';
    }
}

TEST_F(DiskRoom, ProductIsTakenModulo2To32) {
    g_drives = {{3, {65535, 0, 512, 128}}};
    // 65535 * 512 * 128 is 2^32 - 65536, which still fits 32 bits unsigned; as a signed result the
    // same bits are -65536.
    EXPECT_EQ(room("C:\\"), 4294901760u);
    EXPECT_EQ(DISKROOM(str("C:\\")), -65536);
    g_drives = {{3, {65535, 0, 4096, 64}}};
    // 65535 * 4096 * 64 is 2^34 - 262144; the low 32 bits leave 2^32 - 262144.
    EXPECT_EQ(room("C:\\"), 4294705152u);
    g_drives = {{3, {65535, 0, 65535, 65534}}};
    // 65534 sectors per cluster is one below the marker, so the drive is still valid. The product,
    // taken in 64 bits and cut to 32, is 327678.
    EXPECT_EQ(room("C:\\"), static_cast<uint32_t>(65535ull * 65535ull * 65534ull));
    // 0xFFFF is the invalid marker whatever the other numbers say.
    g_drives = {{3, {65535, 65535, 512, 0xFFFF}}};
    EXPECT_EQ(room("C:\\"), 0u);
}

// Writes nothing, so the answer rests wholly on what DISKROOM put into the record before the call.
void silent_query(uint8_t, TarnockDiskFreeInfo *) {}

TEST_F(DiskRoom, AQueryThatReportsNothingMarksTheDriveInvalid) {
    tarnock_set_disk_query(&silent_query);
    EXPECT_EQ(room("C:\\"), 0u);
}

// ---- The built-in query -----------------------------------------------------

// What the built-in query reports for a file system, from statvfs.
uint32_t expected_room(const char *directory) {
    struct statvfs s {};
    if (statvfs(directory, &s) != 0) return 0;
    // Block count times block size can pass 64 bits on paper, hence the 128-bit product.
    unsigned __int128 bytes = static_cast<unsigned __int128>(s.f_bavail) * s.f_frsize;
    // Whole clusters of 32768 bytes, at most 65535 of them: 100000 bytes make 3 clusters, so
    // 98304. The cap comes before the multiplication, which keeps the result within 32 bits.
    return static_cast<uint32_t>(std::min<unsigned __int128>(bytes / 32768, 65535) * 32768);
}

class BuiltInQuery : public GuardTest {
  protected:
    uint32_t room(std::string_view path) { return static_cast<uint32_t>(DISKROOM(str(path))); }
    // The routine's answer lies between statvfs before and after it.
    void expect_room_of(std::string_view path, const char *directory) {
        uint32_t before = expected_room(directory);
        uint32_t got = room(path);
        uint32_t after = expected_room(directory);
        EXPECT_GE(got, std::min(before, after)) << path << " on " << directory;
        EXPECT_LE(got, std::max(before, after)) << path << " on " << directory;
        EXPECT_EQ(got % 32768, 0u);
        // 65535 * 32768, the largest room the built-in query can lead to; it stays below 2^31, so
        // DISKROOM's signed result is not negative here.
        EXPECT_LE(got, 2147450880u);
    }
};

TEST_F(BuiltInQuery, DriveCIsTheRootAndAtSignTheCurrentDirectory) {
    expect_room_of("C:\\", "/");
    expect_room_of("c", "/");
    expect_room_of("@", ".");
}

TEST_F(BuiltInQuery, OtherDrivesAreUnmappedUntilMapped) {
    for (const char *path : {"A:", "D:\\", "z", "[", "", "1", "\xc1"})
        EXPECT_EQ(room(path), 0u) << path;

    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarnock-drive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    EXPECT_EQ(tarnock_map_drive('d', pattern), 0);
    expect_room_of("D:\\", pattern);
    expect_room_of("d", pattern);
    // A null directory removes the mapping, and 'D' names the same drive that 'd' mapped.
    EXPECT_EQ(tarnock_map_drive('D', nullptr), 0);
    EXPECT_EQ(room("D:\\"), 0u);
    rmdir(pattern);

    // Mapping does not check the directory: the call succeeds, and the missing path shows up later
    // as a room of 0.
    EXPECT_EQ(tarnock_map_drive('Q', "/no/such/directory/here"), 0);
    EXPECT_EQ(room("Q"), 0u);
    EXPECT_EQ(tarnock_map_drive('C', nullptr), 0);
    EXPECT_EQ(room("C:\\"), 0u);
    // C goes back to the root it had at the start, since other tests here count on that default.
    EXPECT_EQ(tarnock_map_drive('C', "/"), 0);
    expect_room_of("C:\\", "/");
}

TEST_F(BuiltInQuery, OnlyLettersCanBeMapped) {
    // The first four are the direct neighbours of A-Z and a-z, where an off-by-one range check
    // would show. '@' can be queried as the current directory but not mapped.
    for (char letter : {'@', '[', '`', '{', '1', ':', '\0', static_cast<char>(0xC1)})
        EXPECT_EQ(tarnock_map_drive(letter, "/"), -1) << int(letter);
    EXPECT_EQ(tarnock_map_drive('a', "/"), 0);
    expect_room_of("A:", "/");
}

// ---- The C++ API ------------------------------------------------------------

TEST(DiskApi, ClustersOf32768BytesCappedAt65535) {
    // Part clusters are dropped, so 32767 bytes give 0. 65536 clusters would wrap to 0 in 16 bits;
    // the cap holds them at 65535.
    const std::vector<std::tuple<uint64_t, uint16_t>> cases = {
        {0, 0},
        {32767, 0},
        {32768, 1},
        {65535ull * 32768, 65535},
        {65536ull * 32768, 65535},
        {UINT64_MAX, 65535},
    };
    for (const auto &[bytes, clusters] : cases) {
        util::DiskFreeInfo info = util::disk_info_from_bytes(bytes, bytes);
        EXPECT_EQ(info.availableClusters, clusters) << bytes;
        EXPECT_EQ(info.totalClusters, clusters) << bytes;
        EXPECT_EQ(info.bytesPerSector, 512);
        EXPECT_EQ(info.sectorsPerCluster, 64);
    }
    // The first argument is the available space and the only one that disk_room uses: 65535 * 64 *
    // 512 = 2147450880, although the total is 0.
    EXPECT_EQ(util::disk_room(util::disk_info_from_bytes(UINT64_MAX, 0)), 2147450880u);
    EXPECT_EQ(util::disk_info_from_bytes(32768, 3 * 32768).totalClusters, 3);
}

TEST(DiskApi, DirectoryFreeBytesInFull) {
    struct statvfs before {
    }, after{};
    ASSERT_EQ(statvfs("/", &before), 0);
    auto bytes = util::directory_free_bytes("/");
    ASSERT_EQ(statvfs("/", &after), 0);
    ASSERT_TRUE(bytes.has_value());
    uint64_t a = uint64_t{before.f_bavail} * before.f_frsize;
    uint64_t b = uint64_t{after.f_bavail} * after.f_frsize;
    EXPECT_GE(*bytes, std::min(a, b));
    EXPECT_LE(*bytes, std::max(a, b));
    // A failure is an empty optional, which a full disk with 0 free bytes cannot be mistaken for.
    EXPECT_FALSE(util::directory_free_bytes("/no/such/directory/here").has_value());
}

TEST(DiskApi, DriveNumbers) {
    EXPECT_EQ(util::drive_number('@'), 0);
    EXPECT_EQ(util::drive_number('A'), 1);
    EXPECT_EQ(util::drive_number('a'), 1);
    EXPECT_EQ(util::drive_number('Z'), 26);
    EXPECT_EQ(util::drive_number('z'), 26);
    EXPECT_EQ(util::drive_number(0), 192);
    // 0xE1 - 0x40 = 0xA1; folding it like a letter would have given 0x81.
    EXPECT_EQ(util::drive_number(0xE1), 0xA1); // no folding beyond ASCII
}

} // namespace
