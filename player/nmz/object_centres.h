// The centre of an object: the pivot about which it is turned, scaled and moved.
#pragma once

#include <cstdint>

// Computes the centre of object `index` from its draw functions and stores it in the object's
// record in the object buffer: the middle of the box that bounds all of its points, each moved
// by the offset of its draw function.
void ComputeObjectCentre(int16_t index);
