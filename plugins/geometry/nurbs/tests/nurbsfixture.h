// Reader of the closed-form test surfaces in data/surfaces.txt.
#pragma once
#include "nurbs/nurbssurface.h"
#include "nurbs/trimcurves.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nurbsfixture {

// Reads a line-based text file into named surfaces and a list of trims, and turns the trims into
// the form the partitioner takes. A "surface" or "trim" line opens a record, the lines after it
// fill that record, and "end" closes it. Problems are not thrown but left in the error text, so
// callers check that it is empty before using the records. A trim is then looked up by its
// surface's name and converted to a region with homogeneous control points.
struct FixtureCurve {
  int degree = 0;
  std::vector<double> knots;
  std::vector<double> cps; // x, y, w per control point
};

// The surface name is a key into the fixture's surface map; the loader does not check that it
// exists there. The outer boundary and each hole are lists of curves, kept in file order.
struct FixtureTrim {
  std::string surface;
  std::vector<FixtureCurve> outer;
  std::vector<std::vector<FixtureCurve>> holes;
};

struct FixtureSurface {
  std::string name;
  LmUtils::NurbsSurfaceInput input;
  std::map<std::string, double> params;
};

// An empty error means the file was read to its end. After a refused line, the records read so far
// are still present.
struct Fixture {
  std::map<std::string, FixtureSurface> surfaces;
  std::vector<FixtureTrim> trims;
  std::string error;
};

inline Fixture loadFixture(const std::string &path) {
  Fixture f;
  std::ifstream in(path);
  if (!in) {
    f.error = "cannot open " + path;
    return f;
  }
  std::string line;
  // These point at the record being filled. Map elements keep their address when others are added,
  // and the trim and loop pointers are set anew whenever their vectors grow.
  FixtureSurface *surface = nullptr;
  FixtureTrim *trim = nullptr;
  std::vector<FixtureCurve> *loop = nullptr;
  int rows = 0, cols = 0, next = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    if (!(ls >> key) || key[0] == '#')
      continue;
    if (key == "surface") {
      std::string name;
      ls >> name;
      surface = &f.surfaces[name];
      surface->name = name;
      next = 0;
    } else if (key == "trim") {
      f.trims.emplace_back();
      trim = &f.trims.back();
      ls >> trim->surface;
      loop = &trim->outer;
    } else if (key == "end") {
      surface = nullptr;
      trim = nullptr;
    } else if (surface && key == "degrees") {
      ls >> surface->input.uDegree >> surface->input.vDegree;
    } else if (surface && key == "counts") {
      ls >> rows >> cols;
      // The counts line has to come before the points, since it sizes the two grids they are
      // written into.
      surface->input.cvs.assign(size_t(rows), std::vector<LmUtils::Vector>(size_t(cols)));
      surface->input.weights.assign(size_t(rows), std::vector<double>(size_t(cols)));
    } else if (surface && (key == "uknots" || key == "vknots")) {
      std::vector<double> &k = key == "uknots" ? surface->input.uKnots : surface->input.vKnots;
      // Reads numbers until the line ends or something is not a number.
      for (double x; ls >> x;)
        k.push_back(x);
    } else if (surface && key == "param") {
      std::string name;
      double v = 0;
      ls >> name >> v;
      surface->params[name] = v;
    } else if (surface && key == "point" && next < rows * cols) {
      double x, y, z, w;
      ls >> x >> y >> z >> w;
      // Points arrive row by row: with 3 columns, the point with index 5 goes to row 1, column 2.
      surface->input.cvs[size_t(next / cols)][size_t(next % cols)] = LmUtils::Vector(float(x), float(y), float(z));
      surface->input.weights[size_t(next / cols)][size_t(next % cols)] = w;
      ++next;
    } else if (trim && key == "hole") {
      trim->holes.emplace_back();
      loop = &trim->holes.back();
    } else if (trim && key == "curve") {
      loop->emplace_back();
      int count = 0;
      ls >> loop->back().degree >> count;
    } else if (trim && key == "knots" && !loop->empty()) {
      for (double x; ls >> x;)
        loop->back().knots.push_back(x);
    } else if (trim && key == "cp" && !loop->empty()) {
      double x, y, w;
      ls >> x >> y >> w;
      loop->back().cps.insert(loop->back().cps.end(), {x, y, w});
    } else {
      // Lines that fit no open record end up here, such as knots before the first curve of a loop,
      // or a point beyond rows * cols.
      f.error = "unexpected line: " + line;
      return f;
    }
  }
  return f;
}

// The first trim record of the named surface, or null.
inline const FixtureTrim *findTrim(const Fixture &f, const std::string &surface) {
  // The result points into the fixture, so it is valid only while the fixture lives.
  for (const FixtureTrim &t : f.trims)
    if (t.surface == surface)
      return &t;
  return nullptr;
}

// A trim curve of the fixture as the plug-in hands it over: homogeneous
// control points (x·w, y·w, w).
inline LmUtils::TrimCurve trimCurveOf(const FixtureCurve &c) {
  LmUtils::TrimCurve t;
  t.degree = c.degree;
  t.knotVector = c.knots;
  for (size_t i = 0; i + 2 < c.cps.size(); i += 3) {
    // The file holds plain coordinates, so they are multiplied here: (0.5, 0.25) with weight 2 is
    // stored as (1, 0.5, 2).
    const double w = c.cps[i + 2];
    t.cvs.push_back({float(c.cps[i] * w), float(c.cps[i + 1] * w), float(w)});
  }
  return t;
}

inline LmUtils::TrimRegion trimRegionOf(const FixtureTrim &trim) {
  LmUtils::TrimRegion region;
  for (const FixtureCurve &c : trim.outer)
    region.outerCurve.push_back(trimCurveOf(c));
  for (const std::vector<FixtureCurve> &hole : trim.holes) {
    region.innerCurves.emplace_back();
    for (const FixtureCurve &c : hole)
      region.innerCurves.back().push_back(trimCurveOf(c));
  }
  return region;
}

} // namespace nurbsfixture
