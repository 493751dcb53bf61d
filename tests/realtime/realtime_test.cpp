// What the audio thread does inside the plug-ins' processing calls: no allocation or free, no lock
// and no system call, counted while the VST libraries' processReplacing and processDoubleReplacing
// and the Audio Unit's render run, with parameters changing between calls and scheduled within
// them. The allocator and the locking functions are interposed for the whole process and count
// only on the audio thread inside a call; system calls are counted by the kernel itself, through
// a seccomp filter on the audio thread that hands each one to a supervising thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "au_host.h"
#include "clap_host.h"
#include "lv2_host.h"
#include "vst3_host.h"
#include "vst_host.h"

// ---- the interposed allocator and locks -----------------------------------------------------

namespace {

// Thread-local, so calls made by the test's own thread or by the supervisor while a plug-in is
// processing are never counted.
thread_local bool insideCall = false;
std::atomic<int> allocations{0}, frees{0}, locks{0};

// Relaxed order is enough: the totals are read only after the audio thread has been joined, and
// the join makes its additions visible.
void countIf(std::atomic<int>& counter) {
    if (insideCall) counter.fetch_add(1, std::memory_order_relaxed);
}

// Finds the next definition of `name` after this program's own in the search order. Calling the
// function by its plain name would come straight back to the replacement and never end.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
// glibc's own entry points under their second names. The allocator goes through these and not
// through next(), because dlsym may itself allocate and would then call back into the malloc being
// resolved.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    countIf(allocations);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    countIf(allocations);
    return __libc_calloc(n, size);
}
// Counts one allocation whatever the call turns out to do, growing in place, moving or releasing
// the block; a release inside it is not added to `frees`.
void* realloc(void* p, size_t n) {
    countIf(allocations);
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    countIf(allocations);
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    countIf(allocations);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    countIf(allocations);
    *out = __libc_memalign(alignment, n);
    // The failure is reported through the return value, as posix_memalign's callers expect, and
    // not by the pointer alone.
    return *out ? 0 : ENOMEM;
}
// Freeing null does nothing, so it is not counted.
void free(void* p) {
    if (p) countIf(frees);
    __libc_free(p);
}

// Defines a replacement that counts, then forwards to the real function, which is looked up once
// on the first call and kept. The parameter list carries types, so it can't be passed on as
// arguments; pasting `name` onto VELOSTRA_ARGS_ gives the bare names. For pthread_cond_wait the
// last line becomes real(c, m).
#define VELOSTRA_COUNTED_LOCK(name, ...)                            \
    int name(__VA_ARGS__) {                                         \
        countIf(locks);                                             \
        static const auto real = next<int (*)(__VA_ARGS__)>(#name); \
        return real(VELOSTRA_ARGS_##name);                          \
    }
// Each list must use the same parameter names, in the same order, as the matching
// VELOSTRA_COUNTED_LOCK line below; a newly counted function needs both.
#define VELOSTRA_ARGS_pthread_mutex_lock m
#define VELOSTRA_ARGS_pthread_mutex_trylock m
#define VELOSTRA_ARGS_pthread_rwlock_rdlock l
#define VELOSTRA_ARGS_pthread_rwlock_wrlock l
#define VELOSTRA_ARGS_pthread_spin_lock s
#define VELOSTRA_ARGS_pthread_cond_wait c, m
#define VELOSTRA_ARGS_sem_wait s
// Only taking or waiting is counted, not unlocking, so a lock and unlock pair adds one. A trylock
// counts even when it fails to get the mutex.
VELOSTRA_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t* m)
VELOSTRA_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t* m)
VELOSTRA_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t* l)
VELOSTRA_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t* l)
VELOSTRA_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t* s)
VELOSTRA_COUNTED_LOCK(pthread_cond_wait, pthread_cond_t* c, pthread_mutex_t* m)
VELOSTRA_COUNTED_LOCK(sem_wait, sem_t* s)
}

