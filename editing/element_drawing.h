// Element drawing data: the record on the first surface of an element with its two sides,
// the lens-wide defaults that seed new records, the defaults by element size, which surfaces
// can start an element drawing, and the element values computed from the lens for a drawing.
#pragma once

struct element_drawing_record;
struct surface_record;

// Gives s a record with its two sides (diameter 0, the class-0 size defaults and the
// lens-wide defaults); 0, or -503 with nothing left allocated.
int drawing_record_ensure(surface_record& s);
void drawing_record_free(surface_record& s);
// The size defaults of the class of an element of that radius in mm (both sides).
void drawing_defaults_by_size(element_drawing_record& r, double radius_mm);
// The lens-wide defaults, empty title and part number, and today's date.
void drawing_defaults_from_lens(element_drawing_record& r);
// 1 when surface n can start an element drawing.
int drawing_surface_eligible(int n);
// Frees every record (all set) or the records of surfaces no longer eligible; of all
// surfaces or of surface n.
void drawing_records_prune(int all);
void drawing_record_prune(int n, int all);
// Semi-diameter in mm that a single quadrilateral special aperture of s gives; 0 otherwise.
double special_aperture_radius(const surface_record& s);

// One side of an element as the drawing shows it.
struct element_side_summary {
    int surface;
    int kind;       // 0 plain, 1 cemented to a neighbour, 2 reflective, 3 single reflective element
    double radius;  // mm, 0 flat
    double radius_tol;
    double clear_diameter;  // mm
    double outer_diameter;
    double fringes;
    double irregularity;
    double centring_minutes;  // centring angle, arc minutes
};

// The element values computed from the lens each time the drawing is shown.
struct element_data {
    double centre_thickness;  // mm
    double thickness_tol;
    char glass_text[48];  // catalog, a blank and the glass name
    double index;         // at wavelength 1
    double index_tol;
    double abbe;  // 0 with fewer than three wavelengths
    double abbe_tol;
    double wavelength_nm;  // wavelength 1
    element_side_summary left, right;
};

// The letter of the spectral line at a wavelength in nm (as element_data keeps it, 4
// significant digits), or null when it is none of the 13 lines the drawings name.
const char* spectral_line_letter(double nm);

// The element data of the element whose record hangs off surface n (the record's diameter
// is raised to the outer diameter when smaller, and the side coatings taken from the lens).
void element_data_collect(int n, element_data* out);
