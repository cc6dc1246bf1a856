#pragma once

#include "runtime/DataView.h"
#include "runtime/NullPatcher.h"

#include <memory>
#include <string>
#include <vector>

namespace runtime_test
{
/** A patcher declaring the sound patch's external buffer ids: "buffer_1" to "buffer_27", "envBuffer1" to
    "envBuffer8", "meters" and "wt_display_synced", each a typed float buffer. */
class PatchShapedRefs : public ORVA::NullPatcher
{
public:
    PatchShapedRefs()
    {
        std::vector<std::string> ids;
        for (int i = 1; i <= 27; ++i)
            ids.push_back("buffer_" + std::to_string(i));
        for (int n = 1; n <= 8; ++n)
            ids.push_back("envBuffer" + std::to_string(n));
        ids.push_back("meters");
        ids.push_back("wt_display_synced");
        for (const auto& id : ids)
        {
            refs.push_back(std::make_unique<ORVA::DataRef>(id.c_str(), false));
            ORVA::Float32Buffer view(refs.back().get());
        }
    }
    ORVA::Index getNumDataRefs() const override { return refs.size(); }
    ORVA::DataRef* getDataRef(ORVA::DataRefIndex i) override
    {
        return i < refs.size() ? refs[i].get() : nullptr;
    }

    std::vector<std::unique_ptr<ORVA::DataRef>> refs;
};

inline ORVA::PatcherFactoryFunction patchShapedFactory(ORVA::PlatformInterface*)
{
    return []() -> ORVA::PatcherInterface* { return new PatchShapedRefs(); };
}
} // namespace runtime_test
