// Rich text of the description files: a small document model with an RTF reader and writer. The
// reader takes what the description files use (character and paragraph formats, font and colour
// tables, bullets, pictures in PNG or JPEG, text in the document's or the font's code page) and skips
// every other destination; embedded objects are dropped. It is bounded, so a hostile file ends in a
// clear error, never in a crash or an unbounded allocation. Pure: bytes in, records out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint32_t kRtfAutoColour = 0xFFFFFFFFu;

struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::uint32_t colour = kRtfAutoColour;  // 0xRRGGBB, or the automatic colour
    std::wstring font;                      // empty: the document's default font
    int halfPoints = 20;                    // \fs: size in half points

    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfPicture {
    std::string kind;  // "png" or "jpeg"
    std::vector<std::uint8_t> data;
    int widthTwips = 0;  // the goal size (\picwgoal, \pichgoal); 0 when the file gave none
    int heightTwips = 0;

    bool operator==(const RtfPicture&) const = default;
};

// A run of text in one format, or one picture (text empty, picture kind set).
struct RtfRun {
    std::wstring text;
    RtfCharFormat format;
    RtfPicture picture;

    bool IsPicture() const { return !picture.kind.empty(); }
    bool operator==(const RtfRun&) const = default;
};

enum class RtfAlignment { Left, Centre, Right, Justify };

struct RtfParagraph {
    RtfAlignment alignment = RtfAlignment::Left;
    bool bullet = false;
    std::vector<RtfRun> runs;

    bool operator==(const RtfParagraph&) const = default;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;

    // The plain text: paragraphs joined by "\n".
    std::wstring PlainText() const;
    bool operator==(const RtfDocument&) const = default;
};

struct RtfLimits {
    std::size_t maxInputBytes = 64u << 20;
    int maxDepth = 128;
    std::size_t maxGroups = 1u << 20;
    std::size_t maxPictureBytes = 32u << 20;
    std::size_t maxTextChars = 16u << 20;
    std::size_t maxTableEntries = 4096;  // fonts, colours
};

// Parses RTF. False (and a reason in error) when the bytes are not RTF or pass a limit; out then
// holds nothing.
bool ReadRtf(std::string_view bytes, RtfDocument& out, std::wstring* error = nullptr,
             const RtfLimits& limits = RtfLimits());

// Writes the document as RTF in the code page (CP_ACP: the system code page); characters the code
// page lacks are written as \u escapes. The result reads back to an equal document.
std::string WriteRtf(const RtfDocument& document, int codePage = -1);
