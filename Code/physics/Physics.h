#pragma once
// The least of the physics system that the application frame uses: loading
// it during the frame's Init and shutting it down during Shutdown. Without a
// physics module there is nothing to load, which counts as success.

inline bool InitPhysics() { return true; }
inline void ShutdownPhysics() {}
