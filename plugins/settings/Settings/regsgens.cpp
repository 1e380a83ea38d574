// The six region orders of the settings library: each fills the grid that
// the core's RegsGen sized with its own sequence of cells.
#include "regsgens.h"

#include <algorithm>
#include <cstdint>

namespace LmUtils {

int TBRegsGen::getName(char *buffer, int size) {
  copyName("Top->Bottom", buffer, size);
  return 0;
}
int TBRegsGen::build() {
  for (int k = 0; k < count; ++k) makeCell(k % nx, k / nx, regions[k]);
  return 0;
}

int LRRegsGen::getName(char *buffer, int size) {
  copyName("Left->Right", buffer, size);
  return 0;
}
int LRRegsGen::build() {
  for (int k = 0; k < count; ++k) makeCell(k / ny, k % ny, regions[k]);
  return 0;
}

int TBCheckerRegsGen::getName(char *buffer, int size) {
  copyName("Checker", buffer, size);
  return 0;
}
int TBCheckerRegsGen::build() {
  int k = 0;
  // First the cells whose column + row is even, then the odd ones.
  for (int part = 0; part < 2; ++part) {
    for (int q = 0; 2 * q < ny; ++q) {
      for (int c = part; c < nx; c += 2) makeCell(c, 2 * q, regions[k++]);
      if (2 * q + 1 < ny)
        for (int c = 1 - part; c < nx; c += 2) makeCell(c, 2 * q + 1, regions[k++]);
    }
  }
  return 0;
}

int SpiralRegsGen::getName(char *buffer, int size) {
  copyName("Spiral", buffer, size);
  return 0;
}
int SpiralRegsGen::build() {
  int c = (nx - 1) / 2, r = (ny - 1) / 2;
  int maxC = c, minC = c, maxR = r, minR = r;
  int dc = 0, dr = 1;  // down
  int k = 0;
  while (k < count) {
    if (c >= 0 && c < nx && r >= 0 && r < ny) makeCell(c, r, regions[k++]);
    if (c > maxC) {
      dc = 0, dr = -1;
      ++maxC;
    } else if (r > maxR) {
      dc = 1, dr = 0;
      ++maxR;
    } else if (c < minC) {
      dc = 0, dr = 1;
      --minC;
    } else if (r < minR) {
      dc = -1, dr = 0;
      --minR;
    }
    c += dc;
    r += dr;
  }
  return 0;
}

namespace {

struct Pt {
  float x, y;
};

// Closed triangle test (origin o, corners p, q).
bool inside(const Pt &o, const Pt &p, const Pt &q, const Pt &x) {
  const float dx = p.x - o.x, dy = p.y - o.y, fx = q.x - o.x, fy = q.y - o.y;
  const float px = x.x - o.x, py = x.y - o.y;
  float det = dx * fy - dy * fx;
  float u = fy * px - fx * py;
  float v = dx * py - dy * px;
  if (det < 0) det = -det, u = -u, v = -v;
  return u >= 0 && v >= 0 && u <= det && u + v <= det;
}

Pt refPoint(const RegsGenRegion &r) { return Pt{float(r.x0), float(r.y0)}; }

// Moves the records of s..e whose reference point is inside the triangle
// (o, p, q) to the front; answers the index after the last inside record.
int partition(RegsGenRegion *recs, int s, int e, const Pt &o, const Pt &p, const Pt &q) {
  int i = s, j = e;
  while (i <= j) {
    if (inside(o, p, q, refPoint(recs[i]))) {
      ++i;
    } else {
      std::swap(recs[i], recs[j]);
      --j;
    }
  }
  return i;
}

Pt midpoint(const Pt &a, const Pt &b) { return Pt{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Halves the triangle (a, b, c) at the midpoint of a-b until every range
// holds one record (or cannot be split further).
void subdivide(RegsGenRegion *recs, int s, int e, Pt a, Pt b, Pt c) {
  while (e - s + 1 >= 2) {
    const Pt m = midpoint(a, b);
    const int split = partition(recs, s, e, m, a, c);
    if (split == s || split == e + 1) return;
    subdivide(recs, s, split - 1, a, c, m);
    s = split;
    const Pt na = c, nb = b, nc = m;
    a = na, b = nb, c = nc;
  }
}

}  // namespace

int TriangleRegsGen::getName(char *buffer, int size) {
  copyName("Triangulation", buffer, size);
  return 0;
}

int TriangleRegsGen::build() {
  for (int k = 0; k < count; ++k) makeCell(k % nx, k / nx, regions[k]);
  const float L = float(x0), T = float(y0), R = float(x0 + W), B = float(y0 + H);
  const int split = partition(regions, 0, count - 1, Pt{R, B}, Pt{L, T}, Pt{L, B});
  subdivide(regions, 0, split - 1, Pt{L, T}, Pt{R, B}, Pt{L, B});
  subdivide(regions, split, count - 1, Pt{R, B}, Pt{L, T}, Pt{R, T});
  return 0;
}

int HilbertRegsGen::getName(char *buffer, int size) {
  copyName("Hilbert curve", buffer, size);
  return 0;
}

namespace {

// Cell d of the Hilbert curve over an s x s grid (s a power of two) that
// starts at (0, 0) and ends at (0, s - 1).
void hilbertCell(int s, int64_t d, int &c, int &r) {
  if (s == 1) {
    c = r = 0;
    return;
  }
  const int h = s / 2;
  const int64_t q = int64_t(h) * h;
  const int quadrant = int(d / q);
  int sc, sr;
  hilbertCell(h, d % q, sc, sr);
  switch (quadrant) {
    case 0: c = sr, r = sc; break;
    case 1: c = sc + h, r = sr; break;
    case 2: c = sc + h, r = sr + h; break;
    default: c = h - 1 - sr, r = 2 * h - 1 - sc; break;
  }
}

}  // namespace

int HilbertRegsGen::build() {
  int s = 1;
  while (s < nx || s < ny) s *= 2;
  int k = 0;
  const int64_t cells = int64_t(s) * s;
  for (int64_t d = 0; d < cells && k < count; ++d) {
    int c, r;
    hilbertCell(s, d, c, r);
    if (c < nx && r < ny) makeCell(c, r, regions[k++]);
  }
  return 0;
}

}  // namespace LmUtils
