// The Audio Unit against a careless or hostile host: properties on scopes they do not have, units
// pulling from each other, lists changed while they are walked, lifecycle calls during a render,
// formats too large for any buffer, values far outside the published ranges. A case that crashed
// once runs in a child process, so that a crash is one failure and not the end of the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "au_host.h"

using auhost::Planar;
using auhost::Unit;

namespace {

// Runs `body` in a child process, which must end normally.
template <typename Body>
void inChildProcess(Body body) {
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

AudioStreamBasicDescription floatFormat(UInt32 channels, bool interleaved) {
    const UInt32 bytes = interleaved ? 4 * channels : 4;
    return {44100.0,
            kAudioFormatLinearPCM,
            kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0u : UInt32{kAudioFormatFlagIsNonInterleaved}),
            bytes,
            1,
            bytes,
            channels,
            32,
            0};
}

// A render callback of the test's own: silence, and a hook the test runs inside the render.
struct Hook {
    std::function<void()> during;
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* data) {
        auto& h = *static_cast<Hook*>(refCon);
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) std::memset(data->mBuffers[b].mData, 0, frames * 4);
        if (h.during) h.during();
        return noErr;
    }
};

void pullFrom(AudioUnit unit, Hook& hook) {
    AURenderCallbackStruct callback{Hook::pull, &hook};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                   sizeof callback),
              noErr);
}

void connect(AudioUnit to, AudioUnit from) {
    const AudioUnitConnection connection{from, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(to, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                   sizeof connection),
              noErr);
}

OSStatus renderOnce(Unit& u, UInt32 frames = 64) {
    Planar out;
    return u.render(frames, out);
}

}  // namespace

// Each property answers only for its own scopes, and Info, Get and Set agree on it: a property set
// on a scope it lacks changes nothing (a global stream format once overran the input's buffers).
TEST(AudioUnitHostileHost, PropertiesAnswerOnlyForTheirScopes) {
    constexpr unsigned kGlobal = 1u << kAudioUnitScope_Global, kInput = 1u << kAudioUnitScope_Input,
                       kOutput = 1u << kAudioUnitScope_Output;
    const struct {
        AudioUnitPropertyID id;
        unsigned scopes;
    } properties[] = {
        {kAudioUnitProperty_ClassInfo, kGlobal},
        {kAudioUnitProperty_MakeConnection, kInput},
        {kAudioUnitProperty_SetRenderCallback, kInput},
        {kAudioUnitProperty_StreamFormat, kInput | kOutput},
        {kAudioUnitProperty_MaximumFramesPerSlice, kGlobal},
        {kAudioUnitProperty_Latency, kGlobal},
        {kAudioUnitProperty_TailTime, kGlobal},
        {kAudioUnitProperty_BypassEffect, kGlobal},
        {kAudioUnitProperty_InPlaceProcessing, kGlobal},
        {kAudioUnitProperty_ParameterList, kGlobal | kInput | kOutput},
        {kAudioUnitProperty_ParameterInfo, kGlobal | kInput | kOutput},
    };
    inChildProcess([&] {
        Unit u;
        ASSERT_EQ(u.setFormats(2), noErr);
        for (const auto& p : properties) {
            for (AudioUnitScope scope : {0u, 1u, 2u, 3u, 4u, 1000u}) {
                UInt32 size = 0;
                Boolean writable = false;
                const OSStatus info = AudioUnitGetPropertyInfo(u.get(), p.id, scope, 0, &size, &writable);
                if (scope < 3 && (p.scopes & (1u << scope))) {
                    EXPECT_EQ(info, noErr) << "property " << p.id << ", scope " << scope;
                    continue;
                }
                EXPECT_EQ(info, kAudioUnitErr_InvalidScope) << "property " << p.id << ", scope " << scope;
                alignas(8) unsigned char data[256] = {};
                const AudioStreamBasicDescription format = floatFormat(2, false);
                std::memcpy(data, &format, sizeof format);
                UInt32 got = sizeof data;
                EXPECT_EQ(AudioUnitGetProperty(u.get(), p.id, scope, 0, data, &got), kAudioUnitErr_InvalidScope)
                    << "property " << p.id << ", scope " << scope;
                EXPECT_EQ(AudioUnitSetProperty(u.get(), p.id, scope, 0, data, sizeof(AudioStreamBasicDescription)),
                          kAudioUnitErr_InvalidScope)
                    << "property " << p.id << ", scope " << scope;
            }
        }
        ASSERT_EQ(u.initialize(), noErr);
        u.setInput(Planar(2, std::vector<float>(64, 0.25f)));
        EXPECT_EQ(renderOnce(u), noErr);
    });
}

