// The off-screen OpenGL library and its utility library, opened through the platform layer
// when the first picture needs them rather than when the program starts (the rendering
// library brings a code generator of its own, which costs start-up time and memory). The
// files that draw include this header in place of the GL headers: their calls go through the
// entry points looked up here.
#pragma once

#if VK_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/osmesa.h>

// Entry points of the rendering library (OSMesa and the GL calls) and of the utility library.
// clang-format off
#define VK_GL_RENDER_FUNCTIONS(X) \
    X(OSMesaCreateContextExt) \
    X(OSMesaDestroyContext) \
    X(OSMesaGetCurrentContext) \
    X(OSMesaMakeCurrent) \
    X(OSMesaPixelStore) \
    X(glBegin) \
    X(glCallList) \
    X(glCallLists) \
    X(glClear) \
    X(glClearColor) \
    X(glClearDepth) \
    X(glColor3f) \
    X(glColor3ub) \
    X(glColorMaterial) \
    X(glCullFace) \
    X(glDeleteLists) \
    X(glDisable) \
    X(glEnable) \
    X(glEnd) \
    X(glEndList) \
    X(glFinish) \
    X(glFlush) \
    X(glFrontFace) \
    X(glLightfv) \
    X(glLineWidth) \
    X(glListBase) \
    X(glLoadIdentity) \
    X(glLoadMatrixd) \
    X(glMatrixMode) \
    X(glNewList) \
    X(glNormal3dv) \
    X(glPolygonMode) \
    X(glScalef) \
    X(glShadeModel) \
    X(glTranslated) \
    X(glTranslatef) \
    X(glVertex3dv) \
    X(glVertex3f) \
    X(glViewport)
#define VK_GL_UTILITY_FUNCTIONS(X) \
    X(gluDeleteTess) \
    X(gluNewTess) \
    X(gluTessBeginContour) \
    X(gluTessBeginPolygon) \
    X(gluTessCallback) \
    X(gluTessEndContour) \
    X(gluTessEndPolygon) \
    X(gluTessProperty) \
    X(gluTessVertex)
// clang-format on

#define VK_GL_ENTRY(name) decltype(&::name) name = nullptr;
struct gl_library_entries {
    VK_GL_RENDER_FUNCTIONS(VK_GL_ENTRY)
    VK_GL_UTILITY_FUNCTIONS(VK_GL_ENTRY)
};
#undef VK_GL_ENTRY
extern gl_library_entries gl_entries;

// Opens both libraries and looks their entry points up, once; true when every one was found.
// The first failure is reported (the library that could not be opened and why pictures are
// left out) and later calls return false at once.
bool gl_library_load();

// The calls of the drawing files go to the entry points.
#ifndef VK_GL_LIBRARY_ENTRIES_ONLY
#define OSMesaCreateContextExt gl_entries.OSMesaCreateContextExt
#define OSMesaDestroyContext gl_entries.OSMesaDestroyContext
#define OSMesaGetCurrentContext gl_entries.OSMesaGetCurrentContext
#define OSMesaMakeCurrent gl_entries.OSMesaMakeCurrent
#define OSMesaPixelStore gl_entries.OSMesaPixelStore
#define glBegin gl_entries.glBegin
#define glCallList gl_entries.glCallList
#define glCallLists gl_entries.glCallLists
#define glClear gl_entries.glClear
#define glClearColor gl_entries.glClearColor
#define glClearDepth gl_entries.glClearDepth
#define glColor3f gl_entries.glColor3f
#define glColor3ub gl_entries.glColor3ub
#define glColorMaterial gl_entries.glColorMaterial
#define glCullFace gl_entries.glCullFace
#define glDeleteLists gl_entries.glDeleteLists
#define glDisable gl_entries.glDisable
#define glEnable gl_entries.glEnable
#define glEnd gl_entries.glEnd
#define glEndList gl_entries.glEndList
#define glFinish gl_entries.glFinish
#define glFlush gl_entries.glFlush
#define glFrontFace gl_entries.glFrontFace
#define glLightfv gl_entries.glLightfv
#define glLineWidth gl_entries.glLineWidth
#define glListBase gl_entries.glListBase
#define glLoadIdentity gl_entries.glLoadIdentity
#define glLoadMatrixd gl_entries.glLoadMatrixd
#define glMatrixMode gl_entries.glMatrixMode
#define glNewList gl_entries.glNewList
#define glNormal3dv gl_entries.glNormal3dv
#define glPolygonMode gl_entries.glPolygonMode
#define glScalef gl_entries.glScalef
#define glShadeModel gl_entries.glShadeModel
#define glTranslated gl_entries.glTranslated
#define glTranslatef gl_entries.glTranslatef
#define glVertex3dv gl_entries.glVertex3dv
#define glVertex3f gl_entries.glVertex3f
#define glViewport gl_entries.glViewport
#define gluDeleteTess gl_entries.gluDeleteTess
#define gluNewTess gl_entries.gluNewTess
#define gluTessBeginContour gl_entries.gluTessBeginContour
#define gluTessBeginPolygon gl_entries.gluTessBeginPolygon
#define gluTessCallback gl_entries.gluTessCallback
#define gluTessEndContour gl_entries.gluTessEndContour
#define gluTessEndPolygon gl_entries.gluTessEndPolygon
#define gluTessProperty gl_entries.gluTessProperty
#define gluTessVertex gl_entries.gluTessVertex
#endif
#endif
