/*
 * Tests CServerPath, which splits a server folder into a prefix and segments according to a
 * numeric server type and renders it again in that style. Tables drive the main operations:
 * parsing, splitting off a file name with SetPath, and moving relative to a folder with
 * ChangePath. The text from GetSafePath serves as a second, length-prefixed form that must give
 * back an equal path. Further tests feed malformed and extreme input, and check parents,
 * subfolders and case handling.
 */
#include <gtest/gtest.h>

#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/ServerPath.h"

namespace {

struct ParseCase {
    const wchar_t* text;
    int type;  // 0: detect the style from the text
    int expectType;
    const wchar_t* path;  // GetPath; empty: an empty path
    const wchar_t* file;  // FormatFilename of "a.txt"
    // Expected GetSafePath text: the type in decimal, the prefix length and prefix, then a length
    // and name for each segment. "4352 0 3 pub 4 docs" is type 0x1100 (4352), no prefix, then pub
    // and docs.
    const wchar_t* safe;
};

// Where the type is 0 the text decides: a drive gives 0x1004, brackets after a colon 0x1001,
// quotes 0x1010 and a trailing dot 0x1008, but a slash inside the quotes or before the dotted name
// brings it back to 0x1000. Repeated separators and outer spaces leave no segments. In the quoted
// style a final dot is kept as the prefix and decides how a file is attached: 'USER.a.txt' with
// it, 'USER.DATA(a.txt)' without.
const ParseCase kParseCases[] = {
    {L"/pub/docs", 0, 0x1000, L"/pub/docs/", L"/pub/docs/a.txt", L"4096 0 3 pub 4 docs"},
    {L"/", 0x1100, 0x1100, L"/", L"/a.txt", L"4352 0 "},
    {L"  //pub///docs// ", 0x1100, 0x1100, L"/pub/docs/", L"/pub/docs/a.txt", L"4352 0 3 pub 4 docs"},
    {L"\\pub\\my docs", 0x1100, 0x1100, L"/pub/my docs/", L"/pub/my docs/a.txt", L"4352 0 3 pub 7 my docs"},
    {L"C:\\Data", 0, 0x1004, L"C:/Data/", L"C:/Data/a.txt", L"4100 0 2 C: 4 Data"},
    {L"DISK:[PUB.DOCS]", 0, 0x1001, L"DISK:[PUB.DOCS]", L"DISK:[PUB.DOCS]a.txt",
     L"4097 5 DISK: 3 PUB 4 DOCS"},
    {L"DISK$USER:[A.B]", 0, 0x1001, L"DISK$USER:[A.B]", L"DISK$USER:[A.B]a.txt",
     L"4097 10 DISK$USER: 1 A 1 B"},
    {L"'USER.DATA'", 0, 0x1010, L"'USER.DATA'", L"'USER.DATA(a.txt)'", L"4112 0 4 USER 4 DATA"},
    {L"'USER.'", 0, 0x1010, L"'USER.'", L"'USER.a.txt'", L"4112 1 . 4 USER"},
    {L"\u00DCUSER.X\u00DC", 0, 0x1010, L"'USER.X'", L"'USER.X(a.txt)'", L"4112 0 4 USER 1 X"},
    {L"'A/B'", 0, 0x1000, L"/'A/B'/", L"/'A/B'/a.txt", L"4096 0 2 'A 2 B'"},
    {L"A.B.", 0, 0x1008, L"A.B.", L"A.B.a.txt", L"4104 0 1 A 1 B"},
    {L"/A.B.", 0, 0x1000, L"/A.B./", L"/A.B./a.txt", L"4096 0 4 A.B."},
    {L"C:\\dir\\\\sub\\", 0x2000, 0x2000, L"C:\\dir\\sub\\", L"C:\\dir\\sub\\a.txt",
     L"8192 2 C: 3 dir 3 sub"},
    {L"NOBRACKET", 0x1001, 0x1001, L"", L"a.txt", L""},
    {L"   ", 0, 0x1000, L"", L"a.txt", L""},
};

TEST(ServerPath, ParsesRendersAndRoundTripsEveryStyle) {
    for (const auto& c : kParseCases) {
        // Narrowing each wide character is good enough for a trace message; the result is not used
        // in any comparison.
        SCOPED_TRACE(testing::Message() << "text '" << std::string(c.text, c.text + wcslen(c.text)) << "'");
        CServerPath p = c.type ? CServerPath(c.text, c.type) : CServerPath(std::wstring(c.text));
        EXPECT_EQ(p.GetServerType(), c.expectType);
        EXPECT_EQ(p.GetPath(), c.path);
        EXPECT_EQ(p.FormatFilename(L"a.txt"), c.file);
        EXPECT_EQ(p.GetSafePath(), c.safe);
        EXPECT_EQ(p.IsEmpty(), std::wstring(c.path).empty());
        // The safe path gives the same value back, and the rendered text parses to it again.
        CServerPath back;
        // An empty path has an empty stored text, so there is nothing to read back.
        if (!p.IsEmpty()) {
            ASSERT_TRUE(back.SetSafePath(p.GetSafePath()));
            EXPECT_EQ(back, p);
            // The type is passed explicitly, because the rendered text alone may be detected as
            // another style: "/" for type 0x1100 would not bring that number back.
            EXPECT_EQ(CServerPath(p.GetPath(), p.GetServerType()), p);
        }
    }
}

TEST(ServerPath, SetPathWithFileNames) {
    struct Case {
        const wchar_t* text;
        int type;
        bool ok;
        const wchar_t* path;
        // What the text variable holds after the call: the file name on success, the untouched
        // input on failure.
        const wchar_t* file;
    } cases[] = {
        {L"a.txt", 0x1000, true, L"", L"a.txt"},  // no folder: an empty path
        {L"/a.txt", 0x1000, true, L"/", L"a.txt"},
        {L"/pub/a.txt", 0x1000, true, L"/pub/", L"a.txt"},
        {L"/pub/", 0x1000, false, L"", L"/pub/"},
        {L"'USER.PDS(MEM)'", 0x1010, true, L"'USER.PDS'", L"MEM"},
        {L"'USER.SEQ.FILE'", 0x1010, true, L"'USER.SEQ.'", L"FILE"},
        {L"'USER.SEQ.'", 0x1010, false, L"", L"'USER.SEQ.'"},
        {L"'USER.P(A)B'", 0x1010, false, L"", L"'USER.P(A)B'"},
        {L"DISK:[A]f.txt", 0x1000, true, L"DISK:[A]", L"f.txt"},
        {L"DISK:[A]", 0x1001, false, L"", L"DISK:[A]"},
        {L"C:\\dir\\f.txt", 0x2000, true, L"C:\\dir\\", L"f.txt"},
        {L"C:\\f.txt", 0x2000, true, L"C:", L"f.txt"},
        {L"dir\\f.txt", 0x2000, false, L"", L"dir\\f.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        CServerPath p(c.type);
        std::wstring text = c.text;
        // The text is both input and output, hence the local copy. A failed call leaves the path
        // empty. Type 0x1000 still recognises a bracketed text, so DISK:[A]f.txt splits into
        // DISK:[A] and f.txt.
        EXPECT_EQ(p.SetPath(text, true), c.ok);
        EXPECT_EQ(text, c.file);
        EXPECT_EQ(p.GetPath(), c.path);
    }
}

// An absolute change replaces the path and a relative one extends it. Some styles keep part of the
// start: "/x" from C:/Data stays on drive C:, and "\b" does the same for type 0x2000. Relative
// changes need a folder to start from, so "rel" on an empty path fails.
TEST(ServerPath, ChangePath) {
    struct Case {
        const wchar_t* start;
        int type;
        const wchar_t* change;
        bool isFile;
        bool ok;
        const wchar_t* path;
        const wchar_t* file;
    } cases[] = {
        {L"/pub", 0x1000, L"docs", false, true, L"/pub/docs/", L""},
        {L"/pub", 0x1000, L"..", false, true, L"/pub/../", L""},  // the server resolves ".."
        {L"/pub", 0x1000, L"/", false, true, L"/", L""},
        {L"/pub", 0x1000, L"/x/y.txt", true, true, L"/x/", L"y.txt"},
        {L"/pub", 0x1000, L"x/", true, false, L"/pub/", L""},
        {L"/pub", 0x1000, L"", false, true, L"/pub/", L""},
        {L"", 0x1000, L"/abs", false, true, L"/abs/", L""},
        {L"", 0x1000, L"rel", false, false, L"", L""},
        {L"", 0x1004, L"C:/x", false, false, L"", L""},
        {L"C:/Data", 0x1004, L"/x", false, true, L"C:/x/", L""},
        {L"C:/Data", 0x1004, L"D:\\y", false, true, L"D:/y/", L""},
        {L"DISK:[A]", 0x1001, L"B..C", false, true, L"DISK:[A.B.C]", L""},
        {L"DISK:[A]", 0x1001, L"OTHER:[X.Y]", false, true, L"OTHER:[X.Y]", L""},
        {L"DISK:[A]", 0x1001, L"[X]f.txt", true, true, L"[X]", L"f.txt"},
        {L"DISK:[A]", 0x1001, L"[X[Y]]", false, false, L"DISK:[A]", L""},
        {L"'USER.'", 0x1010, L"PDS", false, true, L"'USER.PDS'", L""},
        {L"'USER.PDS'", 0x1010, L"X", false, false, L"'USER.PDS'", L""},
        {L"'USER.'", 0x1010, L"PDS(M)", true, true, L"'USER.PDS'", L"M"},
        {L"'USER.'", 0x1010, L"X'", false, false, L"'USER.'", L""},
        {L"C:\\a", 0x2000, L"b\\c", false, true, L"C:\\a\\b\\c\\", L""},
        {L"C:\\a", 0x2000, L"\\b", false, true, L"C:\\b\\", L""},
        {L"C:\\a", 0x2000, L"D:\\z", false, true, L"D:\\z\\", L""},
        {L"C:\\a", 0x2000, L"ab:c", false, false, L"C:\\a\\", L""},
        {L"A.", 0x1008, L"B.C", false, true, L"B.C.", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.start, c.start + wcslen(c.start)) << " + "
                                        << std::string(c.change, c.change + wcslen(c.change)));
        CServerPath p(c.start, c.type);
        std::wstring text = c.change;
        EXPECT_EQ(p.ChangePath(text, c.isFile), c.ok);
        // Checked after failures too: a refused change leaves the starting path as it was, whereas
        // a refused SetPath empties it.
        EXPECT_EQ(p.GetPath(), c.path);
        // The text is compared only where a file name was split off successfully.
        if (c.ok && c.isFile) {
            EXPECT_EQ(text, c.file);
        }
    }
}

TEST(ServerPath, SafePathRejectsMalformedText) {
    // Each text breaks one part of the format: a missing field or closing space, a type or length
    // that is not a usable number, or a length larger than what follows. "4352 0 3 pu" promises
    // three characters and has two.
    const wchar_t* bad[] = {L"4352",        L" 0 ",       L"4352 0", L"4352 x ",  L"4352 0 3 pu",
                            L"4352 0 -1 a", L"4352 9 ab", L"x 0 ",   L"4352 0 3", L"4352 0 99999999999 a",
                            L"4352 0 3pub"};
    for (const wchar_t* text : bad) {
        // Starts from a filled path, so the check for emptiness shows that a failed read clears
        // the old value.
        CServerPath p(L"/keep", 0x1000);
        EXPECT_FALSE(p.SetSafePath(text)) << std::string(text, text + wcslen(text));
        EXPECT_TRUE(p.IsEmpty());
    }
    CServerPath p;
    ASSERT_TRUE(p.SetSafePath(L"4352 0 0 3 pub"));  // a zero length adds nothing
    EXPECT_EQ(p.GetPath(), L"/pub/");
    // Names are taken by length and not by searching for the next space, so the prefix "MY DK:"
    // (6) and the segment "a  b" (4) keep their spaces.
    ASSERT_TRUE(p.SetSafePath(L"4097 6 MY DK: 4 a  b"));
    EXPECT_EQ(p.GetPrefix(), L"MY DK:");
    EXPECT_EQ(p.GetLastSegment(), L"a  b");
}

TEST(ServerPath, HostileInputNeverBreaks) {
    // 200000 slashes, which add no segments, followed by 5000 pairs of "seg" and "..". As ".." is
    // kept as an ordinary segment, this makes 10000 segments.
    std::wstring longText(200000, L'/');
    for (int i = 0; i < 5000; ++i) longText += L"seg/../";
    const std::wstring inputs[] = {longText,  L"////", L"..",     L"/../..", L"[[[]]]",
                                   L":[",     L"''",   L"'",      L"\u00DC", L"\u00DC\u00DC",
                                   L"\\\\\\", L"C:",   L"((()))", L"'.(.)'", std::wstring(1000, L'.')};
    const int types[] = {0x1000, 0x1001, 0x1004, 0x1008, 0x1010, 0x1020, 0x2000, 0x3000};
    for (const auto& in : inputs)
        for (int type : types) {
            CServerPath p(in, type);
            std::wstring s = p.GetSafePath();
            CServerPath back;
            if (!s.empty()) {
                EXPECT_TRUE(back.SetSafePath(s));
                // Whatever path the odd input produced, storing and reading it must give the same
                // value.
                EXPECT_EQ(back, p);
            }
            // An empty segment would be written with length zero, which reading skips, so the path
            // would change when restored.
            for (const auto& seg : p.GetSegments()) EXPECT_FALSE(seg.empty());
            // The results of these calls are not checked; they only have to return. The text is
            // reset before ChangePath because SetPath may have altered it, and p carries any
            // change into the second round.
            for (bool isFile : {false, true}) {
                std::wstring t = in;
                CServerPath q(type);
                q.SetPath(t, isFile);
                t = in;
                p.ChangePath(t, isFile);
                p.FormatFilename(L"x", isFile);
            }
        }
    CServerPath detected(longText);
    EXPECT_EQ(detected.GetSegments().size(), 10000u);
}

TEST(ServerPath, SubdirsParentsAndComparison) {
    CServerPath a(L"/a", 0x1000), ab(L"/a/b", 0x1000), upper(L"/A/b", 0x1000);
    EXPECT_TRUE(ab.IsSubdirOf(a, false));
    // A folder is not below itself.
    EXPECT_FALSE(a.IsSubdirOf(a, false));
    EXPECT_FALSE(CServerPath(L"/a", 0x1000).IsSubdirOf(a, false));
    EXPECT_FALSE(upper.IsSubdirOf(a, false));
    // The second argument makes the comparison ignore case; equality, checked further down, always
    // respects it.
    EXPECT_TRUE(upper.IsSubdirOf(a, true));
    EXPECT_EQ(ab.GetParent(), a);
    EXPECT_EQ(ab.GetLastSegment(), L"b");
    EXPECT_NE(ab, upper);

    CServerPath root(L"/", 0x1000);
    EXPECT_FALSE(root.HasParent());
    // Surrounding spaces are trimmed first, so a blank name becomes empty and is refused, while "
    // a " is added as "a".
    EXPECT_FALSE(root.AddSubdir(L"  "));
    EXPECT_TRUE(root.AddSubdir(L" a "));
    EXPECT_EQ(root, a);

    CServerPath mvs(L"'USER.'", 0x1010);
    // Adding a name without a final dot turns the open level 'USER.' into the data set 'USER.PDS',
    // which is why the next AddSubdir fails. GetParent gives the form with the dot back.
    EXPECT_TRUE(mvs.AddSubdir(L"PDS"));
    EXPECT_EQ(mvs.GetPath(), L"'USER.PDS'");
    EXPECT_FALSE(mvs.AddSubdir(L"X"));  // a data set holds no folders
    EXPECT_EQ(mvs.GetParent().GetPath(), L"'USER.'");
    CServerPath q(L"'USER.'", 0x1010);
    // The names come as length and text, as in the stored path. "LVL." is four characters
    // including its dot, and that dot keeps the result open for further levels.
    EXPECT_TRUE(q.AddSubdirsFromSafeText(L"3 SUB 4 LVL."));
    EXPECT_EQ(q.GetPath(), L"'USER.SUB.LVL.'");
    EXPECT_FALSE(q.AddSubdirsFromSafeText(L"3 SU"));
    // A level of dots only is refused: it would leave an empty level that does not survive a save.
    CServerPath dots(L"'USER.'", 0x1010);
    EXPECT_FALSE(dots.AddSubdirsFromSafeText(L"1 ."));
    EXPECT_EQ(dots.GetPath(), L"'USER.'");
    CServerPath back;
    EXPECT_TRUE(back.SetSafePath(dots.GetSafePath()));
    EXPECT_EQ(back, dots);

    EXPECT_EQ(CServerPath().FormatFilename(L"bare"), L"bare");
    // Without a file name there is nothing to format, so the folder alone is not returned.
    EXPECT_EQ(a.FormatFilename(L""), L"");
    EXPECT_EQ(a.FormatFilename(L"f", true), L"f");
    // The flag that reduces a slash path to the bare name has no such effect here: in the quoted
    // style the member is still written with its data set.
    EXPECT_EQ(CServerPath(L"'U.PDS'", 0x1010).FormatFilename(L"M", true), L"'U.PDS(M)'");

    ServerRecord server;
    server.serverType = 0x1001;
    CServerPath typed(L"/x", 0x1000);
    // Only the type is taken over from the record, replacing the 0x1000 given at construction.
    typed.SetServer(server);
    EXPECT_EQ(typed.GetServerType(), 0x1001);
}

}  // namespace
