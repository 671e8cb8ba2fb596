#pragma once
// Velocity selection for local avoidance: picks the admissible velocity
// closest to a preferred one inside the speed sphere, restricted to a velocity
// plane (in practice the horizontal plane, normal +Y through the origin).
//
// Constraints are planes in velocity space (one per neighbouring agent or
// obstacle); a velocity v is admissible when PointBehindPlane(constraint, v)
// is false. The first obstacleCount constraints are hard (obstacles); the rest
// are agent constraints that the fallback may violate.
//
// Callers run SolveVelocity with directionOpt false and, when it returns
// false, SolveVelocityLeastViolation with the same constraint list.
#include "Base/Math/Geometry.h"

// Walks the constraints in order, moving the velocity onto the line of each
// violated one. With directionOpt, preferred is a unit direction and the
// fastest velocity along it is sought. True when every constraint is met;
// velocity holds the result (or the last attempt on failure).
bool SolveVelocity(Vector& velocity, const Plane* constraints, int32 count, const Plane& velocityPlane,
                   float maxSpeed, const Vector& preferred, bool directionOpt);

// The one-dimensional step: the best velocity on the line where constraint
// index meets the velocity plane, inside the speed sphere and admissible for
// every constraint before index. False when there is none (velocity then
// keeps its value).
bool SolveVelocityOnLine(const Plane* constraints, int32 index, const Plane& velocityPlane, float maxSpeed,
                         const Vector& preferred, bool directionOpt, Vector& velocity);

// The fallback when the constraints cannot all be met: meets the obstacle
// constraints and minimises the largest violation of the agent constraints.
void SolveVelocityLeastViolation(const Plane* constraints, int32 count, int32 obstacleCount,
                                 const Plane& velocityPlane, float maxSpeed, Vector& velocity);

// Public entry for the local-avoidance steering; forwards to SolveVelocity.
bool SelectVelocity(Vector& velocity, const Plane* constraints, int32 count, const Plane& velocityPlane,
                    float maxSpeed, const Vector& preferred, bool directionOpt);
