/*
 * Measures point-to-segment distance by projecting onto the line and clamping t to 0..1, so points
 * past an end measure to it.
 */
#include "terminal/display/segment_distance.h"

#include <cmath>

double SegmentDistance(double px, double py, double x1, double y1, double x2, double y2) {
  double dx = x2 - x1, dy = y2 - y1;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0.0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  double cx = x1 + t * dx - px, cy = y1 + t * dy - py;
  return std::sqrt(cx * cx + cy * cy);
}
