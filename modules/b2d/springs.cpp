// Joint springs from frequency and damping ratio.
#include "b2d/springs.h"

#include <float.h>

enum { rope_type = 10 };

int kavoz_b2d_joint_type(const b2Joint *j)
{
    int api = const_cast<b2Joint *>(j)->GetUserData().apiType;
    return api ? api : static_cast<int>(j->GetType());
}

void kavoz_b2d_set_length(b2DistanceJoint *j, float length)
{
    // SetLength clamps and returns the stored length. A joint with a spring keeps its open range;
    // a rigid one pins min and max to that length. Max is raised to FLT_MAX first because Box2D
    // clamps the minimum to at most the current maximum: lengthening a range of [2, 2] to 5 would
    // otherwise leave the minimum at 2.
    float len = j->SetLength(length);
    if (j->GetUserData().frequencyHz > 0) return;
    j->SetMaxLength(FLT_MAX);
    j->SetMinLength(len);
    j->SetMaxLength(len);
}

void kavoz_b2d_make_rope(b2DistanceJoint *j, float maxLength)
{
    // apiType 10 makes kavoz_b2d_joint_type report a rope. With no stiffness and a range of [0,
    // maxLength], the joint acts only once the bodies are more than maxLength apart.
    j->GetUserData().apiType = rope_type;
    j->SetStiffness(0);
    j->SetDamping(0);
    j->SetLength(maxLength);
    j->SetMinLength(0);
    j->SetMaxLength(maxLength);
}

void kavoz_b2d_set_spring(b2Joint *j, float frequencyHz, float dampingRatio)
{
    b2JointUserData &ud = j->GetUserData();
    // Stored before the switch, because kavoz_b2d_set_length reads frequencyHz and only pins the
    // range when it sees 0 here.
    ud.frequencyHz = frequencyHz;
    ud.dampingRatio = dampingRatio;
    float stiffness = 0, damping = 0;
    switch (j->GetType()) {
    case e_distanceJoint: {
        auto *d = static_cast<b2DistanceJoint *>(j);
        if (frequencyHz > 0) {
            b2LinearStiffness(stiffness, damping, frequencyHz, dampingRatio, j->GetBodyA(), j->GetBodyB());
            d->SetStiffness(stiffness);
            d->SetDamping(damping);
            // A spring opens the range fully, so that only the spring acts on the length.
            d->SetMinLength(0);
            d->SetMaxLength(FLT_MAX);
        } else {
            d->SetStiffness(0);
            d->SetDamping(0);
            kavoz_b2d_set_length(d, d->GetLength());
        }
        break;
    }
    case e_mouseJoint: {
        auto *m = static_cast<b2MouseJoint *>(j);
        // Called for any frequency; at 0 Hz it yields a stiffness and damping of 0.
        b2LinearStiffness(stiffness, damping, frequencyHz, dampingRatio, j->GetBodyA(), j->GetBodyB());
        m->SetStiffness(stiffness);
        m->SetDamping(damping);
        break;
    }
    case e_weldJoint: {
        auto *w = static_cast<b2WeldJoint *>(j);
        if (frequencyHz > 0)
            b2AngularStiffness(stiffness, damping, frequencyHz, dampingRatio, j->GetBodyA(), j->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    case e_wheelJoint: {
        auto *w = static_cast<b2WheelJoint *>(j);
        b2LinearStiffness(stiffness, damping, frequencyHz, dampingRatio, j->GetBodyA(), j->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    default: break;
    }
}
