#pragma once

// One plug-in format as the conformance suite drives it: a fresh instance, a block with timed
// parameter changes, the parameter list and its texts, the saved state. Each adapter only turns
// these into its format's calls, through the format's test host.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace conformance {

constexpr uint32_t kBypassId = 0x62797073;  // 'byps'

struct Change {
    uint32_t id;
    int32_t frame;
    double value;
};

struct ParameterInfo {
    uint32_t id;
    std::string name;
    double defaultValue;
    bool bypass;
};

class Format {
public:
    virtual ~Format() = default;
    // A new instance (its noise drawn after srand(1), as the VST 2 the suite compares with), then
    // started at `rate` for the sample size. False when the format refuses the rate.
    virtual bool start(double rate, bool doubles) = 0;
    // One block: any channel counts, changes in time order. False when the call fails.
    virtual bool process(const std::vector<float*>& in, const std::vector<float*>& out, int32_t frames,
                         const std::vector<Change>& changes) = 0;
    virtual bool process(const std::vector<double*>& in, const std::vector<double*>& out, int32_t frames,
                         const std::vector<Change>& changes) = 0;
    virtual int parameterCount() = 0;
    virtual ParameterInfo info(int index) = 0;
    virtual double value(uint32_t id) = 0;
    virtual bool text(uint32_t id, double value, std::string& text) = 0;
    virtual bool valueOf(uint32_t id, const std::string& text, double& value) = 0;
    // The state as the format saves it, and where the instance's own bytes start in it.
    virtual std::vector<unsigned char> save() = 0;
    virtual size_t stateHeaderBytes() const = 0;
    virtual bool load(const std::vector<unsigned char>& state) = 0;
};

std::unique_ptr<Format> vst3Format(const std::string& path);
std::unique_ptr<Format> clapFormat(const std::string& path);

}  // namespace conformance
