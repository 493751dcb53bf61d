#pragma once

// A plug-in binary opened as a Linux host opens it, with dlopen, or, when it is a macOS bundle's
// universal executable, through the tests' Mach-O loader (macho_image.h): one way for every test
// host to open either.
#include <memory>
#include <string>

#include "macho_image.h"

class ModuleFile {
public:
    explicit ModuleFile(const std::string& path);  // throws std::runtime_error
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    void* symbol(const char* name) const;     // null where the binary has none
    void* handle() const { return handle_; }  // dlopen's, or null for a Mac slice
    bool isMacBundle() const { return image_ != nullptr; }

private:
    void* handle_ = nullptr;
    std::unique_ptr<macho::Image> image_;
};
