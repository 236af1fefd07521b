/*
 * Draws OpenGL pictures off screen and copies them onto the graphic windows. gr_gl_list opens a
 * display list for the caller to draw into and, on the closing call, paints it through gr_gl_paint
 * and records its number, from which gl_replay_record can paint it again. gl_state holds each
 * window's context, pixel buffer and list counts; the counts give the next list's name, so
 * deletion has to keep them in step. A context is current between make_current and release, and an
 * open list keeps it current across calls.
 */
#include "output/gl_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/graphics_context.h"
#include "runtime/messages.h"

#include "output/gl_library.h"
#if VK_HAVE_OSMESA
#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#define VK_GL_OUTLINE_FONT 1
#include "platform/font.h"
#include "messages/graphics.h"
#endif
#endif

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

// The matrix is column-major, as glLoadMatrixd takes it, and r is width over height. A box flat at
// z = 0 gets a parallel projection, any other a perspective one.
void gl_projection_matrix(double x0, double x1, double y0, double y1, double z0, double z1,
                          double r, double m[16])
{
    std::fill(m, m + 16, 0.0);
    if (std::fabs(z0) >= 1e-8 || std::fabs(z1) >= 1e-8) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const double hx = x1 - cx, hy = y1 - cy;
        // A distance of 100 box depths makes the perspective weak: z from -1 to 1 gives d = 200,
        // near = 199 and far = 201.
        const double d = 100 * std::fabs(z1 - z0);
        const double zc = d - (z0 + z1) / 2;
        const double fov = 2 * std::atan2(0.85 * std::sqrt(hx * hx + hy * hy),
                                          std::sqrt(cx * cx + cy * cy + zc * zc));
        const double near = d - std::fabs(z1), far = d + std::fabs(z0);
        const double f = 1 / std::tan(fov / 2);
        m[0] = f / r;
        m[5] = f;
        m[10] = (far + near) / (near - far);
        // Puts -z into w, so the division by w shrinks what is further away.
        m[11] = -1;
        m[14] = 2 * far * near / (near - far);
        return;
    }
    double l = x0, rt = x1, b = y0, t = y1;
    // The longer side of the viewport gets the wider range, which keeps a square box undistorted:
    // r = 2 turns x from -1..1 into -2..2 and leaves y alone.
    if (r > 1) {
        l = r * x0;
        rt = r * x1;
    } else {
        b = y0 / r;
        t = y1 / r;
    }
    m[0] = 2 / (rt - l);
    m[5] = 2 / (t - b);
    m[10] = -1;
    m[12] = -(rt + l) / (rt - l);
    m[13] = -(t + b) / (t - b);
    m[15] = 1;
    (void)pi;
}

void gl_pixel_viewport(int n, int out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (n < 1 || n > GR_WINDOWS) return;
    const graphic_context& c = graphics.contexts[n];
    const double W = c.width, H = c.height;
    const view_record& v = c.viewport;
    const double z = c.zoom / 1000.0;
    double vw = std::floor((v.x1 - v.x0) * W + 0.5), vh = std::floor((v.y1 - v.y0) * H + 0.5);
    double ox = std::floor(W * v.x0 + 0.5), oy = std::floor(H * v.y0 + 0.5);
    // When zoomed, the view centre lands in the middle of the window: W = 400, x0 = 0.25, zoom
    // 2000 and view_centre_x 5000 give ox = 200 + 200 - 400 = 0. The vertical centre counts from
    // the top but the viewport from the bottom, hence 1 minus it.
    if (c.zoom > 1000) {
        vw *= z;
        vh *= z;
        ox = std::floor(W * v.x0 * z + W / 2 - (c.view_centre_x / 10000.0) * W * z + 0.5);
        oy = std::floor(H * v.y0 * z + H / 2 - (1 - c.view_centre_y / 10000.0) * H * z + 0.5);
    }
    out[0] = int(ox);
    out[1] = int(oy);
    out[2] = int(vw);
    out[3] = int(vh);
}

