#include "types/ReplicatedVar.h"

namespace ReplicatedVarDetail {
bool gChangeCallbackRunning = false;
}