namespace {

// ---- system calls, counted by the kernel ----------------------------------------------------

// Runs `work` on a thread of its own whose every system call goes through a supervisor. `work`
// gets a function that runs a call with counting on; returns the system calls counted.
int countSystemCalls(const std::function<void(const std::function<void(const std::function<void()>&)>&)>& work) {
    // -1 until the audio thread has tried to install its filter, -2 if the kernel refused it,
    // otherwise the descriptor on which the notifications arrive.
    std::atomic<int> listener{-1};
    // `counting` says the same as insideCall but is shared: the supervisor does the counting of
    // system calls and can't see the audio thread's thread-local flag.
    std::atomic<bool> counting{false}, done{false};
    std::atomic<int> calls{0};
    std::thread audio([&] {
        // A filter of a single instruction: it does not look at the call's number, so each system
        // call is handed over alike.
        sock_filter toSupervisor[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)};
        sock_fprog program{1, toSupervisor};
        // The kernel demands this before an unprivileged thread may install a filter. Neither this
        // setting nor the filter can be taken back, which is why the work gets a thread that ends
        // with it.
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        // The filter binds this thread and those it starts later, not the ones already running.
        // The supervisor must therefore be started by the outer thread: under the filter, its own
        // calls would wait for itself.
        const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        listener = fd < 0 ? -2 : static_cast<int>(fd);
        if (fd < 0) return;
        // From here on every system call of this thread waits for the supervisor's answer.
        work([&](const std::function<void()>& call) {
            // Each system call blocks this thread until it is answered, so the flag can't change
            // between a call and the supervisor's look at it. Calls made by the work outside this
            // stretch are answered but not counted.
            counting = true;
            insideCall = true;
            call();
            insideCall = false;
            counting = false;
        });
    });
    while (listener == -1) std::this_thread::yield();
    // Without the filter the work has not run at all. The -1 keeps that from passing as a count of
    // zero: expectNone compares it with 0 and fails.
    if (listener == -2) {
        audio.join();
        return -1;
    }
    std::thread supervisor([&] {
        const int fd = listener;
        // The running kernel's structures may be larger than those in the headers this was built
        // with, so the buffers take the larger of the two sizes.
        seccomp_notif_sizes sizes{};
        syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
        std::vector<char> request(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        std::vector<char> response(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Wakes at least every 100 ms, so that `done` is noticed even when no notification
            // comes.
            if (poll(&p, 1, 100) <= 0) {
                if (done) break;
                continue;
            }
            if (p.revents & (POLLHUP | POLLERR)) break;  // the audio thread is gone
            // The kernel refuses a request buffer that is not zeroed, so it is cleared before each
            // receive.
            std::fill(request.begin(), request.end(), 0);
            auto* req = reinterpret_cast<seccomp_notif*>(request.data());
            // Receiving can fail if the waiting call was interrupted in the meantime; there is
            // then nothing to answer, so go back to polling.
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) continue;
            if (counting) ++calls;
            std::fill(response.begin(), response.end(), 0);
            auto* resp = reinterpret_cast<seccomp_notif_resp*>(response.data());
            // The id ties the answer to the one call that is waiting.
            resp->id = req->id;
            // Lets the kernel carry out the call as it was made, so the plug-in sees its normal
            // result. The error and value fields must be zero with this flag, which the fill above
            // ensures.
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, resp);
        }
        close(fd);
    });
    audio.join();
    // Set only after the join. Any earlier, a 100 ms stretch of pure computing would let the
    // supervisor leave while the audio thread still needs answers.
    done = true;
    supervisor.join();
    return calls;
}

struct Counts {
    int allocations, frees, locks, systemCalls;
};

// The counters are shared by the whole process, so measurements must run one after another. They
// are read only once countSystemCalls has returned, with the audio thread finished.
Counts measure(const std::function<void(const std::function<void(const std::function<void()>&)>&)>& work) {
    allocations = frees = locks = 0;
    const int systemCalls = countSystemCalls(work);
    return {allocations, frees, locks, systemCalls};
}

void expectNone(const Counts& c, const char* what) {
    EXPECT_EQ(c.allocations, 0) << what;
    EXPECT_EQ(c.frees, 0) << what;
    EXPECT_EQ(c.locks, 0) << what;
    EXPECT_EQ(c.systemCalls, 0) << what;
}

constexpr int32_t kBlocks[] = {0, 1, 17, 512, 4096};
volatile void* sink;

}  // namespace

// The counting itself: a call that allocates, locks and writes is seen.
TEST(RealTime, TheCountsSeeWhatACallDoes) {
    const Counts c = measure([](const auto& inCall) {
        sink = malloc(400);  // the thread's first allocation maps an arena for it
        free(const_cast<void*>(sink));
        inCall([] {
            static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            // Nobody else holds this mutex, so taking it stays in user space: it adds to `locks`
            // but not to the system calls.
            pthread_mutex_lock(&m);
            pthread_mutex_unlock(&m);
            // The one allocation expected below; its release at the end of the lambda is the one
            // free.
            std::vector<int> v(100);
            // Descriptor -1 makes the write fail, but the call still enters the kernel and is
            // counted.
            if (write(-1, v.data(), 1) != -1) std::abort();
        });
    });
    ASSERT_GE(c.systemCalls, 0) << "seccomp user notification is not available here";
    EXPECT_EQ(c.allocations, 1);
    EXPECT_EQ(c.frees, 1);
    EXPECT_EQ(c.locks, 1);
    EXPECT_EQ(c.systemCalls, 1);
}