// A unit whose input comes, through another unit, from its own output: the render that would
// enter it a second time fails, and the pull fails with it, instead of recursing for ever.
TEST(AudioUnitHostileHost, UnitsPullingFromEachOtherFailInsteadOfRecursing) {
    inChildProcess([] {
        Unit a, b;
        for (Unit* u : {&a, &b}) {
            ASSERT_EQ(u->setFormats(2), noErr);
            ASSERT_EQ(u->initialize(), noErr);
        }
        connect(a.get(), b.get());
        connect(b.get(), a.get());
        EXPECT_EQ(renderOnce(a), kAudioUnitErr_CannotDoInCurrentContext);
        EXPECT_EQ(renderOnce(b), kAudioUnitErr_CannotDoInCurrentContext);
        // Cut the cycle and both render again.
        Hook silence;
        pullFrom(b.get(), silence);
        EXPECT_EQ(renderOnce(a), noErr);
        EXPECT_EQ(renderOnce(b), noErr);
    });
}

namespace {

struct NotifyCounter {
    std::atomic<int> calls{0};
    AudioUnit unit = nullptr;
    NotifyCounter* adds = nullptr;  // entries it adds, one more on each call
    int added = 0;
    static OSStatus notify(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*) {
        auto& c = *static_cast<NotifyCounter*>(refCon);
        if (*flags & kAudioUnitRenderAction_PostRender) ++c.calls;
        if (c.adds && c.added < 8) AudioUnitAddRenderNotify(c.unit, notify, &c.adds[c.added++]);
        return noErr;
    }
};

}  // namespace

// A notification that adds notifications while the list is walked; the entries it adds are
// called from a later render on.
TEST(AudioUnitHostileHost, RenderNotifyThatAddsNotifies) {
    inChildProcess([] {
        Unit u;
        ASSERT_EQ(u.setFormats(2), noErr);
        ASSERT_EQ(u.initialize(), noErr);
        NotifyCounter added[8];
        NotifyCounter counter;
        counter.unit = u.get();
        counter.adds = added;
        ASSERT_EQ(AudioUnitAddRenderNotify(u.get(), NotifyCounter::notify, &counter), noErr);
        for (int i = 0; i < 50; ++i) {
            u.setInput(Planar(2, std::vector<float>(64, 0.1f)));
            ASSERT_EQ(renderOnce(u), noErr);
        }
        EXPECT_EQ(counter.calls, 50);
        for (int k = 0; k < 8; ++k) EXPECT_GE(added[k].calls, 49 - k) << "added at render " << k / 2 + 1;
        // The same entry twice is one entry; a full list says so.
        NotifyCounter other;
        EXPECT_EQ(AudioUnitAddRenderNotify(u.get(), NotifyCounter::notify, &other), noErr);
        EXPECT_EQ(AudioUnitAddRenderNotify(u.get(), NotifyCounter::notify, &other), noErr);
        EXPECT_EQ(AudioUnitRemoveRenderNotify(u.get(), NotifyCounter::notify, &other), noErr);
        std::vector<NotifyCounter> many(64);
        OSStatus last = noErr;
        for (NotifyCounter& c : many) last = AudioUnitAddRenderNotify(u.get(), NotifyCounter::notify, &c);
        EXPECT_EQ(last, memFullErr);
    });
}

