#pragma once

// The render notifications of a unit. Hosts add and remove them from their own threads while the
// render thread calls them (a meter attached mid-playback), and a notification may add or remove
// one from inside its call. So the list is a fixed row of slots: control threads publish an entry
// under a lock of their own, and the render thread reads each slot as a sequence lock, without a
// lock or an allocation. A slot being written is skipped, and one read whole is called, so an
// entry removed during a render may still be called in that render; from the next on, it is not.
#include <AudioUnit/AudioUnit.h>

#include <atomic>
#include <mutex>

class AURenderNotifyList {
public:
    static constexpr int kCapacity = 32;

    // memFullErr when every slot is taken; adding an entry that is there already changes nothing.
    OSStatus Add(AURenderCallback proc, void* refCon) {
        std::lock_guard<std::mutex> lock(mWriters);
        Slot* free = nullptr;
        for (Slot& s : mSlots) {
            const AURenderCallback p = s.proc.load(std::memory_order_relaxed);
            if (p == proc && s.refCon.load(std::memory_order_relaxed) == refCon) return noErr;
            if (!p && !free) free = &s;
        }
        if (!free) return memFullErr;
        free->Write(proc, refCon);
        return noErr;
    }

    void Remove(AURenderCallback proc, void* refCon) {
        std::lock_guard<std::mutex> lock(mWriters);
        for (Slot& s : mSlots) {
            if (s.proc.load(std::memory_order_relaxed) == proc && s.refCon.load(std::memory_order_relaxed) == refCon) {
                s.Write(nullptr, nullptr);
            }
        }
    }

    // Calls `call(proc, refCon)` for every entry, in slot order.
    template <typename Call>
    void ForEach(Call&& call) const {
        for (const Slot& s : mSlots) {
            const unsigned before = s.sequence.load(std::memory_order_acquire);
            if (before & 1u) continue;
            const AURenderCallback proc = s.proc.load(std::memory_order_relaxed);
            void* const refCon = s.refCon.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!proc || s.sequence.load(std::memory_order_relaxed) != before) continue;
            call(proc, refCon);
        }
    }

private:
    struct Slot {
        std::atomic<unsigned> sequence{0};  // odd while an entry is being written
        std::atomic<AURenderCallback> proc{nullptr};
        std::atomic<void*> refCon{nullptr};

        void Write(AURenderCallback p, void* r) {
            const unsigned s = sequence.load(std::memory_order_relaxed);
            sequence.store(s + 1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            proc.store(p, std::memory_order_relaxed);
            refCon.store(r, std::memory_order_relaxed);
            sequence.store(s + 2, std::memory_order_release);
        }
    };

    std::mutex mWriters;
    Slot mSlots[kCapacity];
};
