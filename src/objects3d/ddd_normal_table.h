// The table of unit directions that object files index their vertex normals by.
#pragma once

enum { kDddNormalCount = 162 };

extern const float kDddNormalTable[kDddNormalCount][3];

// Index of the table entry nearest in direction to (x, y, z) (normalised first); among
// equally near entries the later one wins, a zero vector gives 0.
int NearestDddNormal(float x, float y, float z);
