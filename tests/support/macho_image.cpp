#include "macho_image.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace macho {
namespace {

#if defined(__aarch64__)
constexpr uint32_t kCpu = 0x0100000C;  // CPU_TYPE_ARM64
#else
constexpr uint32_t kCpu = 0x01000007;  // CPU_TYPE_X86_64
#endif

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

template <typename T>
T read(const uint8_t* d, size_t offset) {
    T value;
    std::memcpy(&value, d + offset, sizeof value);
    return value;
}

uint64_t uleb(const uint8_t*& p) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        value |= uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) return value;
    }
}

int64_t sleb(const uint8_t*& p) {
    int64_t value = 0;
    int shift = 0;
    uint8_t b;
    do {
        b = *p++;
        value |= int64_t{b & 0x7F} << shift;
        shift += 7;
    } while (b >= 0x80);
    if (shift < 64 && (b & 0x40)) value |= -(int64_t{1} << shift);
    return value;
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "macho: %s\n", what);
    std::abort();
}

// ---- the shims: where Darwin and this process differ --------------------------------------
// Each assumes only what its comment says; everything else binds to this process's function of
// the same C name (both platforms' C functions on scalars and pointers share the calling
// convention, System V on x86_64, AAPCS64 on arm64 but for variadic arguments).

long stackGuard = 0x2F8A3B1C5D6E7F90;  // ___stack_chk_guard is data: any value, fixed
void stackCheckFailed() { fatal("the stack protector fired in Mach-O code"); }
void lazyBinder() { fatal("a lazy binding reached dyld_stub_binder (every bind is made at load)"); }

// ___cxa_atexit's registrations, each with its image's handle (its Mach header, which the linker
// passes as ___dso_handle), run when that image is closed.
struct Termination {
    void (*function)(void*);
    void* argument;
    void* image;
};
std::mutex terminationsMutex;
std::vector<Termination> terminations;
int atExit(void (*function)(void*), void* argument, void* image) {
    const std::lock_guard<std::mutex> lock(terminationsMutex);
    terminations.push_back({function, argument, image});
    return 0;
}

// A Darwin pthread_mutex_t (and the std::__1::mutex that wraps one) is 64 bytes beginning with a
// signature word, which glibc would read as its lock: each address gets a mutex of this process.
std::mutex tableMutex;
std::map<void*, std::mutex> mutexes;
std::mutex& mutexAt(void* address) {
    const std::lock_guard<std::mutex> lock(tableMutex);
    return mutexes[address];
}
int pthreadMutexLock(void* m) {
    mutexAt(m).lock();
    return 0;
}
int pthreadMutexUnlock(void* m) {
    mutexAt(m).unlock();
    return 0;
}
void mutexLock(void* m) { mutexAt(m).lock(); }
void mutexUnlock(void* m) { mutexAt(m).unlock(); }
void mutexDestroy(void* m) {
    const std::lock_guard<std::mutex> lock(tableMutex);
    mutexes.erase(m);
}
void darwinBzero(void* p, size_t n) { std::memset(p, 0, n); }
// libc++ exports these constructors, libstdc++ defines them inline. Both lay the classes out as
// the Itanium ABI does (a vtable pointer alone), so this process's are built in place.
static_assert(sizeof(std::bad_alloc) == sizeof(void*) && sizeof(std::bad_array_new_length) == sizeof(void*));
void badAlloc(void* at) { new (at) std::bad_alloc(); }
void badArrayNewLength(void* at) { new (at) std::bad_array_new_length(); }

void* resolve(const std::string& name) {
    static const std::map<std::string, void*> shims = {
        {"___stack_chk_guard", &stackGuard},
        {"___stack_chk_fail", reinterpret_cast<void*>(stackCheckFailed)},
        {"dyld_stub_binder", reinterpret_cast<void*>(lazyBinder)},
        {"___cxa_atexit", reinterpret_cast<void*>(atExit)},
        {"_bzero", reinterpret_cast<void*>(darwinBzero)},
        {"___bzero", reinterpret_cast<void*>(darwinBzero)},
        {"_pthread_mutex_lock", reinterpret_cast<void*>(pthreadMutexLock)},
        {"_pthread_mutex_unlock", reinterpret_cast<void*>(pthreadMutexUnlock)},
        {"__ZNSt3__15mutex4lockEv", reinterpret_cast<void*>(mutexLock)},
        {"__ZNSt3__15mutex6unlockEv", reinterpret_cast<void*>(mutexUnlock)},
        {"__ZNSt3__15mutexD1Ev", reinterpret_cast<void*>(mutexDestroy)},
        {"__ZNSt9bad_allocC1Ev", reinterpret_cast<void*>(badAlloc)},
        {"__ZNSt20bad_array_new_lengthC1Ev", reinterpret_cast<void*>(badArrayNewLength)},
    };
    const auto shim = shims.find(name);
    if (shim != shims.end()) return shim->second;
    // The C names of both runtimes, and the C++ runtime's (this process's libstdc++ has the
    // Itanium names libc++ exports: operator new and delete, type information, exceptions).
    return name.size() > 1 && name[0] == '_' ? dlsym(RTLD_DEFAULT, name.c_str() + 1) : nullptr;
}

