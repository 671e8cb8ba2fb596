#include "resources/ResourceClass.h"

#include "resources/ResourceDriver.h"
#include "types/ResourceBase.h"

ResourceHandler::ResourceHandler(const WeakPtr<Object>& driver, ResourceCallback function)
    : mDriver(driver), mFunction(function) {}

bool ResourceHandler::IsBound() const { return mDriver.IsValid() && mFunction != nullptr; }

ResourceDriver* ResourceHandler::GetOwner() const {
    Object* object = mDriver.Get();
    return object ? static_cast<ResourceDriver*>(object) : nullptr;
}

bool ResourceHandler::Call(ResourceEvent event, const SmartPtr<Object>& resource) const {
    ResourceDriver* driver = GetOwner();
    if (!driver || !mFunction) return false;
    WeakPtr<ResourceBase> weak;
    if (ObjectCast<ResourceBase>(resource.Get())) weak = WeakPtr<ResourceBase>(resource.GetNode());
    return (driver->*mFunction)(event, weak);
}

void ResourceHandler::Reset() {
    mDriver.Reset();
    mFunction = nullptr;
}
