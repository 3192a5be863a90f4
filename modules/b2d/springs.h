// Joint springs as carts set them: a frequency in Hz and a damping ratio,
// kept with the joint and turned into Box2D's stiffness and damping from the
// bodies' masses when they are set. A distance joint without a spring
// (frequency 0) is rigid; a rope is a distance joint that only stops its
// bodies from drawing apart beyond its length.
#pragma once

#include <box2d/box2d.h>

// The joint type carts see (rope = 10 for a distance joint made as a rope).
int kavoz_b2d_joint_type(const b2Joint *j);

void kavoz_b2d_set_spring(b2Joint *j, float frequencyHz, float dampingRatio);
// Length of a distance joint (metres); a rigid one keeps its range at it.
void kavoz_b2d_set_length(b2DistanceJoint *j, float length);
void kavoz_b2d_make_rope(b2DistanceJoint *j, float maxLength);
