#pragma once

#include "runtime/DataRef.h"
#include "runtime/RuntimeString.h"
#include "runtime/Types.h"

#include <functional>
#include <memory>

namespace ORVA
{

/** Hands attached memory back to whoever attached it: (ref id, memory). */
using ReleaseCallback = std::function<void(const char* id, void* data)>;

/** The engine's record of one external data ref of the installed patcher. */
class ExternalDataRef
{
public:
    ExternalDataRef(Index refIndex, DataRef* ref);

    /** Points the ref at new memory; hands the memory it replaces back
        through the current callback and frees runtime-owned memory. */
    void updateData(void* data, Index byteSize, const DataType& type);
    /** updateData, then the callback that came with the memory is kept. */
    void attach(void* data, Index byteSize, const DataType& type, ReleaseCallback callback);
    /** Hands the attached memory back and leaves the ref without memory. */
    void releaseData(ReleaseCallback callback);
    /** Re-links the record to a new patcher's ref of the same name. */
    void relink(Index refIndex, DataRef* ref);

    const char* getName() const { return name.c_str(); }

    Index index = 0;
    DataRef* dataRef = nullptr;
    String name;
    String file;
    String tag;
    void* lastData = nullptr;
    ReleaseCallback releaseCallback;
};

/** A queued attach (1) or release (2) request. */
struct ExternalDataEvent
{
    enum Action : Int
    {
        Attach = 1,
        Release = 2
    };

    std::shared_ptr<String> id;
    void* data = nullptr;
    Index byteSize = 0;
    DataType type;
    Int action = Attach;
    ReleaseCallback releaseCallback;
};

/** An optional hook around each block's external data. */
class ExternalDataHandler
{
public:
    using UpdateFunction =
        std::function<void(Index position, void* data, Index byteSize, const DataType& type)>;
    using ReleaseFunction = std::function<void(Index position)>;

    virtual ~ExternalDataHandler() = default;
    virtual void onBeginProcess(Index count, ExternalDataRef* const* refs, const UpdateFunction& update,
                                const ReleaseFunction& release) = 0;
    virtual void onEndProcess(Index count, ExternalDataRef* const* refs) = 0;
};

} // namespace ORVA
