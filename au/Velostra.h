#pragma once

#include "AUEffectBase.h"
#include "block_coefficients.h"
#include "channel_state.h"

// 0x10000 for 1.0.0: the major number in the upper 16 bits, the minor in 8 to 15, the patch in 0 to 7.
constexpr UInt32 kVelostraVersion =
    (VELOSTRA_VERSION_MAJOR << 16) | (VELOSTRA_VERSION_MINOR << 8) | VELOSTRA_VERSION_PATCH;

// The Audio Unit effect: four global parameters on the published scale, one kernel per channel.
class Velostra : public AUEffectBase {
public:
    explicit Velostra(ComponentInstance component);
    ~Velostra() override = default;

    OSStatus Version() override { return kVelostraVersion; }
    OSStatus Initialize() override;
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override { return true; }
    AUKernelBase* NewKernel() override;

    // One channel of the effect: its own coefficients per call, the noise in extended precision,
    // and a fresh seed on every reset.
    class VelostraKernel : public AUKernelBase {
    public:
        explicit VelostraKernel(AUEffectBase* inAudioUnit) : AUKernelBase(inAudioUnit) {}
        void Reset() override;
        void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels,
                     bool& ioSilence) override;
        // Two channels through the lanes of one, each with its own state and its own bits.
        bool ProcessPair(AUKernelBase& inSecond, const Float32* inSourceP, Float32* inDestP,
                         const Float32* inSecondSourceP, Float32* inSecondDestP, UInt32 inFramesToProcess,
                         UInt32 inNumChannels, bool& ioSilence) override;

    private:
        velostra::BlockCoefficients coefficients() const;

        velostra::ChannelState state;
    };
};