// Hosts attach and detach meters from their own threads while the render thread runs: entries
// come and go without a lock or an allocation on the render thread, and a removed entry is not
// called by a render that starts after its removal.
TEST(AudioUnitHostileHost, RenderNotifiesComeAndGoFromAnotherThreadWhileRendering) {
    Unit u;
    ASSERT_EQ(u.setFormats(2), noErr);
    ASSERT_EQ(u.initialize(), noErr);
    NotifyCounter counters[4];
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, renders{0};
    std::thread render([&] {
        const Planar in(2, std::vector<float>(128, 0.2f));
        while (!stop) {
            u.setInput(in);
            failures += renderOnce(u, 128) != noErr;
            ++renders;
        }
    });
    std::thread control([&] {
        for (int i = 0; i < 20000 || renders < 2000; ++i) {
            NotifyCounter& c = counters[i % 4];
            failures += AudioUnitAddRenderNotify(u.get(), NotifyCounter::notify, &c) != noErr;
            failures += AudioUnitRemoveRenderNotify(u.get(), NotifyCounter::notify, &counters[(i + 2) % 4]) != noErr;
        }
        for (NotifyCounter& c : counters) AudioUnitRemoveRenderNotify(u.get(), NotifyCounter::notify, &c);
    });
    control.join();
    stop = true;
    render.join();
    EXPECT_EQ(failures, 0);
    int before = 0;
    for (NotifyCounter& c : counters) before += c.calls;
    ASSERT_EQ(renderOnce(u), noErr);
    int after = 0;
    for (NotifyCounter& c : counters) after += c.calls;
    EXPECT_EQ(after, before) << "every entry was removed before this render";
}

namespace {

struct ListenerState {
    int calls = 0;
    ListenerState* adds = nullptr;  // listeners it adds, one more on each call
    int added = 0;
    static void addsOne(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto& s = *static_cast<ListenerState*>(refCon);
        ++s.calls;
        if (s.adds && s.added < 8) AudioUnitAddPropertyListener(unit, id, addsOne, &s.adds[s.added++]);
    }
    static void removesItself(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        ++static_cast<ListenerState*>(refCon)->calls;
        AudioUnitRemovePropertyListenerWithUserData(unit, id, removesItself, refCon);
    }
};

}  // namespace

TEST(AudioUnitHostileHost, PropertyListenersThatChangeTheirList) {
    inChildProcess([] {
        Unit u;
        ListenerState added[8];
        ListenerState adding, removing;
        adding.adds = added;
        ASSERT_EQ(
            AudioUnitAddPropertyListener(u.get(), kAudioUnitProperty_BypassEffect, ListenerState::addsOne, &adding),
            noErr);
        ASSERT_EQ(AudioUnitAddPropertyListener(u.get(), kAudioUnitProperty_BypassEffect, ListenerState::removesItself,
                                               &removing),
                  noErr);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(u.setUInt32(kAudioUnitProperty_BypassEffect, i % 2), noErr);
        EXPECT_EQ(removing.calls, 1);
        EXPECT_EQ(adding.calls, 20);
        for (int k = 0; k < 8; ++k) EXPECT_GE(added[k].calls, 19 - k) << k;
    });
}

// Changing what a render uses, from inside that render, is refused and frees nothing.
TEST(AudioUnitHostileHost, LifecycleCallsInsideARenderAreRefused) {
    inChildProcess([] {
        Unit u;
        ASSERT_EQ(u.setFormats(2), noErr);
        ASSERT_EQ(u.initialize(), noErr);
        Hook hook;
        pullFrom(u.get(), hook);
        OSStatus said[4] = {1, 1, 1, 1};
        hook.during = [&] {
            said[0] = u.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 8192);
            said[1] = AudioUnitUninitialize(u.get());
            said[2] = AudioUnitInitialize(u.get());
            said[3] = AudioComponentInstanceDispose(u.get());
        };
        ASSERT_EQ(renderOnce(u, 1024), noErr);
        for (OSStatus s : said) EXPECT_EQ(s, kAudioUnitErr_CannotDoInCurrentContext);
        UInt32 frames = 0, size = sizeof frames;
        AudioUnitGetProperty(u.get(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                             &size);
        EXPECT_EQ(frames, 1156u);
        // Outside a render each is taken again.
        hook.during = nullptr;
        EXPECT_EQ(u.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 8192), noErr);
        EXPECT_EQ(renderOnce(u, 8192), noErr);
        EXPECT_EQ(AudioUnitUninitialize(u.get()), noErr);
        EXPECT_EQ(renderOnce(u), kAudioUnitErr_Uninitialized);
    });
}

