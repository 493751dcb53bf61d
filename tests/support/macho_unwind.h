#pragma once

// The unwind tables of a loaded Mach-O image in the form this process's unwinder reads. A Mac
// binary describes its frames in compact unwind (__unwind_info); the C++ runtime of a Linux process
// unwinds with DWARF frame descriptions found through the ELF program headers or registered with
// __register_frame. So that an exception thrown and caught inside Mac code (the Audio Unit kit
// turns thrown statuses into results) unwinds here as it does on the Mac, the loader writes a
// DWARF description of every function that keeps a frame and registers it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace macho {

// A .eh_frame-style list, terminated, for the image mapped at `base` whose __unwind_info section
// is at `unwindInfo` (image-relative) and whose personality slots are already bound. Functions
// without a frame (leaves, frameless ones) get no entry: no exception passes through them.
// Throws std::runtime_error on an encoding this loader does not translate.
std::vector<uint8_t> dwarfFramesFromCompactUnwind(const uint8_t* base, uint64_t unwindInfo, uint64_t size);

// The list registered with this process's unwinder for as long as the object lives.
class RegisteredFrames {
public:
    explicit RegisteredFrames(std::vector<uint8_t> frames);
    ~RegisteredFrames();
    RegisteredFrames(const RegisteredFrames&) = delete;
    RegisteredFrames& operator=(const RegisteredFrames&) = delete;

private:
    std::vector<uint8_t> frames_;
};

}  // namespace macho
