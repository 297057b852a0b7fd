// segment_distance.h — the host's plane geometry helper: the distance from a point to a line segment.
#pragma once

// Distance from (px, py) to the segment (x1, y1)-(x2, y2); a segment of length 0 is its end point.
double SegmentDistance(double px, double py, double x1, double y1, double x2, double y2);