TEST(RealTime, VstProcessingCallsNeitherAllocateNorLockNorCallTheSystem) {
    vsthost::PluginLibrary library(VELOSTRA_VST_PLUGIN);
    vsthost::Effect effect(library);
    AEffect* e = effect.record();
    effect.setSampleRate(48000);
    effect.resume();
    std::vector<float> f[4];
    std::vector<double> d[4];
    for (int c = 0; c < 4; ++c) {
        f[c].assign(4096, 0.25f);
        d[c].assign(4096, -0.25);
    }
    float* fin[] = {f[0].data(), f[1].data()};
    float* fout[] = {f[2].data(), f[3].data()};
    double* din[] = {d[0].data(), d[1].data()};
    double* dout[] = {d[2].data(), d[3].data()};
    const float settings[][4] = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.7f, 0.3f, 0.8f, 0.5f}, {0.2f, 1.0f, 1.0f, 1.0f}};
    const Counts c = measure([&](const auto& inCall) {
        for (const auto& s : settings) {
            // Parameters change between the counted calls, so what setParameter itself does is
            // left out of the counts.
            for (int i = 0; i < 4; ++i) e->setParameter(e, i, s[i]);
            for (int32_t frames : kBlocks) {
                inCall([&] { e->processReplacing(e, fin, fout, frames); });
                inCall([&] { e->processDoubleReplacing(e, din, dout, frames); });
                inCall([&] { e->processReplacing(e, fin, fin, frames); });  // in place
            }
        }
    });
    expectNone(c, "VST processing");
}

TEST(RealTime, AudioUnitRenderNeitherAllocatesNorLocksNorCallsTheSystem) {
    auhost::Unit unit;
    ASSERT_EQ(unit.setFormats(2), noErr);
    // As large as the largest entry of kBlocks, and set before initialize(), when the unit may
    // size its buffers.
    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 4096), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    // 65536 frames, more than the renders ask for: four passes over kBlocks, each 0 + 1 + 17 + 512
    // + 4096 = 4626 frames, make 18504.
    unit.setInput(auhost::Planar(2, std::vector<float>(4096 * 16, 0.5f)));
    std::vector<float> left(4096), right(4096);
    // AudioBufferList is declared with room for one buffer; two channels need the space of a
    // second behind it.
    std::vector<unsigned char> memory(offsetof(AudioBufferList, mBuffers) + 2 * sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitParameterEvent events[2] = {};
    for (auto& ev : events) {
        ev.scope = kAudioUnitScope_Global;
        ev.parameter = 0;
        ev.eventType = kParameterEvent_Immediate;
    }
    const Counts c = measure([&](const auto& inCall) {
        for (UInt32 inPlace : {1u, 0u}) {
            unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, inPlace);
            for (int32_t frames : kBlocks) {
                for (bool lend : {false, true}) {
                    const auto n = static_cast<UInt32>(frames);
                    unit.setParameter(1, 0.3f);
                    events[0].eventValues.immediate = {0, 2.5f};
                    // The second change falls in the middle of the block: at frame 8 of 17, or
                    // 2048 of 4096. With 0 or 1 frames both fall at frame 0.
                    events[1].eventValues.immediate = {n / 2, -0.5f};
                    AudioUnitScheduleParameters(unit.get(), events, 2);
                    list->mNumberBuffers = 2;
                    // Filled in again before each render, since a render may replace the pointers.
                    // A null pointer asks the unit to lend its own memory for the output.
                    list->mBuffers[0] = {1, n * 4, lend ? nullptr : left.data()};
                    list->mBuffers[1] = {1, n * 4, lend ? nullptr : right.data()};
                    AudioUnitRenderActionFlags flags = 0;
                    OSStatus status = -1;
                    inCall([&] { status = AudioUnitRender(unit.get(), &flags, &ts, 0, n, list); });
                    // A render that failed early could show clean counts, so a failure ends the
                    // whole test program.
                    if (status != noErr) std::abort();
                    ts.mSampleTime += n;
                }
            }
        }
    });
    expectNone(c, "Audio Unit render");
}

