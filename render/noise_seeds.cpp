/*
 * Hands out noise seeds by index from a list that grows under a mutex, so index k gets the k-th
 * draw in whatever order callers ask.
 */
#include "noise_seeds.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "channel_state.h"

namespace velostra::render {

NoiseSeeds drawnSeeds(std::function<int()> draw) {
    struct Drawn {
        std::mutex mutex;
        std::function<int()> draw;
        std::vector<uint32_t> seeds;
    };
    // Copies of the returned function share this one list.
    auto drawn = std::make_shared<Drawn>();
    drawn->draw = std::move(draw);
    return [drawn](size_t k) {
        const std::lock_guard<std::mutex> lock(drawn->mutex);
        while (drawn->seeds.size() <= k) drawn->seeds.push_back(drawNoiseSeed(drawn->draw));
        return drawn->seeds[k];
    };
}

NoiseSeeds runtimeSeeds() {
    return drawnSeeds([] { return std::rand(); });
}

}  // namespace velostra::render
