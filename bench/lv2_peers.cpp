// One LV2 plug-in, found by its URI on LV2_PATH as a host finds it, run in calls of 512 frames at
// 48 kHz on music (bench/programme.h: each call the next window, the left channel to the first
// audio input, the right to the second, and so on), with every control input at its default or at a
// fraction of its range between its minimum and maximum (rounded where the port takes whole
// numbers; toggles and enumerations, such as a bypass or a mode, stay at their defaults). Prints
// the best of five runs in ns per frame and the plug-in's audio inputs; nothing, and exits 1,
// when the plug-in cannot be run.
//   velostra_lv2_peers URI default|FRACTION [FRAMES]
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programme.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr size_t kAtomCapacity = 8192;

// The URID map the plug-ins may ask for.
class Urids {
public:
    LV2_URID map(const char* uri) {
        const auto [it, added] = ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
        return it->second;
    }
    static LV2_URID mapOf(LV2_URID_Map_Handle self, const char* uri) { return static_cast<Urids*>(self)->map(uri); }

private:
    std::map<std::string, LV2_URID> ids_;
};

struct WorldDeleter {
    void operator()(LilvWorld* w) const { lilv_world_free(w); }
};
struct NodeDeleter {
    void operator()(LilvNode* n) const { lilv_node_free(n); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

int usage() {
    std::fprintf(stderr, "usage: velostra_lv2_peers URI default|FRACTION [FRAMES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const bool atDefaults = std::strcmp(argv[2], "default") == 0;
    char* end = nullptr;
    const double fraction = atDefaults ? 0.0 : std::strtod(argv[2], &end);
    if (!atDefaults && (end == argv[2] || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0))) return usage();
    const long long frames = argc == 4 ? std::atoll(argv[3]) : 4800000;
    if (frames < kBlock) return usage();

    std::unique_ptr<LilvWorld, WorldDeleter> world(lilv_world_new());
    lilv_world_load_all(world.get());
    const Node uri(lilv_new_uri(world.get(), argv[1]));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri.get());
    if (!plugin) {
        std::fprintf(stderr, "%s: no such plug-in on LV2_PATH\n", argv[1]);
        return 1;
    }

    auto node = [&](const char* u) { return Node(lilv_new_uri(world.get(), u)); };
    const Node audio = node(LV2_CORE__AudioPort), control = node(LV2_CORE__ControlPort), cv = node(LV2_CORE__CVPort),
               atom = node(LV2_ATOM__AtomPort), input = node(LV2_CORE__InputPort), integer = node(LV2_CORE__integer),
               toggled = node(LV2_CORE__toggled), enumeration = node(LV2_CORE__enumeration);

    Urids urids;
    LV2_URID_Map map{&urids, Urids::mapOf};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
    if (!instance) {
        std::fprintf(stderr, "%s: instantiation failed\n", argv[1]);
        return 1;
    }

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    std::vector<std::vector<float>> buffers(ports);
    std::vector<std::vector<uint8_t>> atoms(ports);
    std::vector<float> controls(ports);
    std::vector<uint32_t> audioInputs;  // port indices
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool in = lilv_port_is_a(plugin, port, input.get());
        if (lilv_port_is_a(plugin, port, control.get())) {
            float value = std::isnan(defaults[p]) ? 0.0f : defaults[p];
            const bool choice = lilv_port_has_property(plugin, port, toggled.get()) ||
                                lilv_port_has_property(plugin, port, enumeration.get());
            if (!atDefaults && !choice && !std::isnan(minimum[p]) && !std::isnan(maximum[p])) {
                value = static_cast<float>(minimum[p] + fraction * (maximum[p] - minimum[p]));
                if (lilv_port_has_property(plugin, port, integer.get())) value = std::round(value);
            }
            controls[p] = in ? value : 0.0f;
            lilv_instance_connect_port(instance, p, &controls[p]);
        } else if (lilv_port_is_a(plugin, port, audio.get()) || lilv_port_is_a(plugin, port, cv.get())) {
            buffers[p].assign(kBlock, 0.0f);
            if (in && lilv_port_is_a(plugin, port, audio.get())) audioInputs.push_back(p);
            lilv_instance_connect_port(instance, p, buffers[p].data());
        } else if (lilv_port_is_a(plugin, port, atom.get())) {
            // An empty sequence in; room for one out.
            atoms[p].assign(kAtomCapacity, 0);
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[p].data());
            sequence->atom.size = in ? sizeof(LV2_Atom_Sequence_Body) : kAtomCapacity - sizeof(LV2_Atom);
            sequence->atom.type = urids.map(in ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
            lilv_instance_connect_port(instance, p, sequence);
        } else {
            lilv_instance_connect_port(instance, p, nullptr);
        }
    }

    // The inputs read the programme in place, a new window every call, as a host connects its
    // buffers before each run; no plug-in writes to an input port.
    bench::Programme<float> programme(bench::Material::kMusic, kBlock);
    auto nextWindow = [&] {
        programme.next(kBlock);
        for (size_t k = 0; k < audioInputs.size(); ++k) {
            lilv_instance_connect_port(instance, audioInputs[k],
                                       const_cast<float*>(k % 2 ? programme.right() : programme.left()));
        }
    };
    lilv_instance_activate(instance);
    double best = std::numeric_limits<double>::infinity();
    const long long calls = frames / kBlock;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (long long call = 0; call < calls; ++call) {
            nextWindow();
            lilv_instance_run(instance, kBlock);
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::fmin(best, took.count() / static_cast<double>(calls * kBlock));
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    std::printf("%.2f %zu\n", best, audioInputs.size());
    return 0;
}
