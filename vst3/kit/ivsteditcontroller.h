/*
 * Lets a host list parameters, convert their values between normalized, plain and text forms, and
 * keep the controller in step with the processor. Parameters are listed by index, but the calls
 * that handle values take the id from ParameterInfo. Calls on IComponentHandler run the other way,
 * from the plug-in to the host.
 */
#pragma once

// The edit controller: parameter descriptions, value texts and the controller's view of state.
#include <cstddef>

#include "ivstcomponent.h"
#include "ivstparameterchanges.h"

namespace Steinberg {

class IPlugView;

namespace Vst {

constexpr const char* kVstComponentControllerClass = "Component Controller Class";

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values: 0 is continuous and 1 is a switch.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

// The id and three 256-byte texts end at 772, and stepCount fills up to 776, so the double is
// aligned without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, defaultNormalizedValue) == 776, "ParameterInfo");

class IComponentHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;
    static constexpr FUID iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
};

class IEditController : public IPluginBase {
public:
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    // IComponent declares setState and getState with the same signatures, so a class deriving
    // directly from both has one override for both slots.
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The array parameter is really a pointer: the 128-character limit, terminator included, is
    // the writer's to keep.
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    // A null result means the plug-in has no editor of its own.
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;
    static constexpr FUID iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
};

}  // namespace Vst
}  // namespace Steinberg
