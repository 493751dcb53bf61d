#pragma once

// What an output file is: the container its name's extension chooses, and the encoding of its
// samples, independent of the precision the effect runs in.
#include <initializer_list>
#include <string>

namespace velostra::render {

struct Encoding {
    const char* name;  // as --encoding takes it
    int subtype;       // libsndfile's SF_FORMAT_ subtype
    int bits;          // the integer word length; 0 for float and compressed encodings
};

// The libsndfile container for a path's extension; a device or a FIFO without one (/dev/null)
// takes the input's. Throws std::runtime_error naming the extensions it knows.
int containerForPath(const std::string& path, int inputContainer);

// The encoding to write: the one asked for by name, else the input's where the container holds
// it, else the container's best. Throws std::runtime_error when the container cannot hold it.
Encoding chooseEncoding(int container, int channels, int sampleRate, int inputSubtype, const std::string& asked);

// A path's extension with its dot, in lower case ("" for none), and whether it is one of those given.
std::string lowerExtension(const std::string& path);
bool hasExtension(const std::string& path, std::initializer_list<const char*> extensions);

// The names --encoding takes, for the help text, and whether a name is one of them.
std::string encodingNames();
bool isEncodingName(const std::string& name);

}  // namespace velostra::render
