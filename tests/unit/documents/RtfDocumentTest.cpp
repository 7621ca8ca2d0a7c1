/*
 * Exercises the RTF reader and writer from both ends. ReadRtf is fed literal RTF and its
 * paragraphs, runs and PlainText are compared with expected values. WriteRtf output is either fed
 * back into ReadRtf and compared with the source document, or searched for exact escapes. The
 * small builders Text, Para and Format assemble the documents to be written. A last group of
 * damaged or oversized inputs runs under tightened limits, where each must either fail with an
 * error text or yield a known bounded result.
 */
#include <gtest/gtest.h>

#include "kb/RtfDocument.h"
#include "platform/core/TextUtil.h"

namespace {

// Without a format argument the run keeps the default RtfCharFormat, which is what a reader must
// produce for unformatted text if the round trip is to compare equal.
RtfRun Text(std::wstring text, RtfCharFormat format = {}) {
    RtfRun run;
    run.text = std::move(text);
    run.format = std::move(format);
    return run;
}

RtfParagraph Para(std::vector<RtfRun> runs, RtfAlignment alignment = RtfAlignment::Left,
                  bool bullet = false) {
    RtfParagraph p;
    p.runs = std::move(runs);
    p.alignment = alignment;
    p.bullet = bullet;
    return p;
}

RtfCharFormat Format(bool bold, bool italic, bool underline, std::uint32_t colour, std::wstring font,
                     int size) {
    RtfCharFormat f;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    f.colour = colour;
    f.font = std::move(font);
    f.halfPoints = size;
    return f;
}

}  // namespace

TEST(RtfDocument, NewDescriptionTemplateReadsAsItsGbkText) {
    const std::string file =
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
        "\\f0\\fnil\\fprq2\\fcharset134 "
        "\\'cb\\'ce\\'cc\\'e5;}}\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs20\\'b8\\'c3\\'d7\\'ca\\'c1\\'cf\\'bd"
        "\\'e9\\'c9\\'dc\\'c8\\'e7\\'cf\\'c2\\'a3\\'ba\\par \\par }";
    // Pins the literal's length, so a slip in editing the escapes shows up here and not as a
    // puzzling decoding failure below.
    ASSERT_EQ(file.size(), 221u);
    RtfDocument doc;
    ASSERT_TRUE(ReadRtf(file, doc));
    // Each \par closes one paragraph: the first ends the text, the second an empty one, and the
    // closing brace adds no third. PlainText puts one line feed between the two.
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    EXPECT_EQ(doc.PlainText(), L"该资料介绍如下：\n");
    // The font name is itself written as GBK bytes, decoded through \fcharset134, and the
    // semicolon that ends the table entry is not part of it.
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.font, L"宋体");
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 20);
}

// Writing and reading must be exact inverses: the comparison covers the whole document, so a
// property that only one side handles fails its case.
TEST(RtfDocument, WrittenDocumentsReadBackEqual) {
    RtfPicture png;
    png.kind = "png";
    // Includes 0x5c and 0x7b, the backslash and opening brace of RTF, along with zero and 0xff, so
    // picture bytes that were mistaken for markup or cut at a zero would not come back equal.
    png.data = {0x89, 'P', 'N', 'G', 0, 0xff, 0x5c, 0x7b};
    // A twip is 1/1440 inch, so the picture measures one inch by half an inch.
    png.widthTwips = 1440;
    png.heightTwips = 720;
    RtfRun picture;
    picture.picture = png;

    // The name is only for failure messages. Each case isolates one feature, so a failure points
    // to the property that was lost. The three style runs set one flag each, which catches a style
    // leaking from one run into the next.
    const std::vector<std::pair<const char*, RtfDocument>> cases = {
        {"empty", RtfDocument{}},
        {"gbk text with RTF's own characters", {{Para({Text(L"知识库 {资料} \\路径\\ 表：")})}}},
        {"bold italic underline",
         {{Para({Text(L"粗", Format(true, false, false, kRtfAutoColour, L"", 20)),
                 Text(L"斜", Format(false, true, false, kRtfAutoColour, L"", 20)),
                 Text(L"下", Format(false, false, true, kRtfAutoColour, L"", 20))})}}},
        {"colour font size",
         {{Para({Text(L"红色", Format(false, false, false, 0xff0000, L"黑体", 48)),
                 Text(L"Blue", Format(true, true, true, 0x0000ff, L"Arial", 17))})}}},
        {"alignment",
         {{Para({Text(L"左")}), Para({Text(L"中")}, RtfAlignment::Centre),
           Para({Text(L"右")}, RtfAlignment::Right), Para({Text(L"齐")}, RtfAlignment::Justify)}}},
        {"bullets and an empty paragraph",
         {{Para({Text(L"一")}, RtfAlignment::Left, true), Para({Text(L"二")}, RtfAlignment::Centre, true),
           Para({})}}},
        {"characters outside the code page and tabs", {{Para({Text(L"é€😀\tend")})}}},
        {"png picture", {{Para({Text(L"图："), picture, Text(L"后")})}}},
    };
    for (const auto& [name, doc] : cases) {
        const std::string rtf = WriteRtf(doc, 936);
        RtfDocument back;
        std::wstring error;
        // An unreadable result stops the test, since there would be nothing to compare; a mere
        // difference lets the remaining cases run.
        ASSERT_TRUE(ReadRtf(rtf, back, &error)) << name << ": " << WideToUtf8(error);
        EXPECT_EQ(back, doc) << name << "\n" << rtf;
    }
}

