#pragma once
// The physics SDK on Bullet (single precision). The only code that includes
// Bullet's headers is in this folder.
//
// How the SDK's meaning is kept on Bullet:
// - Stepping: the variable method is one Bullet step of the elapsed time, the
//   fixed method whole steps of the maximum time step (at most the maximum
//   iterations); velocities are integrated before positions.
// - Damping c (1/s) means dv/dt = -c v: a step of dt scales the velocity it
//   starts with by exp(-c dt), then adds the step's forces.
// - Sleep: a body slower than its sleep velocities (linear and angular) for
//   its wake counter's seconds falls asleep with its island; motion resets
//   the counter to 0.4 s; WakeUp(c) sets it to c.
// - Collision groups, groups masks and filtering, actor-group pair flags and
//   actor and shape flags decide per actor pair (an actor pair collides when
//   one pair of their colliding shapes does), every step.
// - Mass: a body's mass is its given mass, or the sum over its shapes of
//   shape mass (or shape density x volume), times the actor's density when
//   that is set; the centre of mass is the actor's origin.
// - Materials: friction and restitution come from an actor's first colliding
//   shape; the larger combine mode of the two materials decides.
// - Solver iteration counts are kept and answered; Bullet's solver runs the
//   largest count of the scene's bodies, at least 40, for the whole scene.
#include "physics/sdk/PhysicsSdk.h"

// The SDK entry point of the backend (the built-in "NxCreatePhysicsSDK").
SdkPhysics* CreateBulletPhysicsSdk(uint32 version, SdkAllocator* allocator, SdkOutputStream* stream,
                                   const SdkPhysicsDesc& desc, int32* errorCode);