// Another host thread uninitializing and initializing the unit while the render thread renders:
// each call is either done or refused, and nothing the render uses is freed under it.
TEST(AudioUnitHostileHost, LifecycleCallsFromAnotherThreadDuringRenders) {
    Unit u;
    ASSERT_EQ(u.setFormats(2), noErr);
    ASSERT_EQ(u.initialize(), noErr);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0}, renders{0};
    std::thread render([&] {
        const Planar in(2, std::vector<float>(512, 0.2f));
        while (!stop) {
            u.setInput(in);
            const OSStatus s = renderOnce(u, 512);
            unexpected += s != noErr && s != kAudioUnitErr_Uninitialized && s != kAudioUnitErr_CannotDoInCurrentContext;
            ++renders;
        }
    });
    for (int i = 0; i < 3000 || renders < 2000; ++i) {
        const OSStatus s = i % 3 == 0   ? AudioUnitUninitialize(u.get())
                           : i % 3 == 1 ? AudioUnitInitialize(u.get())
                                        : u.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, 512 + i % 1024);
        unexpected += s != noErr && s != kAudioUnitErr_CannotDoInCurrentContext;
    }
    stop = true;
    render.join();
    EXPECT_EQ(unexpected, 0);
}

// 4 x 2^30 bytes per frame wraps to 0 in 32 bits: such a format, and any whose buffers for a
// slice would not fit, is refused like a slice size too large.
TEST(AudioUnitHostileHost, FormatsTooLargeForAnyBufferAreRefused) {
    Unit u;
    const struct {
        UInt32 channels;
        bool interleaved;
        OSStatus status;
    } cases[] = {
        {1u << 30, true, kAudioUnitErr_FormatNotSupported},
        {1u << 30, false, kAudioUnitErr_FormatNotSupported},
        {(1u << 28) / 1156 + 1, false, kAudioUnitErr_FormatNotSupported},
        {64, true, noErr},
        {64, false, noErr},
    };
    for (const auto& c : cases) {
        AudioStreamBasicDescription f = floatFormat(c.channels, c.interleaved);
        if (c.interleaved) f.mBytesPerFrame = f.mBytesPerPacket = 4u * c.channels;  // wraps as a host's would
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            EXPECT_EQ(AudioUnitSetProperty(u.get(), kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f), c.status)
                << c.channels << (c.interleaved ? " interleaved" : " planar");
        }
    }
    ASSERT_EQ(u.initialize(), noErr);
    u.setInput(Planar(64, std::vector<float>(256, 0.1f)));
    Planar out;
    ASSERT_EQ(u.render(256, out), noErr);
    EXPECT_EQ(out.size(), 64u);
}

// Values far outside the published ranges, set by a host or restored from a saved state, are kept
// as they are but processed as the nearer end of each range.
TEST(AudioUnitHostileHost, FiniteValuesBeyondTheRangesAreProcessedAsTheirEnds) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        float sent[4], processed[4];
    } cases[] = {
        {{0.5f, 0.2f, kMax, kMax}, {0.5f, 0.2f, 1.0f, 1.0f}},
        {{1e30f, 1e30f, 1e30f, 1e30f}, {4.0f, 1.0f, 1.0f, 1.0f}},
        {{-kMax, -1e30f, -2.0f, 2.0f}, {-1.0f, 0.0f, 0.0f, 1.0f}},
        {{9.0f, 1.5f, 0.7f, -0.5f}, {4.0f, 1.0f, 0.7f, 0.0f}},
    };
    for (const auto& c : cases) {
        Unit saved;
        for (UInt32 id = 0; id < 4; ++id) saved.setParameter(id, c.sent[id]);
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        ASSERT_EQ(
            AudioUnitGetProperty(saved.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
            noErr);
        Planar outputs[2];
        for (int k = 0; k < 2; ++k) {
            Unit u;
            std::srand(1);
            ASSERT_EQ(u.setFormats(2), noErr);
            if (k == 0) {
                ASSERT_EQ(AudioUnitSetProperty(u.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                               sizeof state),
                          noErr);
                EXPECT_EQ(u.parameter(2), c.sent[2]);
            } else {
                for (UInt32 id = 0; id < 4; ++id) u.setParameter(id, c.processed[id]);
            }
            ASSERT_EQ(u.initialize(), noErr);
            Planar in(2, std::vector<float>(512));
            for (size_t i = 0; i < 512; ++i) in[0][i] = in[1][i] = static_cast<float>(i % 97) / 50.0f - 0.97f;
            u.setInput(in);
            ASSERT_EQ(u.render(512, outputs[k]), noErr);
        }
        CFRelease(state);
        EXPECT_EQ(outputs[0], outputs[1]) << c.sent[0] << " " << c.sent[1] << " " << c.sent[2] << " " << c.sent[3];
        for (float x : outputs[0][0]) ASSERT_TRUE(std::isfinite(x));
    }
}