struct Segment {
    uint64_t address, size, fileOffset, fileSize;
    uint32_t protection;
};

}  // namespace

bool isUniversal(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    uint8_t magic[4] = {};
    return f.read(reinterpret_cast<char*>(magic), 4) && bigEndian32(magic) == 0xCAFEBABE;
}

std::unique_ptr<Image> Image::open(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), {}};
    if (file.size() < 8 || bigEndian32(file.data()) != 0xCAFEBABE) throw std::runtime_error(path + ": not universal");
    std::unique_ptr<Image> image(new Image);
    for (uint32_t i = 0, n = bigEndian32(&file[4]); i < n; ++i) {
        const uint8_t* arch = &file[8 + 20 * size_t{i}];
        if (bigEndian32(arch) != kCpu) continue;
        const uint32_t offset = bigEndian32(arch + 8), size = bigEndian32(arch + 12);
        if (size_t{offset} + size > file.size()) throw std::runtime_error(path + ": a slice past the file's end");
        image->slice_.assign(file.begin() + offset, file.begin() + offset + size);
    }
    if (image->slice_.size() < 32) throw std::runtime_error(path + ": no slice of this architecture");
    const uint8_t* d = image->slice_.data();
    std::vector<Segment> segments;
    std::vector<std::pair<uint64_t, uint64_t>> initialisers;
    std::pair<uint64_t, uint64_t> unwindInfo{0, 0};
    uint32_t info[10] = {};
    uint64_t top = 0;
    size_t p = 32;
    for (uint32_t c = 0, commands = read<uint32_t>(d, 16); c < commands; ++c) {
        const uint32_t command = read<uint32_t>(d, p), size = read<uint32_t>(d, p + 4);
        if (command == 0x19) {  // LC_SEGMENT_64
            // The rebase, and the handle each image's atexit registrations carry (its Mach header),
            // take the image to begin at address 0, as a bundle's does.
            if (std::strncmp(reinterpret_cast<const char*>(d + p + 8), "__TEXT", 16) == 0 && read<uint64_t>(d, p + 24))
                throw std::runtime_error(path + ": __TEXT is not at address 0");
            const Segment s{read<uint64_t>(d, p + 24), read<uint64_t>(d, p + 32), read<uint64_t>(d, p + 40),
                            read<uint64_t>(d, p + 48), read<uint32_t>(d, p + 60)};
            segments.push_back(s);
            top = std::max(top, s.address + s.size);
            for (uint32_t k = 0, sections = read<uint32_t>(d, p + 64); k < sections; ++k) {
                const size_t at = p + 72 + 80 * size_t{k};
                if ((read<uint32_t>(d, at + 64) & 0xFF) == 0x09)  // S_MOD_INIT_FUNC_POINTERS
                    initialisers.emplace_back(read<uint64_t>(d, at + 32), read<uint64_t>(d, at + 40));
                if (std::strncmp(reinterpret_cast<const char*>(d + at), "__unwind_info", 16) == 0)
                    unwindInfo = {read<uint64_t>(d, at + 32), read<uint64_t>(d, at + 40)};
            }
        } else if (command == 0x80000022) {  // LC_DYLD_INFO_ONLY
            std::memcpy(info, d + p + 8, sizeof info);
        }
        p += size;
    }
    void* mapped = mmap(nullptr, top, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error(path + ": cannot map the slice");
    image->base_ = static_cast<uint8_t*>(mapped);
    image->size_ = top;
    uint8_t* base = image->base_;
    for (const Segment& s : segments) std::memcpy(base + s.address, d + s.fileOffset, s.fileSize);

    // Rebase: a bundle's preferred address is 0, so every pointer slot moves by the base.
    uint64_t address = 0;
    auto rebase = [&] {
        uint64_t slot;
        std::memcpy(&slot, base + address, 8);
        slot += reinterpret_cast<uint64_t>(base);
        std::memcpy(base + address, &slot, 8);
        address += 8;
    };
    for (const uint8_t *q = d + info[0], *end = q + info[1]; q < end;) {
        const uint8_t op = *q & 0xF0, immediate = *q & 0x0F;
        ++q;
        if (op == 0x00) break;  // DONE
        if (op == 0x20)
            address = segments.at(immediate).address + uleb(q);
        else if (op == 0x30)
            address += uleb(q);
        else if (op == 0x40)
            address += immediate * 8u;
        else if (op == 0x50)
            for (int k = 0; k < immediate; ++k) rebase();
        else if (op == 0x60)
            for (uint64_t k = 0, n = uleb(q); k < n; ++k) rebase();
        else if (op == 0x70)
            rebase(), address += uleb(q);
        else if (op == 0x80) {
            const uint64_t n = uleb(q), skip = uleb(q);
            for (uint64_t k = 0; k < n; ++k) rebase(), address += skip;
        } else if (op != 0x10)
            fatal("an unknown rebase opcode");
    }
    // Binds, non-lazy and lazy alike, all made now.
    for (int lazy = 0; lazy < 2; ++lazy) {
        int64_t addend = 0;
        std::string name;
        auto bind = [&] {
            void* target = resolve(name);
            if (!target) throw std::runtime_error(path + ": nothing here for the import " + name);
            const uint64_t value = reinterpret_cast<uint64_t>(target) + static_cast<uint64_t>(addend);
            std::memcpy(base + address, &value, 8);
            address += 8;
        };
        for (const uint8_t *q = d + info[lazy ? 6 : 2], *end = q + info[lazy ? 7 : 3]; q < end;) {
            const uint8_t op = *q & 0xF0, immediate = *q & 0x0F;
            ++q;
            if (op == 0x00) {
                if (!lazy) break;  // the lazy stream is one small program per import
            } else if (op == 0x20)
                uleb(q);  // the ordinal: every library is this process
            else if (op == 0x40) {
                name = reinterpret_cast<const char*>(q);
                q += name.size() + 1;
            } else if (op == 0x60)
                addend = sleb(q);
            else if (op == 0x70)
                address = segments.at(immediate).address + uleb(q);
            else if (op == 0x80)
                address += uleb(q);
            else if (op == 0x90)
                bind();
            else if (op == 0xA0)
                bind(), address += uleb(q);
            else if (op == 0xB0)
                bind(), address += immediate * 8u;
            else if (op == 0xC0) {
                const uint64_t n = uleb(q), skip = uleb(q);
                for (uint64_t k = 0; k < n; ++k) bind(), address += skip;
            } else if (op != 0x10 && op != 0x30 && op != 0x50)
                fatal("an unknown bind opcode");
        }
    }
    // The frames described for this process's unwinder once the personality slots are bound, and
    // before any code runs.
    if (unwindInfo.second) {
        image->frames_ =
            std::make_unique<RegisteredFrames>(dwarfFramesFromCompactUnwind(base, unwindInfo.first, unwindInfo.second));
    }
    for (const Segment& s : segments) {
        const int protection = ((s.protection & 1) ? PROT_READ : 0) | ((s.protection & 2) ? PROT_WRITE : 0) |
                               ((s.protection & 4) ? PROT_EXEC : 0);
        if (s.size && protection) mprotect(base + s.address, s.size, protection);
    }
    for (const auto& [at, size] : initialisers) {
        for (uint64_t k = 0; k < size; k += 8) {
            uint64_t function;
            std::memcpy(&function, base + at + k, 8);
            reinterpret_cast<void (*)()>(function)();
        }
    }
    image->exportOffset_ = info[8];
    image->exportSize_ = info[9];
    return image;
}

