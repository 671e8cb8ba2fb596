#include "net/DemoDriver.h"

#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(DemoDriver, NetDriverImpl, "/NE/Types/Net/")
