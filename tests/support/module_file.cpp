/*
 * Opens a binary through one of two loaders, chosen by the file's leading magic, and sends symbol
 * lookups to that same loader.
 */
#include "module_file.h"

#include <dlfcn.h>

#include <stdexcept>

ModuleFile::ModuleFile(const std::string& path) {
    if (macho::isUniversal(path)) {
        image_ = macho::Image::open(path);
        return;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
}

ModuleFile::~ModuleFile() {
    // Null for a universal file, whose mapping is released by image_.
    if (handle_) dlclose(handle_);
}

void* ModuleFile::symbol(const char* name) const { return image_ ? image_->symbol(name) : dlsym(handle_, name); }
