/*
 * Everything a host calls on the plug-in lands on one object, which keeps two sets of values:
 * instance_, which process() renders from, and controllerValues_, which the controller methods
 * read and write. Automation reaches only the first, through the queues given to process(), and
 * setParamNormalized only the second. Loading a processor state sets both, while setComponentState
 * parses the same bytes and updates just the controller's. The object is born with one reference,
 * which its creator drops after querying the interface it wants.
 */
#pragma once

#include <atomic>

#include "ivstaudioprocessor.h"
#include "ivsteditcontroller.h"
#include "plugin_instance.h"

// IComponent and IEditController each have a setState and a getState slot with the same C++
// signature, which one override would serve both. These two bases give each pair its own names.
class ComponentStateSlots : public Steinberg::Vst::IComponent {
public:
    virtual Steinberg::tresult setProcessorState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult getProcessorState(Steinberg::IBStream* state) = 0;
    // Final, because a setState or getState declared in the plug-in class would override the slots
    // of both bases at once; this turns that into a compile error.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return setProcessorState(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return getProcessorState(state); }
};

// The stream here is the controller's own state. The processor's state reaches the controller
// through setComponentState instead.
class ControllerStateSlots : public Steinberg::Vst::IEditController {
public:
    virtual Steinberg::tresult setControllerState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult getControllerState(Steinberg::IBStream* state) = 0;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return setControllerState(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return getControllerState(state); }
};

// The VST 3 plug-in: one object that is its own edit controller, with a stereo main bus each way,
// over the format-neutral instance (the VST 2's parameters, IDs their indices and normalized values
// their stored values, a bypass, the VST 2's state bytes); parameter changes split a block at their
// sample offsets.
class VelostraVst3 final : public ComponentStateSlots,
                           public Steinberg::Vst::IAudioProcessor,
                           public Steinberg::Vst::IProcessContextRequirements,
                           public ControllerStateSlots {
public:
    // Includes the bypass, so it is larger than kNumParameters and bounds every index into
    // controllerValues_.
    static constexpr Steinberg::int32 kParameterCount = velostra::PluginInstance::kParameterCount;

    // Copies the instance's starting values, so getParamNormalized has an answer before any state
    // is loaded.
    VelostraVst3();

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    // One count serves every interface of the object. In createInstance it goes 1, 2 with
    // queryInterface, then 1 for the host; if the interface is refused it goes from 1 to 0 and the
    // object is deleted.
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase, for the component and the controller alike
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // Parses into locals first, so a stream that cannot be read leaves both sets of values as they
    // were.
    Steinberg::tresult setProcessorState(Steinberg::IBStream* state) override;
    Steinberg::tresult getProcessorState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    // The sample size is checked before the rate, so a refused size leaves the rate unchanged too.
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    // Rendering pulls the changes from the merged queues. With points at 0 and 64 in the first
    // queue and 64 in the second, the order is first at 0, first at 64, second at 64. Without a
    // usable channel pair each way the changes are still handed on, with a null input.
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult setControllerState(Steinberg::IBStream* state) override;
    Steinberg::tresult getControllerState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::String128 string) override;
    // Accepts ASCII text of up to 63 characters; longer or other text gives kResultFalse.
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    // The bypass and unknown IDs have no plain scale here and pass through unchanged, as in the
    // reverse conversion.
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    // Stores the value as given, without clamping, and does not touch what process() renders.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

private:
    // Private, so the object cannot live on the stack or be deleted from outside. The interfaces
    // have no virtual destructor, so deletion has to happen in release(), where the full type is
    // known.
    ~VelostraVst3() = default;  // released through release()

    // Shared by setProcessorState and setComponentState; static, as it only fills the caller's
    // variables.
    static bool readState(Steinberg::IBStream* state, float (&values)[velostra::kNumParameters], bool& bypassed);
    void showInController(const float (&values)[velostra::kNumParameters], bool bypassed);

    // Starts at one, the creator's own reference.
    std::atomic<Steinberg::uint32> references_{1};
    velostra::PluginInstance instance_;
    double controllerValues_[kParameterCount];  // what the controller shows; the UI thread's
};
