// Thread-local storage stays small: every thread the process starts carries
// a copy of it, and a thread with a small stack cannot start when the copy
// does not fit (SDL plays queued audio from a thread with a 64 KiB stack).
// The program's own storage is read from its file; a thread with a 64 KiB
// stack starts in this process, which links the same libraries, and uses
// the per-thread buffers; and the program opens its audio device in the
// queued (legacy) mode.
#include <elf.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "base/thread_scratch.h"
#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"
#include "platform/thread.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_program;
using host_test::ScratchDir;

// The size in memory of an ELF file's thread-local segment; -1 when the
// file cannot be read as a 64-bit ELF file, 0 when it has no such segment.
long long tls_segment_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
        return -1;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        in.seekg(std::streamoff(eh.e_phoff + uint64_t(i) * sizeof ph));
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) return -1;
        if (ph.p_type == PT_TLS) return (long long)ph.p_memsz;
    }
    return 0;
}

// Far below the smallest thread stack in use (64 KiB).
constexpr long long kThreadStorageBudget = 8 * 1024;

TEST(ThreadStorage, TheProgramsThreadLocalStorageIsSmall) {
    const long long bytes = tls_segment_bytes(fs::path(TESSARY_BINARY_DIR) / "tessary");
    ASSERT_GE(bytes, 0) << "the program is not built";
    EXPECT_LE(bytes, kThreadStorageBudget);
}

struct ScratchTag;

void* touch_thread_storage(void* out) {
    // The per-thread scratch buffer (on the heap, one per thread) and the
    // platform layer's per-thread stack base.
    char* a = base_thread_scratch<ScratchTag, 65536>();
    a[0] = 1;
    a[65535] = 2;
    const bool same = base_thread_scratch<ScratchTag, 65536>() == a;
    const size_t used = plat_thread_stack_in_use();
    *static_cast<uintptr_t*>(out) = same && used > 0 && used < 64 * 1024 ? reinterpret_cast<uintptr_t>(a) : 0;
    return nullptr;
}

TEST(ThreadStorage, AThreadWithA64KiBStackStartsAndUsesItsOwnBuffers) {
    uintptr_t mine = 0;
    touch_thread_storage(&mine);
    ASSERT_NE(mine, 0u);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t t;
    uintptr_t theirs = 0;
    ASSERT_EQ(pthread_create(&t, &attr, touch_thread_storage, &theirs), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);  // each thread its own buffer
}

// Queued audio (TESSARY_AUDIO_LEGACY=1) opens the playback device: SDL
// plays it from a thread with a 64 KiB stack. The debug server's audio
// statistics name the mode and report the output active.
TEST(ThreadStorage, QueuedAudioOpensThePlaybackDevice) {
    if (!fs::exists(e2e::kDemoCue) || !fs::exists(e2e::kBootRom))
        GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("640x480x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = e2e::free_loopback_port();
        ASSERT_GT(port, 0);
        e2e::Child run;
        ASSERT_TRUE(run.start({program.string(), "--hidden-window", "--bios", e2e::kBootRom.string(),
                               "--disc", e2e::kDemoCue.string(), "--memcard-dir", (dir / "cards").string(),
                               "--debug-port", std::to_string(port)},
                              dir.path(),
                              {{"DISPLAY", x.display()},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"TESSARY_AUDIO_LEGACY", "1"}}));
        if (!run.wait_for("tessary: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n")) {
            if (run.output().find("bind(" + std::to_string(port) + ") FAILED") != std::string::npos) continue;
            FAIL() << run.output();
        }
        const std::string stats = e2e::request(port, R"({"cmd":"audio_stats","id":1})");
        EXPECT_NE(stats.find("\"out\":{\"active\":1,\"mode\":\"legacy-push\""), std::string::npos) << stats;
        EXPECT_EQ(run.output().find("no audio device can be opened"), std::string::npos) << run.output();
        EXPECT_EQ(e2e::request(port, R"({"cmd":"quit","id":2})"), "{\"id\":2,\"ok\":true}\n");
        EXPECT_TRUE(run.wait_exit());
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        return;
    }
    FAIL() << "no free port for the debug server";
}

}  // namespace