bool gl_picture_in_list(const graphic_context& c)
{
    const std::size_t end = std::min(c.list_write, c.list.size());
    for (std::size_t pos = 0; pos < end && c.list[pos] != 0;) {
        const std::size_t len = gr_record_length(c.list[pos]);
        // A length of 0 would keep pos where it is and never end the loop.
        if (len == 0) return false;
        if ((c.list[pos] & GR_OP_MASK) == GR_OP_GL_LIST) return true;
        pos += len;
    }
    return false;
}

#if VK_HAVE_OSMESA

#if VK_GL_OUTLINE_FONT

namespace {

// Outline of one glyph as closed contours of points in em units, curves flattened.
struct outline_builder {
    std::vector<std::vector<GLdouble>> contours;  // x, y, 0 triples
    double em = 1;
    // The current point in font units; FreeType passes the curve callbacks only the control points
    // and the end.
    FT_Vector last{};
    void point(double x, double y)
    {
        // Adds to the newest contour, so move_to must have run first; FreeType begins each contour
        // with it.
        contours.back().insert(contours.back().end(), {x / em, y / em, 0.0});
    }
};

// Like the other outline callbacks, returns 0 to let FreeType go on.
int move_to(const FT_Vector* to, void* user)
{
    auto* b = static_cast<outline_builder*>(user);
    b->contours.emplace_back();
    b->point(to->x, to->y);
    b->last = *to;
    return 0;
}
int line_to(const FT_Vector* to, void* user)
{
    auto* b = static_cast<outline_builder*>(user);
    b->point(to->x, to->y);
    b->last = *to;
    return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user)
{
    auto* b = static_cast<outline_builder*>(user);
    // Starts at 1 because the curve's start is already stored; k = 4 gives the weights 0.25, 0.5,
    // 0.25.
    for (int k = 1; k <= 8; ++k) {
        const double t = k / 8.0, u = 1 - t;
        b->point(u * u * b->last.x + 2 * u * t * c->x + t * t * to->x,
                 u * u * b->last.y + 2 * u * t * c->y + t * t * to->y);
    }
    b->last = *to;
    return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* b = static_cast<outline_builder*>(user);
    for (int k = 1; k <= 8; ++k) {
        const double t = k / 8.0, u = 1 - t;
        b->point(u * u * u * b->last.x + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x +
                     t * t * t * to->x,
                 u * u * u * b->last.y + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y +
                     t * t * t * to->y);
    }
    b->last = *to;
    return 0;
}

// GLU hands back the pointer given to gluTessVertex, here three doubles inside a contour.
void GLAPIENTRY tess_vertex(void* data) { glVertex3dv(static_cast<const GLdouble*>(data)); }
void GLAPIENTRY tess_begin(GLenum mode) { glBegin(mode); }
void GLAPIENTRY tess_end() { glEnd(); }

// Builds the 96 outline lists of window n (characters 32..127, each ending with the advance);
// the number of lists made, 0 when the font cannot be read.
int build_font_lists(int n)
{
    plat_font_face* face = font_open(12, 0, false, false, false, false);
    if (!face) return 0;
    FT_Library lib = nullptr;
    // FreeType returns 0 for success, so a true value means failure.
    if (FT_Init_FreeType(&lib)) return 0;
    FT_Face ft = nullptr;
    if (FT_New_Face(lib, font_file(face).c_str(), 0, &ft)) {
        FT_Done_FreeType(lib);
        return 0;
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(tess_begin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(tess_end));
    gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(tess_vertex));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    for (int code = 32; code < 128; ++code) {
        // For window 2 the letter A (65) is list 200034. A character that does not load still gets
        // a list, an empty one, so the 96 names have no gaps.
        glNewList(GLuint(n * 100000 + code - 31), GL_COMPILE);
        if (!FT_Load_Char(ft, FT_ULong(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) {
            outline_builder b;
            b.em = ft->units_per_EM ? ft->units_per_EM : 1;
            FT_Outline_Decompose(&ft->glyph->outline, &funcs, &b);
            gluTessBeginPolygon(tess, nullptr);
            for (auto& contour : b.contours) {
                gluTessBeginContour(tess);
                // The tessellator keeps these pointers until gluTessEndPolygon, so the contours
                // must not change before then.
                for (std::size_t i = 0; i + 2 < contour.size(); i += 3)
                    gluTessVertex(tess, &contour[i], &contour[i]);
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
            // Moves the origin by the advance, so lists called in a row set a line of text.
            glTranslated(ft->glyph->advance.x / b.em, 0, 0);
        }
        glEndList();
    }
    gluDeleteTess(tess);
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    return 96;
}

}  // namespace

#else

namespace {
int build_font_lists(int) { return 0; }
}  // namespace

#endif

namespace {

struct gl_window_state {
    OSMesaContext context = nullptr;
    std::vector<std::uint8_t> buffer;  // RGBA, rows top-down
    int width = 0, height = 0;
    int list_count = 0, font_list_count = 0;
    // failed stops further attempts to create a context and reported limits the message to one;
    // both last until gl_windows_reset.
    bool failed = false, reported = false;
};
gl_window_state gl_state[GR_WINDOWS + 1];

// Makes window n's context current on a buffer of the window's size; false when there is none.
bool make_current(int n)
{
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return false;
    gl_window_state& g = gl_state[n];
    if (!gl_library_load()) return false;  // reported when first tried
    if (!g.context && !g.failed) {
        g.context = OSMesaCreateContextExt(OSMESA_RGBA, 32, 0, 0, nullptr);
        g.failed = g.context == nullptr;
    }
    if (!g.context) {
        if (!g.reported) {
            g.reported = true;
            report_error(msg_no_gl_context);
        }
        return false;
    }
    const int w = std::max(graphics.contexts[n].width, 1),
              h = std::max(graphics.contexts[n].height, 1);
    // A new size empties the buffer and may move it, so this comes before the buffer is handed to
    // OSMesa.
    if (w != g.width || h != g.height) {
        g.width = w;
        g.height = h;
        g.buffer.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    }
    if (!OSMesaMakeCurrent(g.context, g.buffer.data(), GL_UNSIGNED_BYTE, w, h)) return false;
    // Makes row 0 the top row, as the copy loop in gr_gl_paint expects.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    return true;
}

// gr_gl_list takes a current context as the sign of an open list, so other work must end with this
// call.
void release() { OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0); }

// Word forms of the view box in a record: a power-of-ten scale and six 16-bit values.
int box_scale(const double box[6])
{
    double big = 0;
    for (int i = 0; i < 6; ++i) big = std::max(big, std::fabs(box[i]));
    int e = 4;
    while (e > -4 && big * std::pow(10.0, e) > 32000) --e;
    return e;
}

// The short record has 2 words, the long one 10 with k in word 8. gl_replay_record and
// gl_erase_after read these layouts, so all three must agree. With e = 4 a bound of -1.1 is stored
// as -11000.
void record_list(int k, bool with_box, const double box[6])
{
    if (!with_box) {
        const std::uint16_t words[2] = {GR_OP_GL_LIST, std::uint16_t(k)};
        gr_append(words, 2);
        return;
    }
    const int e = box_scale(box);
    std::uint16_t words[10] = {std::uint16_t(GR_OP_GL_LIST | 1), std::uint16_t(std::int16_t(e))};
    for (int i = 0; i < 6; ++i)
        words[2 + i] = std::uint16_t(std::int16_t(std::lround(box[i] * std::pow(10.0, e))));
    words[8] = std::uint16_t(k);
    words[9] = 0;
    gr_append(words, 10);
}

int window_of_slot(int slot) { return slot - 6; }

}  // namespace

int gl_available() { return gl_library_load() ? 1 : 0; }

// A positive mode opens a list and leaves the context current for the caller's drawing; other
// modes close it. Mode 0 paints with the given box, a negative mode with the projection already
// set.
int gr_gl_list(int mode, int n, int font, double x0, double x1, double y0, double y1, double z0,
               double z1)
{
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return 0;
    if (graphics.contexts[n].command.locked) return 0;
    gl_window_state& g = gl_state[n];
    if (mode > 0) {
        if (!make_current(n)) return 0;
        // a failed build leaves the count 0, so a later picture with the font tries again
        if (font && g.font_list_count == 0) g.font_list_count = build_font_lists(n);
        // The font lists come first because OpenGL allows no list to be begun inside another. The
        // count moves only when the list is closed.
        glNewList(GLuint(n * 1000 + g.list_count + 1), GL_COMPILE);
        glEnable(GL_DEPTH_TEST);
        // GL_COMPILE stores these calls without running them, so the depth buffer is cleared each
        // time this list is painted. Other lists draw against the depth already there.
        if (g.list_count == 0 || mode == 2) {
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
        }
        return 0;
    }
    if (!g.context || OSMesaGetCurrentContext() != g.context) return 0;  // no list was begun
    glEndList();
    glFlush();
    release();
    const int k = ++g.list_count;
    const double box[6] = {x0, x1, y0, y1, z0, z1};
    gr_gl_paint(0, n + 6, k, mode == 0, x0, x1, y0, y1, z0, z1);
    record_list(k, mode == 0, box);
    return 0;
}

void gr_gl_paint(plat_hdc dc, int slot, int k, int project, double x0, double x1, double y0,
                 double y1, double z0, double z1)
{
    const int n = window_of_slot(slot);
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return;
    if (!make_current(n)) return;
    const graphic_context& c = graphics.contexts[n];
    if (!dc) dc = c.dc;
    int vp[4];
    gl_pixel_viewport(n, vp);
    // Projection and viewport stay with the context, so a paint without project reuses the last
    // ones.
    if (project) {
        double m[16];
        const double r = vp[3] > 0 ? double(vp[2]) / vp[3] : 1;
        gl_projection_matrix(x0, x1, y0, y1, z0, z1, r, m);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    }
    // Alpha 0 marks untouched pixels for the copy loop. Depth is not cleared here, so lists
    // painted in turn can hide one another.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(GLuint(n * 1000 + k));
    // The pixels are read straight from memory below, so the drawing must be complete.
    glFinish();
    release();
    if (!dc) return;
    // what the list drew (alpha set) goes onto the window's picture
    const gl_window_state& g = gl_state[n];
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t* p =
                &g.buffer[(std::size_t(y) * std::size_t(g.width) + std::size_t(x)) * 4];
            if (p[3] == 0) continue;
            // Red goes into the low byte: (255, 128, 0) becomes 0x0080FF.
            plat_set_pixel(dc, x, y,
                           plat_colour(p[0]) | plat_colour(p[1]) << 8 | plat_colour(p[2]) << 16);
        }
}

void gl_replay_record(plat_hdc dc, const std::uint16_t* record)
{
    const int n = graphics.current_n;
    if (n < 1) return;
    if ((record[0] & GR_OPERAND_MASK) == 0) {
        gr_gl_paint(dc, n + 6, record[1], 0, 0, 0, 0, 0, 0, 0);
        return;
    }
    // Undoes box_scale: with e = 4 the word for -11000 becomes -1.1 again, the signed cast
    // restoring the minus.
    const double f = std::pow(10.0, -std::int16_t(record[1]));
    double b[6];
    for (int i = 0; i < 6; ++i) b[i] = std::int16_t(record[2 + i]) * f;
    gr_gl_paint(dc, n + 6, record[8], 1, b[0], b[1], b[2], b[3], b[4], b[5]);
}

void gl_delete_lists(int n)
{
    if (n < 1 || n > GR_WINDOWS) return;
    gl_window_state& g = gl_state[n];
    if (!g.context || (g.list_count == 0 && g.font_list_count == 0)) {
        g.list_count = 0;
        return;
    }
    if (make_current(n)) {
        if (g.list_count) glDeleteLists(GLuint(n * 1000 + 1), g.list_count);
        if (g.font_list_count) glDeleteLists(GLuint(n * 100000 + 1), g.font_list_count);
        glFlush();
        release();
    }
    // Numbering restarts at 1, so a record kept from before would name a new list.
    g.list_count = g.font_list_count = 0;
}

// With 5 lists and 3 the highest number before the mark, lists 4 and 5 are deleted and the next
// one is 4 again. Font lists stay.
void gl_erase_after(int n, std::size_t kept_words)
{
    if (n < 1 || n > GR_WINDOWS) return;
    gl_window_state& g = gl_state[n];
    const auto& list = graphics.contexts[n].list;
    // the highest list recorded before the mark stays, with every list below it
    int kept = 0;
    std::size_t pos = 0;
    const std::size_t end = std::min(kept_words, list.size());
    while (pos < end && list[pos] != 0) {
        const int op = list[pos] & GR_OP_MASK, m = list[pos] & GR_OPERAND_MASK;
        std::size_t len = 1;
        // An operation not listed counts as one word, so a longer one has to be added here or the
        // walk loses its place.
        switch (op) {
        case GR_OP_VIEWPORT: len = 5; break;
        case GR_OP_TEXT_ATTR: len = m ? 1 : 5; break;
        case GR_OP_TEXT: len = std::size_t(m) + 3; break;
        case GR_OP_TEXT_OFFSET: len = std::size_t(m) + 5; break;
        case GR_OP_MARKERS: len = 2 + 2 * std::size_t(m); break;
        case GR_OP_DOTS:
        case GR_OP_POLYLINE: len = 1 + 2 * std::size_t(m); break;
        case GR_OP_DEVICE_STRING: len = std::size_t(m) + 1; break;
        case GR_OP_GL_LIST:
            len = m ? 10 : 2;
            // A record that the mark cuts through does not count as kept.
            if (pos + len <= end) kept = std::max(kept, int(list[pos + (m ? 8 : 1)]));
            break;
        default: break;
        }
        pos += len;
    }
    if (!g.context || g.list_count <= kept) return;
    if (make_current(n)) {
        glDeleteLists(GLuint(n * 1000 + kept + 1), g.list_count - kept);
        glFlush();
        release();
    }
    g.list_count = kept;
}

// Destroying a context frees its lists. The fresh state also clears failed, so the next picture
// tries again to create one.
void gl_windows_reset()
{
    for (gl_window_state& g : gl_state) {
        if (g.context) OSMesaDestroyContext(g.context);
        g = gl_window_state{};
    }
}

int gl_list_count(int n) { return n >= 1 && n <= GR_WINDOWS ? gl_state[n].list_count : 0; }
int gl_font_list_count(int n)
{
    return n >= 1 && n <= GR_WINDOWS ? gl_state[n].font_list_count : 0;
}

#else  // no OpenGL in this build: the pictures are left out

// The signatures match those above, so callers need no test of the build; the matrix, viewport and
// record search functions work in both.
int gl_available() { return 0; }
int gr_gl_list(int, int, int, double, double, double, double, double, double) { return 0; }
void gr_gl_paint(plat_hdc, int, int, int, double, double, double, double, double, double) {}
void gl_replay_record(plat_hdc, const std::uint16_t*) {}
void gl_delete_lists(int) {}
void gl_erase_after(int, std::size_t) {}
void gl_windows_reset() {}
int gl_list_count(int) { return 0; }
int gl_font_list_count(int) { return 0; }

#endif
