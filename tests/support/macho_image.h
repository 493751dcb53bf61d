#pragma once

// A macOS bundle's executable loaded into a Linux test process, so that the host suites can drive
// a Mac slice as they drive the Linux library: the slice of this process's architecture (x86_64
// natively, arm64 in an aarch64 build under qemu) is mapped, rebased and bound, its initialisers
// run, and its exports found by name. Imports resolve to this process's C and C++ runtimes where
// the two platforms agree, and to the shims of macho_image.cpp where they do not; its frames are
// described to this process's unwinder (macho_unwind.h), so exceptions unwind through them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "macho_unwind.h"

namespace macho {

// Whether the file at `path` is a universal (fat) Mach-O file.
bool isUniversal(const std::string& path);

class Image {
public:
    static std::unique_ptr<Image> open(const std::string& path);  // throws std::runtime_error
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // An exported symbol by its C name (without the Mach-O underscore), or nullptr.
    void* symbol(const std::string& name) const;

private:
    Image() = default;
    std::vector<uint8_t> slice_;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint32_t exportOffset_ = 0, exportSize_ = 0;
    std::unique_ptr<RegisteredFrames> frames_;
};

}  // namespace macho
