// Icons and type names of files by their names alone (the file need not exist): the desktop's MIME
// database through wxMimeTypesManager, the art provider where it knows nothing. Cached per extension.
#pragma once
#include <wx/bitmap.h>
#include <wx/string.h>

// The extension of name from its last "." on, dot included; empty without a dot.
wxString FileExtensionOf(const wxString& name);

// The type name of a file or folder called name: the MIME database's description, else the
// extension without its dot in upper case followed by "-file", or "File" without an extension.
wxString FileTypeName(const wxString& name, bool folder);

// An icon of the given pixel size for a file (by extension) or a folder.
wxBitmap FileTypeBitmap(const wxString& name, bool folder, int size);
// The same bitmap with a small link arrow in its lower left corner.
wxBitmap WithLinkOverlay(const wxBitmap& bitmap);
