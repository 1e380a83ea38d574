// The viewer's OpenGL view (see viewer/glview.h).
#include "viewer/glview.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/glcanvas.h>

#include <algorithm>

#include "viewer/viewerstate.h"

namespace Sampleglass {

// Draws lines and triangles in immediate mode through one OpenGL context. A frame runs from
// makeCurrent to beginFrame, which sets the viewport, projection, camera and lights afresh, then
// through the draw calls to endFrame. The view owns the context but borrows the canvas and the
// camera, so both must outlive its use of them. Size, clear colour and far distance are kept in
// members and reach OpenGL with the next frame, whatever was current when they were set.
GLView::~GLView() { release(); }

void GLView::initWindow(wxGLCanvas *canvas) {
  canvas_ = canvas;
  offscreen_ = 0;
  // No attributes: a compatibility context, which keeps immediate mode.
  context_ = new wxGLContext(canvas);
  // A wxGLCanvas can take a context only once its window is on screen; otherwise makeCurrent does
  // it before the first frame.
  if (canvas->IsShownOnScreen()) canvas->SetCurrent(*context_);
  const wxSize size = canvas->GetClientSize();
  width_ = size.x;
  height_ = size.y;
}

void GLView::initOffscreen(int width, int height) {
  width_ = width;
  height_ = height;
  // From here on endFrame no longer swaps buffers, even if a canvas is set.
  offscreen_ = 1;
  if (context_) glViewport(0, 0, width, height);
  farDistance_ = 1000.0f;
}

void GLView::resize() {
  if (canvas_) {
    const wxSize size = canvas_->GetClientSize();
    width_ = size.x;
    height_ = size.y;
  }
  if (context_) glViewport(0, 0, width_, height_);
}

void GLView::setClearColor(const float *color) {
  // Stored before the context test, so a colour given early is still used by beginFrame.
  std::copy(color, color + 3, clear_);
  if (!context_) return;
  glClearColor(color[0], color[1], color[2], 1.0f);
  glClearDepth(10000.0);
}

void GLView::setCamera(LmUtils::PinholeCamera *camera) { camera_ = camera; }

void GLView::beginFrame() {
  // The viewport again: a size taken before the context was first current
  // has not reached OpenGL yet.
  glViewport(0, 0, width_, height_);
  glClearColor(clear_[0], clear_[1], clear_[2], 1.0f);
  // OpenGL clamps this to 1, the far end of the depth range, so the first fragment at a pixel
  // passes GL_LEQUAL.
  glClearDepth(10000.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Before a map is framed the far distance is 0, which OpenGL refuses; the
  // floor keeps the projection valid.
  const double farDist = std::max(farDistance_, kMinFarDistance);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The near plane follows the far one at a thousandth of it: a far distance of 40 gives a near
  // distance of 0.04.
  gluPerspective(45.0, double(width_) / double(height_), 0.001 * farDist, farDist);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (camera_) {
    const LmUtils::Vector &e = camera_->eye, &f = camera_->forward, &u = camera_->up;
    gluLookAt(e.x, e.y, e.z, e.x + f.x, e.y + f.y, e.z + f.z, u.x, u.y, u.z);
  }
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glCullFace(GL_BACK);
  // Faces are drawn from both sides, so a triangle stays visible from behind, whatever its
  // winding.
  glDisable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  if (camera_) {
    const LmUtils::Vector &e = camera_->eye, &f = camera_->forward, &u = camera_->up, &r = camera_->right;
    // Both lights sit one step behind and above the eye, one to the right and one to the left.
    // OpenGL transforms a light position by the modelview matrix current at the call, so this has
    // to follow gluLookAt.
    const LmUtils::Vector p0 = e + r - f + u, p1 = e - r - f + u;
    const GLfloat pos0[] = {p0.x, p0.y, p0.z, 1.0f}, pos1[] = {p1.x, p1.y, p1.z, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, pos0);
    glLightfv(GL_LIGHT1, GL_POSITION, pos1);
  }
  const GLfloat c0[] = {0.5f, 0.5f, 0.4f, 1.0f}, c1[] = {0.4f, 0.4f, 0.5f, 1.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, c0);
  glLightfv(GL_LIGHT0, GL_SPECULAR, c0);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, c1);
  glLightfv(GL_LIGHT1, GL_SPECULAR, c1);
  // Chosen before colour material is enabled, because enabling it at once copies the current
  // colour into the selected material properties.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 50.0f);
}

void GLView::endFrame() {
  glFinish();
  if (canvas_ && !offscreen_) canvas_->SwapBuffers();
}

void GLView::drawLine(const float *from, const float *to, const float *color) {
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3fv(color);
  glVertex3fv(from);
  glVertex3fv(to);
  glEnd();
}

void GLView::drawTriangle(const float *a, const float *b, const float *c, const float *color) {
  glDisable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  glColor3fv(color);
  glVertex3fv(a);
  glVertex3fv(b);
  glVertex3fv(c);
  glEnd();
}

void GLView::drawLitLine(const float *from, const float *to, const float *nFrom, const float *nTo,
                         const float *color) {
  glEnable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3fv(color);
  glNormal3fv(nFrom);
  glVertex3fv(from);
  glNormal3fv(nTo);
  glVertex3fv(to);
  glEnd();
}

void GLView::drawLitTriangle(const float *a, const float *b, const float *c, const float *na, const float *nb,
                             const float *nc, const float *color) {
  glEnable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  glColor3fv(color);
  glNormal3fv(na);
  glVertex3fv(a);
  glNormal3fv(nb);
  glVertex3fv(b);
  glNormal3fv(nc);
  glVertex3fv(c);
  glEnd();
}

bool GLView::makeCurrent() { return context_ && canvas_ && canvas_->SetCurrent(*context_); }

void GLView::release() {
  // Deleting null does nothing, so a second release is harmless: the window's destructor calls it,
  // then the view's own.
  delete context_;
  context_ = nullptr;
  canvas_ = nullptr;
}

}  // namespace Sampleglass
