// The false-colour map of gridded data, drawn with OpenGL into the picture list that the
// caller has begun on the current graphic window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "output/gl_library.h"
#include "output/gl_window.h"
#include "output/graphics_context.h"
#include "messages/graphics.h"
#include "messages/runtime_tables.h"

// Turns a grid of samples into coloured OpenGL quads. The range comes from the caller or from the
// valid samples, each sample is scaled to one of these 48 colours, which run from violet for the
// lowest to dark red for the highest, or to a grey, and the cells are drawn either blended or as
// flat blocks. With labels, eleven values of the range are written at the right through character
// display lists that must already exist for the current window. Without OSMesa nothing is drawn.
const std::uint8_t gl_palette[48][3] = {
    {102, 0, 162}, {94, 0, 167},  {87, 0, 172},  {82, 0, 178},  {71, 0, 185},  {61, 0, 193},
    {51, 0, 203},  {33, 0, 221},  {15, 0, 239},  {0, 0, 254},   {0, 41, 246},  {0, 82, 236},
    {0, 122, 229}, {0, 147, 218}, {0, 172, 208}, {0, 198, 198}, {0, 208, 175}, {0, 218, 152},
    {0, 229, 128}, {0, 236, 84},  {0, 254, 43},  {0, 254, 0},   {66, 254, 0},  {132, 254, 0},
    {198, 254, 0}, {208, 254, 0}, {218, 254, 0}, {254, 254, 0}, {254, 236, 0}, {254, 221, 0},
    {254, 203, 0}, {254, 185, 0}, {254, 170, 0}, {254, 152, 0}, {254, 134, 0}, {254, 120, 0},
    {254, 102, 0}, {254, 69, 0},  {254, 33, 0},  {254, 0, 0},   {239, 0, 0},   {221, 0, 0},
    {203, 0, 0},   {188, 0, 0},   {172, 0, 0},   {157, 0, 0},   {142, 0, 0},   {128, 0, 0}};

#if VK_HAVE_OSMESA

namespace {

// Samples of 1e20 or more in size mark missing data. Not-a-number also fails the comparison and so
// counts as missing.
bool valid(double z) { return std::fabs(z) < 1e20; }
// 0.001 becomes -30. Values at or below 1e-40 have no usable logarithm and get the marker -1e40,
// which the colour choice recognises.
double to_decibels(double z) { return z <= 1e-40 ? -1e40 : 10 * std::log10(z); }

// Rounds to n significant digits by way of text: with n = 7, 0.30000000000000004 is written as
// 3.000000e-01 and read back as 0.3.
double round_to_digits(double v, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", n - 1, v);
    return std::strtod(text, nullptr);
}

}  // namespace

