// Web archives (MHTML, the single-file format the browser saves) taken apart: the parts with their
// addresses, and a complete page as a HTML file with a folder of its resources. Pure: bytes in,
// records out.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MhtmlPart {
    std::string contentType;  // "text/html", "image/png", ... (lower case, without parameters)
    std::string location;     // the Content-Location: the address the part was loaded from
    std::string body;         // decoded
};

// The parts of a multipart/related archive in file order; false when the bytes are no such archive.
bool ParseMhtml(std::string_view bytes, std::vector<MhtmlPart>& parts);

std::string DecodeQuotedPrintable(std::string_view text);
std::string DecodeBase64(std::string_view text);

struct CompletePage {
    std::string html;                                        // the main document
    std::vector<std::pair<std::string, std::string>> files;  // name in the resource folder, bytes
};

// The archive as a complete page: the first HTML part is the document, every other part a file of
// the folder filesFolder (a plain name); the addresses of the parts in the document become
// "filesFolder/name", in the other text parts (style sheets, frames) "name".
bool SplitMhtmlIntoFiles(std::string_view mhtml, const std::string& filesFolder, CompletePage& page);
