/*
 * Gives typed access to the memory of a DataRef and counts who holds each view. A view caches
 * values read from the ref, which go stale when the ref changes, until refresh reads them again;
 * the sizing methods let the ref allocate and then refresh. DataViewRef deletes a view with its
 * last holder, while the ref has to outlive its views, because they keep a plain pointer to it.
 * The holder count is a plain integer, so holders on several threads need their own ordering.
 */
#pragma once

#include "runtime/DataRef.h"
#include "runtime/PlatformInterface.h"

namespace ORVA
{

/** Base of the views on a data ref. Views cache the ref's memory pointer,
    channel count and length and grow or reshape the memory on request; they
    never free the ref's memory. refCount counts the holders. */
template <typename T>
class DataView
{
public:
    explicit DataView(DataRef* ref) : dataRef(ref)
    {
        if (ref != nullptr)
            length = ref->byteSize / sizeof(T);
    }
    virtual ~DataView() = default;

    DataView(const DataView&) = delete;
    DataView& operator=(const DataView&) = delete;

    /** length = byteSize / element size. */
    virtual Index refresh()
    {
        length = dataRef != nullptr ? dataRef->byteSize / sizeof(T) : 0;
        return length;
    }

    // Allocates for the size already stored in the ref's requestedByteSize; requestLength is the
    // method that sets it.
    virtual DataView* ensureAllocated()
    {
        if (dataRef != nullptr)
            dataRef->allocateIfNeeded();
        refresh();
        return this;
    }

    // n counts elements: 100 floats request 400 bytes. The length is read back from the ref, so
    // after a failed allocation it still shows the old size.
    virtual DataView* requestLength(Index n)
    {
        if (dataRef != nullptr)
        {
            dataRef->requestedByteSize = n * sizeof(T);
            dataRef->allocateIfNeeded();
        }
        refresh();
        return this;
    }

    DataRef* getDataRef() const { return dataRef; }

    // Starts at 0: a new view belongs to no one until a DataViewRef takes it.
    std::int32_t refCount = 0;
    Index length = 0;
    DataRef* dataRef = nullptr;
};

/** Interleaved frames of T; frame i, channel c is element i * channels + c. */
template <typename T>
class InterleavedAudioBuffer : public DataView<T>
{
public:
    static constexpr DataType::Kind elementKind()
    {
        return sizeof(T) == sizeof(float) ? DataType::Float32Audio : DataType::Float64Audio;
    }

    // A ref that has a type is read as it stands. An untyped one is claimed for this element size
    // with 0 channels, so the length stays 0 until a channel count is given.
    explicit InterleavedAudioBuffer(DataRef* ref) : DataView<T>(ref)
    {
        if (ref == nullptr)
            return;
        if (ref->type.kind != DataType::Untyped)
        {
            channels = ref->type.channels;
            data = reinterpret_cast<T*>(ref->data);
            // The length counts frames: 4096 bytes of float in 2 channels give 4096 / 4 / 2 = 512.
            // The test avoids a division by zero for a ref without channels.
            this->length = channels != 0 ? ref->byteSize / sizeof(T) / channels : 0;
        }
        else
        {
            ref->type.kind = elementKind();
            ref->type.channels = 0;
            ref->type.sampleRate = 44100.0;
            this->length = 0;
        }
    }

    Index refresh() override
    {
        DataRef* ref = this->dataRef;
        if (ref == nullptr)
        {
            channels = 0;
            data = nullptr;
            this->length = 0;
            return 0;
        }
        channels = ref->type.channels;
        data = reinterpret_cast<T*>(ref->data);
        this->length = channels != 0 ? ref->byteSize / sizeof(T) / channels : 0;
        return this->length;
    }

    // Applies requestedChannels, where 0 means no request, and allocates whatever
    // requestedByteSize already holds.
    InterleavedAudioBuffer* ensureAllocated() override
    {
        DataRef* ref = this->dataRef;
        if (requestedChannels == 0 || ref == nullptr)
            return this;
        // Samples interleaved for another channel count would land in the wrong frames, so they
        // are cleared before the new count applies.
        if (channels != 0 && channels != requestedChannels && ref->data != nullptr)
            platformInterface->memset(ref->data, 0, ref->byteSize);
        // Has to precede refresh, which reads the channel count back from the ref.
        ref->type.channels = requestedChannels;
        refresh();
        ref->allocateIfNeeded();
        refresh();
        return this;
    }

    // n counts frames: 512 frames of 2 float channels request 512 x 2 x 4 = 4096 bytes. With 0
    // channels the request is 0 bytes, which allocateIfNeeded ignores, so the channel count has to
    // be set first.
    InterleavedAudioBuffer* requestLength(Index n) override
    {
        DataRef* ref = this->dataRef;
        if (ref != nullptr)
        {
            ref->requestedByteSize = n * channels * sizeof(T);
            ref->allocateIfNeeded();
        }
        refresh();
        return this;
    }

