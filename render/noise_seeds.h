#pragma once

// The noise seeds that new plug-in instances draw, in order. A file of more than two channels is
// rendered as pairs (1-2, 3-4, ...; an odd last channel as mono), each pair one instance: pair k
// starts from seeds 2k and 2k + 1, as the k-th of as many instances created one after another
// would. Every file of a run starts from the same seeds.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velostra::render {

// The k-th seed; safe to call from any thread.
using NoiseSeeds = std::function<uint32_t(size_t k)>;

// The seeds drawn from `draw`, a generator of non-negative ints as rand() is, each drawn once
// when first asked for, so that files rendered in parallel all start alike.
NoiseSeeds drawnSeeds(std::function<int()> draw);

// The seeds of this runtime's rand(), which velostra-render takes as it starts.
NoiseSeeds runtimeSeeds();

}  // namespace velostra::render