// rows[i][j] has i along x and j along y. Equal z_min and z_max ask for the range of the data;
// limits given with log_scale are compared with decibels as they stand, so they must be in
// decibels already.
int gl_surface_plot(const double* const* rows, int nx, int ny, int log_scale, double z_min,
                    double z_max, int palette, int smooth, int labels)
{
    // Fewer than two samples along an axis leave no cell to draw. This and the memory failure
    // return before any OpenGL state changes.
    if (nx < 2 || ny < 2) return msg_map_grid_size;
    double lo = z_min, hi = z_max;
    if (std::fabs(z_max - z_min) < 1e-40) {
        lo = 1e40;
        hi = -1e40;
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                if (valid(rows[i][j])) {
                    lo = std::min(lo, rows[i][j]);
                    hi = std::max(hi, rows[i][j]);
                }
        // Catches a constant grid, and also one without valid samples, where hi is still below lo.
        if (hi - lo < 1e-40) {
            lo -= 1e-20;
            hi += 1e-20;
        }
        if (log_scale) {
            lo = to_decibels(lo);
            hi = to_decibels(hi);
        }
    }
    const double range = hi - lo;
    // The widening by 1e-20 is lost in rounding beside a value such as 5, so the range can still
    // be 0; a scale of 1 avoids the division. Otherwise lo to hi maps to 0 to 47 for the palette
    // and 0 to 1 for grey.
    const double scale = range < 1e-40 ? 1 : (palette ? 47 : 1) / range;
    std::vector<float> xs, ys;
    try {
        xs.resize(std::size_t(nx));
        ys.resize(std::size_t(ny));
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    // One step serves both axes, so cells are square and the longer axis spans -1 to 1. A 5 by 3
    // grid has step 0.5, with x from -1 to 1 and y from -1 to 0.
    const float s = float(2.0 / (std::max(nx, ny) - 1));
    float v = -1;
    for (int i = 0; i < nx; ++i, v += s) xs[std::size_t(i)] = v;
    v = -1;
    for (int j = 0; j < ny; ++j, v += s) ys[std::size_t(j)] = v;
    // Clockwise faces are the front and back faces are culled, so the corners of a cell must be
    // listed clockwise on the screen or it vanishes.
    glFrontFace(GL_CW);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_POINT);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // contrast: white when the white background and the window's inversion agree
    const graphic_context* c = graphics.current;
    // The external setting, when connected, takes precedence over the stored option.
    const bool white = graphics.white_background_source ? *graphics.white_background_source != 0
                                                        : graphics.options.white_background;
    const bool inverse = c && c->inverse_background;
    const bool contrast_white = white == inverse;
    auto colour = [&](double z) {
        if (log_scale) z = to_decibels(z);
        // The decibel marker lies beyond the valid limit but stands for a very small sample, not a
        // missing one, so it is kept from the contrast colour.
        if (!valid(z) && !(log_scale && z == -1e40)) {
            if (palette) {
                const GLubyte b = contrast_white ? 255 : 0;
                glColor3ub(b, b, b);
            } else {
                const GLfloat f = contrast_white ? 1.0f : 0.0f;
                glColor3f(f, f, f);
            }
            return;
        }
        if (palette) {
            // Nearest entry: with lo 0 and hi 94 the scale is 0.5, and z = 47 gives 23.5 + 0.5,
            // entry 24. Limits set by the caller can leave samples outside the range, hence the
            // clamp.
            const int k = std::clamp(int(std::floor((z - lo) * scale + 0.5)), 0, 47);
            glColor3ub(gl_palette[k][0], gl_palette[k][1], gl_palette[k][2]);
        } else {
            const GLfloat g = GLfloat((z - lo) * scale);
            glColor3f(g, g, g);
        }
    };
    auto sample = [&](int i, int j) { return rows[i][j]; };
    if (smooth) {
        glShadeModel(GL_SMOOTH);
        // Each strip joins two neighbouring rows of samples, and OpenGL blends the colours between
        // them. A 5 by 3 grid gives two strips of ten vertices.
        for (int j = 1; j < ny; ++j) {
            glBegin(GL_QUAD_STRIP);
            for (int i = 0; i < nx; ++i) {
                colour(sample(i, j - 1));
                glVertex3f(xs[std::size_t(i)], ys[std::size_t(j - 1)], 0);
                colour(sample(i, j));
                glVertex3f(xs[std::size_t(i)], ys[std::size_t(j)], 0);
            }
            glEnd();
        }
    } else {
        glShadeModel(GL_FLAT);
        const float xe = xs[std::size_t(nx - 1)], ye = ys[std::size_t(ny - 1)];
        glBegin(GL_QUADS);
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                // Each block is centred on its sample and cut off at the edge of the map, so the
                // outline matches the blended form. With step 0.5 the first block runs from -1 to
                // -0.75, the second from -0.75 to -0.25.
                const float l = std::max(xs[std::size_t(i)] - s / 2, -1.0f);
                const float r = std::min(xs[std::size_t(i)] + s / 2, xe);
                const float b = std::max(ys[std::size_t(j)] - s / 2, -1.0f);
                const float t = std::min(ys[std::size_t(j)] + s / 2, ye);
                colour(sample(i, j));
                glVertex3f(l, b, 0);
                glVertex3f(l, t, 0);
                glVertex3f(r, t, 0);
                glVertex3f(r, b, 0);
            }
        glEnd();
    }
    const int n = graphics.current_n;
    // glCallLists adds this base to each character code: in window 1 a blank, code 32, calls list
    // 100001.
    glListBase(GLuint(n * 100000 - 31));
    if (labels) {
        if (palette && smooth) {
            glBegin(GL_QUAD_STRIP);
            for (int k = 0; k < 48; ++k) {
                glColor3ub(gl_palette[k][0], gl_palette[k][1], gl_palette[k][2]);
                const float y = float(k * 2.0 / 47 - 1);
                glVertex3f(1.1f, y, 0);
                glVertex3f(1.2f, y, 0);
            }
            glEnd();
        } else if (palette) {
            glBegin(GL_QUADS);
            for (int k = 0; k < 48; ++k) {
                glColor3ub(gl_palette[k][0], gl_palette[k][1], gl_palette[k][2]);
                const float b = float(-1 + k / 24.0), t = float(-1 + (k + 1) / 24.0);
                glVertex3f(1.1f, b, 0);
                glVertex3f(1.1f, t, 0);
                glVertex3f(1.2f, t, 0);
                glVertex3f(1.2f, b, 0);
            }
            glEnd();
        } else if (smooth) {
            // Black at the two lower corners and white at the upper ones; the smooth shading set
            // earlier fills in the ramp.
            glBegin(GL_QUADS);
            glColor3f(0, 0, 0);
            glVertex3f(1.1f, -1, 0);
            glColor3f(1, 1, 1);
            glVertex3f(1.1f, 1, 0);
            glVertex3f(1.2f, 1, 0);
            glColor3f(0, 0, 0);
            glVertex3f(1.2f, -1, 0);
            glEnd();
        } else {
            glBegin(GL_QUADS);
            for (int k = 0; k < 256; ++k) {
                glColor3ub(GLubyte(k), GLubyte(k), GLubyte(k));
                const float b = float(-1 + k / 128.0), t = float(-1 + (k + 1) / 128.0);
                glVertex3f(1.1f, b, 0);
                glVertex3f(1.1f, t, 0);
                glVertex3f(1.2f, t, 0);
                glVertex3f(1.2f, b, 0);
            }
            glEnd();
        }
        const GLfloat f = contrast_white ? 1.0f : 0.0f;
        glColor3f(f, f, f);
        for (int k = 0; k <= 10; ++k) {
            glMatrixMode(GL_MODELVIEW);
            // Translation and scaling accumulate, so each label starts again from the identity.
            glLoadIdentity();
            glTranslatef(1.21f, float(0.2 * k - 1.04), 0);
            glScalef(0.125f, 0.125f, 0.125f);
            char text[32];
            // The values go evenly from lo at k = 0 to hi at k = 10; with lo 0 and range 50, k = 3
            // writes 15. The blank in the format keeps a column for the sign.
            const int len = std::snprintf(text, sizeof text, "% -7.4g",
                                          round_to_digits(lo + k * range / 10, 7));
            // snprintf returns the length the text would need, or a negative number on failure, so
            // the count is held within the buffer.
            glCallLists(std::clamp(len, 0, int(sizeof text) - 1), GL_UNSIGNED_BYTE, text);
        }
        glLoadIdentity();
    } else {
        glCallLists(1, GL_UNSIGNED_BYTE, " ");
    }
    // Culling would otherwise hide faces in later drawing. The shading and polygon modes stay as
    // set above.
    glDisable(GL_CULL_FACE);
    return 0;
}

#else

// Reports success without looking at the grid, so callers need no separate case for a build
// without OSMesa.
int gl_surface_plot(const double* const*, int, int, int, double, double, int, int, int)
{
    return 0;
}

#endif
