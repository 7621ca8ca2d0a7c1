/*
 * Runs one small saved page through the MHTML parser and the splitter, and checks two decoders on
 * their own. The tests address the archive's document, stylesheet and two images by position, so
 * adding or moving a part changes the expected indexes, counts and names.
 */
#include <gtest/gtest.h>

#include "views/MhtmlArchive.h"

namespace {

// As the browser writes it: CR LF lines, a quoted-printable document and base64 resources.
const char kArchive[] =
    "From: <Saved by WebKit>\r\n"
    "Subject: Page\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related;\r\n"
    "\ttype=\"text/html\";\r\n"
    "\tboundary=\"----=_NextPart_000_1\"\r\n"
    "\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: text/html\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://h.test/index.html\r\n"
    "\r\n"
    "<html><link href=3D\"http://h.test/s.css\"><img src=3D\"http://h.test/a/i.png?x=3D1&amp;y=3D2\">=\r\n"
    "<img src=3D\"http://h.test/b/i.png\"></html>\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: text/css\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://h.test/s.css\r\n"
    "\r\n"
    "body { background: url(http://h.test/b/i.png); }\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://h.test/a/i.png?x=1&y=2\r\n"
    "\r\n"
    "iVBO\r\nRw0K\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://h.test/b/i.png\r\n"
    "\r\n"
    "AAEC\r\n"
    "------=_NextPart_000_1--\r\n";

TEST(MhtmlArchive, PartsAreDecoded) {
    std::vector<MhtmlPart> parts;
    ASSERT_TRUE(ParseMhtml(kArchive, parts));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].contentType, "text/html");
    EXPECT_EQ(parts[0].location, "http://h.test/index.html");
    // The = at the end of the document's first line is a soft break, so the two img tags come out
    // joined. The &amp; stays, since only the transfer encoding is undone here.
    EXPECT_NE(parts[0].body.find("src=\"http://h.test/a/i.png?x=1&amp;y=2\"><img"), std::string::npos);
    EXPECT_EQ(parts[2].body, std::string("\x89PNG\r\n", 6));
    EXPECT_EQ(parts[3].body, std::string("\x00\x01\x02", 3));
    EXPECT_FALSE(ParseMhtml("<html></html>", parts));
    EXPECT_FALSE(ParseMhtml("Content-Type: multipart/related\r\n\r\n", parts));  // no boundary
}

TEST(MhtmlArchive, CompletePageRefersToItsFiles) {
    CompletePage page;
    ASSERT_TRUE(SplitMhtmlIntoFiles(kArchive, "Page_files", page));
    ASSERT_EQ(page.files.size(), 3u);
    EXPECT_EQ(page.files[0].first, "s.css");
    EXPECT_EQ(page.files[1].first, "i.png");
    EXPECT_EQ(page.files[2].first, "i_2.png");  // the same last segment twice gets a second name
    EXPECT_NE(page.html.find("href=\"Page_files/s.css\""), std::string::npos);
    // The document writes this address with &amp; but Content-Location has a bare &, so the match
    // must allow for the entity. The query is left out of the file name.
    EXPECT_NE(page.html.find("src=\"Page_files/i.png\""), std::string::npos);
    EXPECT_NE(page.html.find("src=\"Page_files/i_2.png\""), std::string::npos);
    EXPECT_EQ(page.html.find("http://h.test"), std::string::npos);
    // The stylesheet lies in the same folder as the images, so its reference takes no Page_files/
    // prefix. The line break before the next boundary is not part of the body.
    EXPECT_EQ(page.files[0].second, "body { background: url(i_2.png); }");
}

TEST(MhtmlArchive, QuotedPrintable) {
    // =3D becomes an equals sign, = before CR LF or a bare LF goes away with the break, and =ZZ
    // and a final = stay as written.
    EXPECT_EQ(DecodeQuotedPrintable("a=3Db=\r\nc=\nd=ZZ="), "a=bcd=ZZ=");
    EXPECT_EQ(DecodeBase64("aGk=\r\n"), "hi");
}

}  // namespace
