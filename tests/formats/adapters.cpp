/*
 * Drives a VST 3 and a CLAP binary through one common interface, so that the same test cases can
 * run against both. Each adapter loads its binary when constructed, and its start() builds a fresh
 * plug-in instance that the other calls then use, so start() has to come first. Blocks of either
 * sample width go through one private template, which turns the flat list of changes into the
 * format's own form. Failures come back as false, an empty state or a value of -1.
 */
#include <cstdlib>
#include <cstring>
#include <map>

#include "clap_host.h"
#include "format_adapter.h"
#include "vst3_host.h"

namespace conformance {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Keeps the low byte of each UTF-16 unit, which is enough for ASCII titles and texts, and stops at
// the terminating zero.
std::string narrow(const char16* text) {
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

class Vst3 final : public Format {
public:
    explicit Vst3(const std::string& path) : module_(path) {}

    bool start(double rate, bool doubles) override {
        // The old instance goes before the seed is set, so nothing it does while closing can use
        // up random numbers meant for the new one. The tests seed their VST 2 effect with 1 as
        // well, just before creating it.
        plugin_.reset();
        std::srand(1);
        plugin_ = std::make_unique<vst3host::Plugin>(module_);
        plugin_->component->activateBus(kAudio, kInput, 0, true);
        plugin_->component->activateBus(kAudio, kOutput, 0, true);
        // VST 3 takes the sample size, the largest block and the rate only while the component is
        // inactive, so this precedes setActive. A refused setup leaves the new instance inactive.
        ProcessSetup setup{kRealtime, doubles ? kSample64 : kSample32, 65536, rate};
        if (plugin_->processor->setupProcessing(setup) != kResultOk) return false;
        plugin_->component->setActive(true);
        plugin_->processor->setProcessing(true);
        return true;
    }
    bool process(const std::vector<float*>& in, const std::vector<float*>& out, int32_t frames,
                 const std::vector<Change>& changes) override {
        return run(in, out, frames, changes);
    }
    bool process(const std::vector<double*>& in, const std::vector<double*>& out, int32_t frames,
                 const std::vector<Change>& changes) override {
        return run(in, out, frames, changes);
    }
    int parameterCount() override { return plugin_->controller->getParameterCount(); }
    ParameterInfo info(int index) override {
        // Needs the Vst:: prefix: the bare name finds the adapter's own ParameterInfo, the return
        // type, first.
        Vst::ParameterInfo i{};
        if (plugin_->controller->getParameterInfo(index, i) != kResultOk) return {~0u, "", -1.0, false};
        return {i.id, narrow(i.title), i.defaultNormalizedValue, (i.flags & Vst::ParameterInfo::kIsBypass) != 0};
    }
    double value(uint32_t id) override {
        // The controller shows what the processor was given only through the state: read it back.
        const std::vector<unsigned char> state = save();
        // The first four values, the bypass, then any later parameter's value.
        const size_t at = id == kBypassId ? 16 : 4 * id + (id >= 4 ? 4 : 0);
        // Stays -1 when the state is empty or ends before the value: parameter 3 is read at byte
        // 12, but parameter 4 at byte 20 needs a state of at least 24 bytes.
        float v = -1.0f;
        if (at + 4 <= state.size()) std::memcpy(&v, state.data() + at, 4);
        return v;
    }
    bool text(uint32_t id, double value, std::string& text) override {
        String128 s{};
        if (plugin_->controller->getParamStringByValue(id, value, s) != kResultOk) return false;
        text = narrow(s);
        return true;
    }
    bool valueOf(uint32_t id, const std::string& text, double& value) override {
        // A widened copy, since the controller's call takes a pointer to mutable, zero-terminated
        // UTF-16.
        std::u16string s(text.begin(), text.end());
        return plugin_->controller->getParamValueByString(id, s.data(), value) == kResultOk;
    }
    std::vector<unsigned char> save() override {
        vst3host::MemoryStream stream;
        if (plugin_->component->getState(&stream) != kResultOk) return {};
        return {stream.bytes().begin(), stream.bytes().end()};
    }
    size_t stateHeaderBytes() const override { return 0; }
    bool load(const std::vector<unsigned char>& state) override {
        vst3host::MemoryStream stream(std::vector<char>(state.begin(), state.end()));
        return plugin_->component->setState(&stream) == kResultOk;
    }

private:
    template <typename Sample>
    bool run(const std::vector<Sample*>& in, const std::vector<Sample*>& out, int32_t frames,
             const std::vector<Change>& changes) {
        // A queue per parameter, in the order of their first change.
        vst3host::ParamChanges queues;
        // The map sorts by ID, so the order of first appearance is kept apart: changes to 2, 0, 2
        // give a queue for 2 with two points, then one for 0.
        std::vector<uint32_t> ids;
        std::map<uint32_t, std::vector<vst3host::Point>> points;
        for (const Change& c : changes) {
            if (!points.count(c.id)) ids.push_back(c.id);
            points[c.id].push_back({c.frame, c.value});
        }
        for (uint32_t id : ids) queues.add(id, points[id]);
        return vst3host::process<Sample>(plugin_->processor, in, out, frames, &queues) == kResultOk;
    }

    // Declared before the instance so that it is destroyed after it: the plug-in's code has to
    // stay loaded until the instance is gone.
    vst3host::Module module_;
    std::unique_ptr<vst3host::Plugin> plugin_;
};

class Clap final : public Format {
public:
    explicit Clap(const std::string& path) : module_(path) {}

    // The precision is not needed here, as run() picks the sample type block by block. Activation
    // comes before start_processing, as CLAP demands.
    bool start(double rate, bool) override {
        plugin_.reset();
        std::srand(1);
        plugin_ = std::make_unique<claphost::Plugin>(module_, host_);
        if (!plugin_->activate(rate, 1, 65536)) return false;
        return plugin_->plugin->start_processing(plugin_->plugin);
    }
    bool process(const std::vector<float*>& in, const std::vector<float*>& out, int32_t frames,
                 const std::vector<Change>& changes) override {
        return run(in, out, frames, changes);
    }
    bool process(const std::vector<double*>& in, const std::vector<double*>& out, int32_t frames,
                 const std::vector<Change>& changes) override {
        return run(in, out, frames, changes);
    }
    int parameterCount() override { return static_cast<int>(plugin_->params->count(plugin_->plugin)); }
    ParameterInfo info(int index) override {
        clap_param_info_t i{};
        if (!plugin_->params->get_info(plugin_->plugin, static_cast<uint32_t>(index), &i))
            return {~0u, "", -1.0, false};
        return {i.id, i.name, i.default_value, (i.flags & CLAP_PARAM_IS_BYPASS) != 0};
    }
    double value(uint32_t id) override {
        // Asked of the plug-in directly, without going through a saved state; -1 remains if the
        // call writes nothing.
        double v = -1.0;
        plugin_->params->get_value(plugin_->plugin, id, &v);
        return v;
    }
    bool text(uint32_t id, double value, std::string& text) override {
        char s[64];
        if (!plugin_->params->value_to_text(plugin_->plugin, id, value, s, sizeof s)) return false;
        text = s;
        return true;
    }
    bool valueOf(uint32_t id, const std::string& text, double& value) override {
        return plugin_->params->text_to_value(plugin_->plugin, id, text.c_str(), &value);
    }
    std::vector<unsigned char> save() override {
        claphost::OutStream stream;
        if (!plugin_->state->save(plugin_->plugin, stream.stream())) return {};
        return stream.bytes;
    }
    // The parameter values start after eight bytes, so the float at offset 4 among the values is
    // at byte 12 of the state.
    size_t stateHeaderBytes() const override { return 8; }
    bool load(const std::vector<unsigned char>& state) override {
        claphost::InStream stream(state);
        return plugin_->state->load(plugin_->plugin, stream.stream());
    }

private:
    template <typename Sample>
    bool run(const std::vector<Sample*>& in, const std::vector<Sample*>& out, int32_t frames,
             const std::vector<Change>& changes) {
        std::vector<claphost::Change> events;
        // A negative frame becomes 0, because the cast alone would turn -1 into 4294967295. The
        // order is kept as given, and CLAP wants events sorted by time, so callers list changes by
        // frame.
        for (const Change& c : changes) events.push_back({c.id, static_cast<uint32_t>(std::max(c.frame, 0)), c.value});
        const claphost::Events list(events);
        // Only CONTINUE counts as success; other statuses, such as SLEEP or TAIL, give false just
        // as an error does.
        return claphost::process<Sample>(plugin_->plugin, in, out, static_cast<uint32_t>(frames), &list) ==
               CLAP_PROCESS_CONTINUE;
    }

    // The module and the host are declared first and so outlive the instance, which is created
    // from both.
    claphost::Module module_;
    claphost::Host host_;
    std::unique_ptr<claphost::Plugin> plugin_;
};

}  // namespace

// The adapter returned holds a module but no instance until its start() is called.
std::unique_ptr<Format> vst3Format(const std::string& path) { return std::make_unique<Vst3>(path); }
std::unique_ptr<Format> clapFormat(const std::string& path) { return std::make_unique<Clap>(path); }

}  // namespace conformance
