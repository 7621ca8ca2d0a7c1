/*
 * Turns a file name into a type description and a square bitmap, going by the extension alone.
 * Both lookups ask the desktop's MIME database first, fall back to a composed name or stock art,
 * and keep the answer in a static map for the rest of the run. Those maps carry no lock, so the
 * calls belong on one thread. The link overlay is not cached: it paints on a copy of the bitmap it
 * is given.
 */
#include "transfer/ui/FileTypeArt.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/iconloc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mimetype.h>

#include <map>
#include <memory>
#include <utility>

wxString FileExtensionOf(const wxString& name) {
    const int dot = name.Find(L'.', true);
    return dot == wxNOT_FOUND ? wxString() : name.Mid(dot);
}

namespace {
std::unique_ptr<wxFileType> TypeOf(const wxString& extension) {
    // An empty extension or a lone dot has nothing to look up. The dot is cut off before the
    // query.
    if (extension.length() < 2 || !wxTheMimeTypesManager)
        return nullptr;
    return std::unique_ptr<wxFileType>(wxTheMimeTypesManager->GetFileTypeFromExtension(extension.Mid(1)));
}
}  // namespace

wxString FileTypeName(const wxString& name, bool folder) {
    static std::map<wxString, wxString> cache;
    if (folder)
        return L"文件夹";
    const wxString extension = FileExtensionOf(name).Lower();
    // The key is in lower case, so "A.TXT" and "b.txt" share one entry.
    auto it = cache.find(extension);
    if (it != cache.end())
        return it->second;
    wxString description;
    if (auto type = TypeOf(extension))
        type->GetDescription(&description);
    if (description.empty())
        description = extension.empty() ? wxString(L"File") : extension.Mid(1).Upper() + L"-file";
    cache.emplace(extension, description);
    return description;
}

wxBitmap FileTypeBitmap(const wxString& name, bool folder, int size) {
    static std::map<std::pair<wxString, int>, wxBitmap> cache;
    // An extension is empty or starts with a dot, so "/" cannot collide with one.
    const wxString key = folder ? wxString(L"/") : FileExtensionOf(name).Lower();
    auto it = cache.find({key, size});
    if (it != cache.end())
        return it->second;
    wxBitmap bitmap;
    if (!folder) {
        wxIconLocation location;
        auto type = TypeOf(key);
        if (type && type->GetIcon(&location) && location.IsOk()) {
            wxLogNull quiet;  // a named icon the theme lacks is no error worth a box
            wxIcon icon(location);
            if (icon.IsOk()) {
                bitmap.CopyFromIcon(icon);
                if (bitmap.GetWidth() != size)
                    bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
            }
        }
    }
    if (!bitmap.IsOk())
        bitmap = wxArtProvider::GetBitmap(folder ? wxART_FOLDER : wxART_NORMAL_FILE, wxART_LIST,
                                          wxSize(size, size));
    if (!bitmap.IsOk() || bitmap.GetWidth() != size) {
        // With no art at all a blank image still gives the caller a bitmap of the requested size.
        wxImage image = bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage(size, size);
        bitmap = wxBitmap(image.Rescale(size, size));
    }
    cache.emplace(std::make_pair(key, size), bitmap);
    return bitmap;
}

wxBitmap WithLinkOverlay(const wxBitmap& bitmap) {
    if (!bitmap.IsOk())
        return bitmap;
    const int size = bitmap.GetWidth();
    // Half the icon but at least 6 pixels: 16 gives 8, while 10 gives 6 and not 5.
    const int arrow = std::max(6, size / 2);
    wxImage base = bitmap.ConvertToImage();
    if (!base.HasAlpha())
        base.InitAlpha();
    wxBitmap mark = wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_LIST, wxSize(arrow, arrow));
    if (mark.IsOk()) {
        wxImage m = mark.ConvertToImage().Rescale(arrow, arrow);
        if (!m.HasAlpha())
            m.InitAlpha();
        const int top = base.GetHeight() - arrow;
        for (int y = 0; y < arrow; ++y)
            for (int x = 0; x < arrow; ++x) {
                const unsigned a = m.GetAlpha(x, y);
                if (a == 0)
                    continue;
                // Weighs the arrow by its alpha: 200 over 100 at alpha 128 gives (25600 + 12700) /
                // 255 = 150.
                auto blend = [a](unsigned over, unsigned under) {
                    return static_cast<unsigned char>((over * a + under * (255 - a)) / 255);
                };
                base.SetRGB(x, top + y, blend(m.GetRed(x, y), base.GetRed(x, top + y)),
                            blend(m.GetGreen(x, y), base.GetGreen(x, top + y)),
                            blend(m.GetBlue(x, y), base.GetBlue(x, top + y)));
                // The larger alpha keeps opaque pixels opaque and lets the arrow show where the
                // icon is transparent.
                base.SetAlpha(x, top + y, std::max<unsigned>(a, base.GetAlpha(x, top + y)));
            }
    }
    return wxBitmap(base);
}