    /** Reshapes to n channels keeping the frame count; the contents become zeros. */
    virtual InterleavedAudioBuffer* setChannelCount(Index n)
    {
        DataRef* ref = this->dataRef;
        if (n == channels || ref == nullptr)
            return this;
        // Saved now because the refresh below divides the old bytes by the new channel count: 512
        // frames of 2 channels would read as 256 frames of 4.
        const Index frames = this->length;
        ref->type.channels = n;
        refresh();
        channels = n;
        // Sets byteSize to 0 and owned to false, so allocateIfNeeded takes zeroed memory instead
        // of copying samples in the old layout.
        ref->releaseMemory();
        ref->requestedByteSize = frames * n * sizeof(T);
        ref->allocateIfNeeded();
        refresh();
        return this;
    }

    Index getChannels() const { return channels; }
    T* getData() const { return data; }

    Index requestedChannels = 0;
    Index channels = 0;
    T* data = nullptr;
};

class Float32Buffer : public InterleavedAudioBuffer<float>
{
public:
    using InterleavedAudioBuffer<float>::InterleavedAudioBuffer;

    // The narrower return type lets calls be chained without losing the concrete buffer type.
    Float32Buffer* ensureAllocated() override
    {
        InterleavedAudioBuffer<float>::ensureAllocated();
        return this;
    }
    Float32Buffer* setChannelCount(Index n) override
    {
        InterleavedAudioBuffer<float>::setChannelCount(n);
        return this;
    }
};

class Float64Buffer : public InterleavedAudioBuffer<double>
{
public:
    using InterleavedAudioBuffer<double>::InterleavedAudioBuffer;

    Float64Buffer* ensureAllocated() override
    {
        InterleavedAudioBuffer<double>::ensureAllocated();
        return this;
    }
    Float64Buffer* setChannelCount(Index n) override
    {
        InterleavedAudioBuffer<double>::setChannelCount(n);
        return this;
    }
};

/** A view on the current ref of a multi-ref. */
template <typename T>
class MultiBuffer : public InterleavedAudioBuffer<T>
{
public:
    // Binds to the ref that is current now; refresh goes on reading that ref even if the
    // multi-ref's current index moves later.
    explicit MultiBuffer(MultiDataRef* multi)
        : InterleavedAudioBuffer<T>(multi != nullptr ? multi->getCurrent() : nullptr), multiRef(multi)
    {
        this->refresh();
    }

    MultiDataRef* multiRef = nullptr;
};

class Float32MultiBuffer : public MultiBuffer<float>
{
public:
    using MultiBuffer<float>::MultiBuffer;
};

/** A counted reference to a view: holding it adds one to the view's
    refCount; releasing the last holder deletes the view (never the ref). */
template <typename T, typename View>
class DataViewRef
{
public:
    DataViewRef() = default;
    explicit DataViewRef(View* v) : view(v) { retain(); }
    DataViewRef(const DataViewRef& other) : view(other.view) { retain(); }
    DataViewRef(DataViewRef&& other) noexcept : view(other.view) { other.view = nullptr; }
    virtual ~DataViewRef() { release(); }

    DataViewRef& operator=(const DataViewRef& other)
    {
        if (other.view != view)
        {
            View* old = view;
            view = other.view;
            retain();
            drop(old);
        }
        return *this;
    }

    DataViewRef& operator=(DataViewRef&& other) noexcept
    {
        if (this != &other)
        {
            // When both hold the same view, its count goes from 2 to 1 here, and the share taken
            // over from other is the one that remains.
            release();
            view = other.view;
            other.view = nullptr;
        }
        return *this;
    }

    /** Stores a new view, releasing the one it replaces. */
    DataViewRef& operator=(View* v)
    {
        if (v != view)
        {
            View* old = view;
            view = v;
            retain();
            drop(old);
        }
        return *this;
    }

    View* operator->() const { return view; }
    View& operator*() const { return *view; }
    View* get() const { return view; }
    explicit operator bool() const { return view != nullptr; }

private:
    void retain()
    {
        if (view != nullptr)
            ++view->refCount;
    }
    static void drop(View* v)
    {
        if (v != nullptr && --v->refCount <= 0)
            delete v;
    }
    void release()
    {
        drop(view);
        view = nullptr;
    }

    View* view = nullptr;
};

using Float32BufferRef = DataViewRef<float, Float32Buffer>;
using Float32MultiBufferRef = DataViewRef<float, Float32MultiBuffer>;
using Float64BufferRef = DataViewRef<double, Float64Buffer>;

} // namespace ORVA
