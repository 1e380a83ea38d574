// Images of windows on the screen, for the host's window-image command and
// the window tests' screenshots.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

#include <string>

// The pixels of the window's client area as shown (a frame's menu bar and
// decorations are not part of it), read back from the display. An invalid image when
// the window is not shown or nothing could be read.
wxImage wxCaptureWindow(wxWindow* window);

// True when every pixel of the image has the same colour (or there is none).
bool wxIsImageBlank(const wxImage& image);

// The window's image once it has drawn: runs the toolkit's loop until the
// window is on the screen, its image is not blank and two reads in a row
// agree (a window just shown paints its children one after the other), for
// at most `timeoutMs` milliseconds; a window that keeps changing is taken a
// second after it first showed something. The last image read (maybe blank
// or invalid) when the time is up.
wxImage wxCaptureWindowWhenPainted(wxWindow* window, int timeoutMs);

// Captures the window (waiting up to `timeoutMs` for it to be painted) and
// writes it as PNG to the path (the folder is made). False, with the reason
// in `error`, when the window could not be read, its image is blank, or the
// file could not be written.
bool wxSaveWindowPng(wxWindow* window, const std::string& path, std::string& error, int timeoutMs = 5000);