TEST(RealTime, Lv2RunsNeitherAllocateNorLockNorCallTheSystem) {
    lv2host::PluginBinary binary(VELOSTRA_LV2_BINARY, "urn:quillhaven:velostra");
    lv2host::Instance plugin(binary, 48000.0);
    plugin.activate();
    std::vector<float> buffers[4];
    for (auto& b : buffers) b.assign(4096, 0.25f);
    float controls[4] = {};
    // The control ports stay connected to this array throughout; copying new settings into it is
    // enough to change them for the next run.
    for (uint32_t i = 0; i < 4; ++i) plugin.connect(i, &controls[i]);
    const float settings[][4] = {{-1.0f, 0.0f, 1.0f, 1.0f}, {2.5f, 0.3f, 0.8f, 0.5f}, {0.0f, 1.0f, 1.0f, 1.0f}};
    const Counts c = measure([&](const auto& inCall) {
        for (const auto& s : settings) {
            std::copy(s, s + 4, controls);
            for (int32_t frames : kBlocks) {
                for (bool inPlace : {false, true}) {
                    plugin.connect(4, buffers[0].data());
                    plugin.connect(5, buffers[1].data());
                    plugin.connect(6, (inPlace ? buffers[0] : buffers[2]).data());
                    plugin.connect(7, (inPlace ? buffers[1] : buffers[3]).data());
                    inCall([&] { plugin.run(static_cast<uint32_t>(frames)); });
                }
            }
        }
    });
    expectNone(c, "LV2 run");
}

TEST(RealTime, Vst3ProcessCallsNeitherAllocateNorLockNorCallTheSystem) {
    using namespace Steinberg::Vst;
    vst3host::Module module(VELOSTRA_VST3_BINARY);
    vst3host::Plugin plugin(module);
    plugin.start(48000.0, kSample32);
    std::vector<float> f[4];
    std::vector<double> d[4];
    for (int c = 0; c < 4; ++c) {
        f[c].assign(4096, 0.25f);
        d[c].assign(4096, -0.25);
    }
    // The host's objects are made before the calls; only reading them happens inside.
    vst3host::ParamChanges changes;
    changes.add(0, {{0, 0.7}, {1, 0.2}, {300, 0.9}});
    changes.add(1, {{17, 0.3}});
    changes.add(0x62797073, {{2000, 1.0}, {3000, 0.0}});
    const Counts c = measure([&](const auto& inCall) {
        for (int32_t frames : kBlocks) {
            for (bool inPlace : {false, true}) {
                // The pointer lists are built outside the counted call, because their own
                // allocations would otherwise be charged to the plug-in.
                const std::vector<float*> fin = {f[0].data(), f[1].data()};
                const std::vector<float*> fout = inPlace ? fin : std::vector<float*>{f[2].data(), f[3].data()};
                const std::vector<double*> din = {d[0].data(), d[1].data()};
                const std::vector<double*> dout = {d[2].data(), d[3].data()};
                Steinberg::tresult r32 = -1, r64 = -1;
                inCall([&] { r32 = vst3host::process<float>(plugin.processor, fin, fout, frames, &changes); });
                inCall([&] { r64 = vst3host::process<double>(plugin.processor, din, dout, frames, &changes); });
                if (r32 != Steinberg::kResultOk || r64 != Steinberg::kResultOk) std::abort();
            }
        }
    });
    expectNone(c, "VST 3 process");
}

TEST(RealTime, ClapProcessCallsNeitherAllocateNorLockNorCallTheSystem) {
    claphost::Module module(VELOSTRA_CLAP_BINARY);
    claphost::Host host;
    claphost::Plugin plugin(module, host);
    // The smallest and largest block the host promises; the loop below keeps within them by
    // skipping the empty block.
    ASSERT_TRUE(plugin.activate(48000.0, 1, 4096));
    std::vector<float> f[4];
    std::vector<double> d[4];
    for (int c = 0; c < 4; ++c) {
        f[c].assign(4096, 0.25f);
        d[c].assign(4096, -0.25);
    }
    // The host's objects are made before the calls; only reading them happens inside.
    const claphost::Events events(
        {{0, 0, 0.7}, {1, 17, 0.3}, {0, 300, 0.9}, {0x62797073, 2000, 1.0}, {0x62797073, 3000, 0.0}});
    const Counts c = measure([&](const auto& inCall) {
        for (int32_t frames : kBlocks) {
            if (frames == 0) continue;  // not a block the format knows
            for (bool inPlace : {false, true}) {
                const std::vector<float*> fin = {f[0].data(), f[1].data()};
                const std::vector<float*> fout = inPlace ? fin : std::vector<float*>{f[2].data(), f[3].data()};
                const std::vector<double*> din = {d[0].data(), d[1].data()};
                const std::vector<double*> dout = {d[2].data(), d[3].data()};
                const auto n = static_cast<uint32_t>(frames);
                clap_process_status s32 = 0, s64 = 0;
                inCall([&] { s32 = claphost::process<float>(plugin.plugin, fin, fout, n, &events); });
                inCall([&] { s64 = claphost::process<double>(plugin.plugin, din, dout, n, &events); });
                if (s32 != CLAP_PROCESS_CONTINUE || s64 != CLAP_PROCESS_CONTINUE) std::abort();
            }
        }
        // Reset belongs to the audio thread in CLAP, so it is held to the same rule as processing.
        inCall([&] { plugin.plugin->reset(plugin.plugin); });
    });
    expectNone(c, "CLAP process");
}
