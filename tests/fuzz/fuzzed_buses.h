#pragma once

// The buffers a fuzzed process call hands over: four of 64 samples, the outputs in place or not,
// and now and then a bus with fewer channels or a missing output, as careless hosts send them.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

template <typename Sample>
struct FuzzedBuses {
    std::vector<Sample*> ins, outs;
};

template <typename Sample>
FuzzedBuses<Sample> anyBuses(FuzzedDataProvider& in, std::vector<Sample> (&buffers)[4]) {
    const bool inPlace = in.ConsumeBool();
    FuzzedBuses<Sample> b{{buffers[0].data(), buffers[1].data()},
                          {buffers[inPlace ? 0 : 2].data(), buffers[inPlace ? 1 : 3].data()}};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: b.ins.resize(in.ConsumeIntegralInRange<size_t>(0, 2)); break;
        case 1: b.outs[in.ConsumeIntegralInRange(0, 1)] = nullptr; break;
        default: break;
    }
    return b;
}