Image::~Image() {
    std::vector<Termination> mine;
    {
        const std::lock_guard<std::mutex> lock(terminationsMutex);
        const auto theirs = std::stable_partition(terminations.begin(), terminations.end(),
                                                  [&](const Termination& t) { return t.image != base_; });
        mine.assign(theirs, terminations.end());
        terminations.erase(theirs, terminations.end());
    }
    for (auto t = mine.rbegin(); t != mine.rend(); ++t) t->function(t->argument);  // last registered first
    frames_.reset();
    munmap(base_, size_);
}

void* Image::symbol(const std::string& name) const {
    // The export trie: from the root, follow the edge whose label continues the name.
    const std::string want = "_" + name;
    const uint8_t* trie = slice_.data() + exportOffset_;
    const uint8_t* node = trie;
    size_t matched = 0;
    while (exportSize_) {
        const uint8_t* q = node;
        const uint64_t terminal = uleb(q);
        if (terminal && matched == want.size()) {
            uleb(q);  // flags
            return base_ + uleb(q);
        }
        q += terminal;
        const uint8_t children = *q++;
        const uint8_t* next = nullptr;
        for (uint8_t c = 0; c < children; ++c) {
            const std::string label = reinterpret_cast<const char*>(q);
            q += label.size() + 1;
            const uint64_t offset = uleb(q);
            if (!next && want.compare(matched, label.size(), label) == 0) {
                next = trie + offset;
                matched += label.size();
            }
        }
        if (!next) return nullptr;
        node = next;
    }
    return nullptr;
}

}  // namespace macho