TEST(RtfDocument, WriterEscapesEveryGbkByte) {
    // 0x5c is a trail byte of some GBK characters ("乗" is 0x81 0x5c in CP936): raw, it would read as a
    // backslash.
    const std::string rtf = WriteRtf({{Para({Text(L"乗{x}")})}}, 936);
    // The search is for literal text, so it also fixes the hex digits as lower case.
    EXPECT_NE(rtf.find("\\'81\\'5c"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\{x\\}"), std::string::npos) << rtf;
}

TEST(RtfDocument, ForeignFormsRead) {
    struct Case {
        const char* name;
        std::string rtf;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {"unicode escape skips its fallback", "{\\rtf1\\uc1 a\\u20320?b\\u-10179?\\u-8704?c}", L"a你b😀c"},
        {"uc2 skips two", "{\\rtf1\\uc2 \\u20320\\'c4\\'e3x}", L"你x"},
        {"western font charset beside a gbk document",
         "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 x;}}\\f0 caf\\'e9 "
         "\\f1\\'c4\\'e3}",
         L"café 你"},
        {"special characters", "{\\rtf1 a\\tab b\\~c\\emdash\\bullet}", L"a\tb\u00a0c\u2014\u2022"},
        {"line breaks in the source are not text", "{\\rtf1 ab\r\ncd}", L"abcd"},
        {"field result kept, instruction dropped",
         "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", L"link"},
        {"header, info and unknown starred groups dropped",
         "{\\rtf1{\\info{\\title t}}{\\header h}{\\*\\generator g;}body}", L"body"},
    };
    for (const Case& c : cases) {
        RtfDocument doc;
        ASSERT_TRUE(ReadRtf(c.rtf, doc)) << c.name;
        EXPECT_EQ(doc.PlainText(), c.text) << c.name;
    }
}

TEST(RtfDocument, HostileInputsEndInAnErrorOrAreBounded) {
    // Limits not set here keep their defaults. The inputs overshoot the three set values clearly:
    // 2000 groups against 1000, 64 hex digits (32 bytes) against 16, and 100 characters against
    // 64.
    RtfLimits small;
    small.maxGroups = 1000;
    small.maxPictureBytes = 16;
    small.maxTextChars = 64;
    struct Case {
        const char* name;
        std::string rtf;
        bool accepted;
        std::wstring text;
    };
    // Two outcomes are told apart. Exceeded limits, impossible \bin lengths and text that is not
    // RTF are refused, while a file that merely ends early, even in the middle of an escape, is
    // accepted with the text read so far.
    const std::vector<Case> cases = {
        {"not rtf", "hello", false, L""},
        {"deep nesting", "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}", false,
         L""},
        {"too many groups",
         "{\\rtf1 " +
             [] {
                 std::string s;
                 for (int i = 0; i < 2000; ++i) s += "{}";
                 return s;
             }() +
             "}",
         false, L""},
        {"embedded object dropped with its result",
         "{\\rtf1 a{\\object\\objemb{\\*\\objdata 0102}{\\result{\\pict\\pngblip 89}}}b}", true, L"ab"},
        {"huge numbers clamp",
         "{\\rtf1 \\fs99999999999999999999 \\cf99999999999 \\f-99999999999 \\uc999999999 x}", true, L"x"},
        {"huge unicode value ignored", "{\\rtf1 \\u99999999 ?y}", true, L"y"},
        {"bin longer than the file", "{\\rtf1 {\\pict\\pngblip\\bin999999999 ab}}", false, L""},
        {"negative bin", "{\\rtf1 \\bin-5 ab}", false, L""},
        {"picture over its limit", "{\\rtf1 {\\pict\\pngblip " + std::string(64, 'a') + "}}", false, L""},
        {"metafile picture dropped", "{\\rtf1 a{\\pict\\wmetafile8 0102}b}", true, L"ab"},
        {"text over its limit", "{\\rtf1 " + std::string(100, 'x') + "}", false, L""},
        {"cut file keeps what was read", "{\\rtf1 {\\b abc", true, L"abc"},
        {"cut escape", "{\\rtf1 ab\\'c", true, L"ab"},
        {"lone backslash at the end", "{\\rtf1 ab\\", true, L"ab"},
        {"text after the document's group ignored", "{\\rtf1 ab}}}cd", true, L"ab"},
        {"huge colour table values", "{\\rtf1{\\colortbl;\\red9999\\green-5\\blue256;}\\cf1 z}", true, L"z"},
    };
    for (const Case& c : cases) {
        RtfDocument doc;
        std::wstring error;
        const bool ok = ReadRtf(c.rtf, doc, &error, small);
        EXPECT_EQ(ok, c.accepted) << c.name;
        // The text is compared only after success; a refusal has to explain itself through the
        // error string instead.
        if (ok)
            EXPECT_EQ(doc.PlainText(), c.text) << c.name;
        else
            EXPECT_FALSE(error.empty()) << c.name;
    }
    // The accepted cases above show only that the text survives, so the clamped values are checked
    // here, under the default limits.
    RtfDocument doc;
    ASSERT_TRUE(ReadRtf("{\\rtf1{\\colortbl;\\red9999\\green-5\\blue256;}\\cf1 z}", doc));
    // Colour parts clamp to 0..255: 9999 gives ff, -5 gives 00 and 256 gives ff. The empty entry
    // before the first semicolon is index 0, which makes this colour \cf1.
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.colour, 0xff00ffu);
    ASSERT_TRUE(ReadRtf("{\\rtf1 \\fs99999999999999999999 x}", doc));
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 3276);
}
