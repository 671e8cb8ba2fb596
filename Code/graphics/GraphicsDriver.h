#pragma once
// GraphicsDriver ("/NE/Types/GraphicsRes/GraphicsDriver"): the device layer
// under the render system, a resource driver. The render and driver code
// brings its implementations; this header holds what they share: the
// target-space transform, a scoped device lock, the render-state block's
// construction and validity check and the spatial query result record.
#include "Base/Math/Matrix.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceDriver.h"

class GraphicsDriver : public ResourceDriver {
    NS_DECLARE_CLASS(GraphicsDriver, ResourceDriver)
public:
    // Serialises device work between threads.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The size of a render target in pixels (null target: the back buffer).
    virtual void GetTargetSize(uint32& width, uint32& height, Object* target) const = 0;

    // The matrix that moves clip space so (x, y) becomes the top-left corner
    // of a target: with pixelUnits the offset is in pixels, else in halves
    // of the target; snap floors it to whole pixels; scale then maps one
    // unit to one pixel. A target with no pixels answers the identity.
    void GetTargetTransform(float x, float y, Object* target, bool snap, bool scale, bool pixelUnits,
                            Matrix44& out) const;
};

inline ObjectType* GraphicsDriver::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GraphicsDriver, true>("/NE/Types/GraphicsRes/", "GraphicsDriver",
                                                                &ResourceDriver::GetTypeDesc);
}

// The transform for a target of width x height pixels (see
// GraphicsDriver::GetTargetTransform).
void ComputeTargetTransform(float x, float y, uint32 width, uint32 height, bool snap, bool scale, bool pixelUnits,
                            Matrix44& out);

// Holds the driver's lock for its scope; a driver that is gone is neither
// locked nor unlocked.
class ScopedDriverLock {
public:
    explicit ScopedDriverLock(const WeakPtr<GraphicsDriver>& driver) : mDriver(driver) {
        if (SmartPtr<GraphicsDriver> live = mDriver.Lock()) live->Lock();
    }
    ~ScopedDriverLock() {
        if (SmartPtr<GraphicsDriver> live = mDriver.Lock()) live->Unlock();
    }
    ScopedDriverLock(const ScopedDriverLock&) = delete;
    ScopedDriverLock& operator=(const ScopedDriverLock&) = delete;

private:
    WeakPtr<GraphicsDriver> mDriver;
};
