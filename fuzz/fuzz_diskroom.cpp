// DISKROOM with an injected query: asks once, for the drive the first byte
// names, and answers the product modulo 2^32 (0 for an invalid drive).
#include "common.hpp"

using namespace tarnock::fuzz;

namespace {

// Kept at file scope because the query is a plain function with no context argument: the target
// fills this before the call and the query copies it out.
TarnockDiskFreeInfo g_info;
int g_calls;
uint8_t g_drive;

void query(uint8_t drive, TarnockDiskFreeInfo *info) {
    ++g_calls;
    g_drive = drive;
    *info = g_info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, so the query is installed on the first input only and stays for later ones.
    static const bool ready = (tarnock_set_disk_query(&query), true);
    (void)ready;
    InputHost input_host;
    Input in(data, size);
    g_info.availableClusters = static_cast<uint16_t>(in.int16());
    g_info.totalClusters = static_cast<uint16_t>(in.int16());
    g_info.bytesPerSector = static_cast<uint16_t>(in.int16());
    g_info.sectorsPerCluster = static_cast<uint16_t>(in.int16());
    const std::string path = in.rest();
    // The counter outlives an input, so it starts again here.
    g_calls = 0;
    const auto got = static_cast<uint32_t>(DISKROOM(host().make(path)));
    check(g_calls == 1, "the query is asked once");
    // An empty path counts as byte 0, which wraps to drive 192 below; "c:" gives 99, then 67, then
    // drive 3.
    uint8_t b = path.empty() ? 0 : static_cast<uint8_t>(path[0]);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 32);
    check(g_drive == static_cast<uint8_t>(b - 64), "the drive the first byte names");
    // Widened before multiplying: three 16-bit factors stay below 2^48, so the product is exact
    // until it is cut to 32 bits.
    const uint64_t product =
        uint64_t{g_info.availableClusters} * g_info.bytesPerSector * g_info.sectorsPerCluster;
    const uint32_t want =
        g_info.sectorsPerCluster == 0xFFFF ? 0 : static_cast<uint32_t>(product & 0xFFFFFFFFu);
    check(got == want, "free bytes modulo 2^32");
    return 0;
}
