// The frame of a command that names the surface it works on: lens-entry mode and the lens
// command context around the work, the named surface made current (the lens grows to it),
// and the lens updated afterwards.
#pragma once

class named_surface_frame {
public:
    // Opens the frame on surface n; `prefixed` also marks a surface-prefixed command (errors
    // shown at once). opened() is false, and nothing was changed, when n lies outside
    // 0..Max_surfaces: result() then holds the refusal, already formatted.
    named_surface_frame(int n, bool prefixed);
    ~named_surface_frame();
    named_surface_frame(const named_surface_frame&) = delete;
    named_surface_frame& operator=(const named_surface_frame&) = delete;

    bool opened() const { return opened_; }
    int result() const { return refusal_; }
    // Closes the frame (also done by the destructor) and, when r is 0, updates the lens; the
    // result, -9998 after a formatted update failure.
    int finish(int r);

private:
    void close();
    bool opened_ = false;
    bool closed_ = false;
    bool prefixed_ = false;
    int refusal_ = 0;
};
