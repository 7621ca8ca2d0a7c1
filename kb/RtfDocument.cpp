/*
 * Converts between RTF bytes and a document of paragraphs, each a list of text or picture runs.
 * Reading is a single pass: Parse splits the input into braces, control sequences and text bytes,
 * and the current group's destination decides what becomes of them. Text bytes wait in m_bytes
 * until FlushBytes decodes them, which has to happen before the format, code page or paragraph
 * changes. Writing goes over the document twice, first to gather fonts and colours for the header
 * tables, then to emit the paragraphs that refer to them by number.
 */
#include "kb/RtfDocument.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>

#include "platform/core/TextUtil.h"

// The newline stands between paragraphs, not after the last: the texts "a", "" and "b" give
// "a\n\nb".
std::wstring RtfDocument::PlainText() const {
    std::wstring text;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i)
            text += L'\n';
        for (const RtfRun& run : paragraphs[i].runs) text += run.text;
    }
    return text;
}

namespace {

// The code page of a font's character set; -1 when the set names none (the document's then holds).
int CodePageOfCharset(int charset) {
    switch (charset) {
        case 0:
            return 1252;
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return -1;
    }
}

// Inverts CodePageOfCharset by trying its character sets in turn. The result 0 serves both 1252
// and a code page that has no set in the list, such as 65001.
int CharsetOfCodePage(int codePage) {
    for (int charset : {128, 129, 134, 136, 161, 162, 177, 178, 186, 204, 222, 238})
        if (CodePageOfCharset(charset) == codePage)
            return charset;
    return 0;
}

// Where the content of the current group goes. Bullet stands for a \pn group, whose text is
// dropped and whose words are searched for the bullet mark alone.
enum class Destination { Text, Skip, FontTable, ColourTable, Picture, Bullet };

// What a group inherits and gives back: the state is copied at "{" and restored at "}", so a
// change of font, format or destination ends with the group that made it.
struct GroupState {
    Destination destination = Destination::Text;
    RtfCharFormat format;
    int codePage = -1;  // of the current font; -1: the document's
    int unicodeSkip = 1;
};

struct FontEntry {
    std::wstring name;
    int codePage = -1;
};

// Reads one input once. It holds a view of the bytes and a reference to the limits, so both must
// outlive it.
class RtfReader {
  public:
    RtfReader(std::string_view input, const RtfLimits& limits) : m_in(input), m_limits(limits) {}

    bool Run(RtfDocument& out, std::wstring& error) {
        // The size is tested before anything is scanned, and out is assigned only after parsing
        // has succeeded.
        if (m_in.size() > m_limits.maxInputBytes)
            return Fail(error, L"描述文件过大");
        size_t start = m_in.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos || m_in.compare(start, 5, "{\\rtf") != 0)
            return Fail(error, L"描述文件不是RTF格式");
        m_pos = start;
        if (!Parse())
            return Fail(error, m_error);
        FlushBytes();
        // Keeps a last paragraph that no \par closed. After a final \par the pending paragraph has
        // no runs and is not added, so no empty one appears at the end.
        if (!m_paragraph.runs.empty())
            m_document.paragraphs.push_back(std::move(m_paragraph));
        out = std::move(m_document);
        return true;
    }

  private:
    static bool Fail(std::wstring& error, const std::wstring& why) {
        error = why;
        return false;
    }
    // Records the message and returns false, so a caller can pass the failure up in one statement
    // until Run hands it out.
    bool Error(const wchar_t* why) {
        m_error = why;
        return false;
    }

    bool Parse() {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            if (c == '{') {
                // Text read so far belongs to the outer group and must be decoded under its state.
                FlushBytes();
                // m_groups counts the groups opened in the whole input, while the stack size below
                // is the present nesting; a long flat file can reach the first limit without
                // nearing the second.
                if (++m_groups > m_limits.maxGroups)
                    return Error(L"描述文件的组太多");
                if (static_cast<int>(m_stack.size()) >= m_limits.maxDepth)
                    return Error(L"描述文件嵌套过深");
                m_stack.push_back(m_state);
                m_skipChars = 0;
                m_ignorableNext = false;
            } else if (c == '}') {
                // EndGroup has to run before the state is restored, because it looks at the
                // destination of the group being closed.
                if (!EndGroup())
                    return false;
                if (m_stack.empty())
                    return true;  // the document's group is closed; whatever follows is not ours
                m_state = m_stack.back();
                m_stack.pop_back();
                m_skipChars = 0;
            } else if (c == '\\') {
                if (!ControlSequence())
                    return false;
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only wrap the file; paragraphs come from control words or from a
                // backslash before the break.
                continue;
            } else {
                if (!TextByte(static_cast<unsigned char>(c)))
                    return false;
            }
        }
        return true;  // a cut file: what was read is kept
    }

    // Leaving a group ends what its destination collected.
    bool EndGroup() {
        FlushBytes();
        // A group nested inside a picture inherits the Picture destination. The picture is
        // finished only when the enclosing group is not a picture itself, so closing an inner
        // group does not cut its data short.
        if (m_state.destination == Destination::Picture && !m_stack.empty() &&
            m_stack.back().destination != Destination::Picture) {
            FinishPicture();
        }
        if (m_state.destination == Destination::FontTable)
            FinishFontName();
        return true;
    }

    // Handles one byte of content according to the destination. Both raw characters and \' escapes
    // arrive here.
    bool TextByte(unsigned char b) {
        switch (m_state.destination) {
            case Destination::Skip:
            case Destination::Bullet:
                return true;
            case Destination::Picture:
                return PictureHex(b);
            case Destination::FontTable:
                if (b == ';')
                    FinishFontName();
                else
                    m_fontName.push_back(static_cast<char>(b));
                return true;
            case Destination::ColourTable:
                // Each ";" closes one colour. In "\colortbl ;\red255\green0\blue0;" the first has
                // no components and becomes entry 0, the automatic colour; the second stores
                // 0xFF0000 as entry 1.
                if (b == ';') {
                    if (m_colours.size() >= m_limits.maxTableEntries)
                        return Error(L"描述文件的颜色表过大");
                    m_colours.push_back(m_colourSet ? m_colour : kRtfAutoColour);
                    m_colour = 0;
                    m_colourSet = false;
                }
                return true;
            case Destination::Text:
                break;
        }
        if (m_skipChars > 0) {
            --m_skipChars;
            return true;
        }
        if (b == '\t') {
            return AppendText(L"\t");
        }
        if (b < 0x20)
            return true;
        // Bytes are gathered rather than decoded singly because a character may take several: in
        // code page 936 U+5B8B is the pair CB CE, which means nothing when split.
        m_bytes.push_back(static_cast<char>(b));
        if (m_bytes.size() > m_limits.maxTextChars)
            return Error(L"描述文件的文字过多");
        return true;
    }

    // The font's code page comes first, then the one named by \ansicpg, then the system's.
    int CurrentCodePage() const {
        if (m_state.codePage > 0)
            return m_state.codePage;
        return m_documentCodePage > 0 ? m_documentCodePage : CP_ACP;
    }

    // Decodes the waiting bytes under the current state. It must be called before that state
    // changes, or text would get the format or code page of what follows it.
    void FlushBytes() {
        if (m_bytes.empty())
            return;
        std::string bytes;
        bytes.swap(m_bytes);
        AppendText(CodePageToWide(bytes, CurrentCodePage()));
    }

    bool AppendText(const std::wstring& text) {
        if (text.empty())
            return true;
        m_textChars += text.size();
        if (m_textChars > m_limits.maxTextChars)
            return Error(L"描述文件的文字过多");
        auto& runs = m_paragraph.runs;
        // Text of equal format joins the previous run, so a flush in mid-sentence does not split
        // it. A picture run is never extended.
        if (!runs.empty() && !runs.back().IsPicture() && runs.back().format == m_state.format) {
            runs.back().text += text;
        } else {
            RtfRun run;
            run.text = text;
            run.format = m_state.format;
            runs.push_back(std::move(run));
        }
        return true;
    }

    // The next paragraph inherits alignment and bullet, as RTF keeps them until \pard. They are
    // copied before the finished paragraph is moved away.
    void EndParagraph() {
        FlushBytes();
        RtfParagraph next;
        next.alignment = m_paragraph.alignment;
        next.bullet = m_paragraph.bullet;
        m_document.paragraphs.push_back(std::move(m_paragraph));
        m_paragraph = std::move(next);
    }

    // Called at ";", at the end of a group and at the next \f, so an entry lacking its ";" is
    // still stored. Once stored, the name is empty and nothing is pending, which makes a second
    // call return at once.
    void FinishFontName() {
        if (m_fontName.empty() && !m_fontPending)
            return;
        std::string name = m_fontName;
        m_fontName.clear();
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // When the table is full the entry is dropped; text that names it later keeps the font it
        // had.
        if (m_fontPending && m_fonts.size() < m_limits.maxTableEntries) {
            FontEntry& entry = m_fonts[m_fontNumber];
            entry.codePage = m_fontCodePage;
            // The name is decoded by the font's own character set, since names in the table are
            // narrow bytes like the text.
            entry.name = CodePageToWide(name, m_fontCodePage > 0
                                                  ? m_fontCodePage
                                                  : (m_documentCodePage > 0 ? m_documentCodePage : CP_ACP));
        }
        m_fontPending = false;
    }

    // Joins hex digits in pairs and skips other characters, such as line breaks. "4" waits in
    // m_nibble, then "a" completes the byte 4 * 16 + 10 = 74.
    bool PictureHex(unsigned char b) {
        int v = -1;
        if (b >= '0' && b <= '9')
            v = b - '0';
        else if (b >= 'a' && b <= 'f')
            v = b - 'a' + 10;
        else if (b >= 'A' && b <= 'F')
            v = b - 'A' + 10;
        if (v < 0)
            return true;
        if (m_nibble < 0) {
            m_nibble = v;
            return true;
        }
        return PictureByte(static_cast<std::uint8_t>(m_nibble * 16 + v));
    }

    bool PictureByte(std::uint8_t b) {
        // Also drops a lone digit left over when \bin data begins.
        m_nibble = -1;
        if (m_picture.data.size() >= m_limits.maxPictureBytes)
            return Error(L"描述文件中的图片过大");
        m_picture.data.push_back(b);
        return true;
    }

    // Only PNG and JPEG become runs; other kinds are discarded with their data. Either way the
    // picture is reset for the next one.
    void FinishPicture() {
        if (m_picture.kind == "png" || m_picture.kind == "jpeg") {
            FlushBytes();
            RtfRun run;
            run.picture = std::move(m_picture);
            m_paragraph.runs.push_back(std::move(run));
        }
        m_picture = RtfPicture();
        m_nibble = -1;
    }

    // After the backslash.
    bool ControlSequence() {
        if (m_pos >= m_in.size())
            return true;
        const char c = m_in[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            return ControlSymbol(c);
        }
        std::string word;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos]))) {
            // An overlong word is cut at 32 letters but consumed whole. The words known here are
            // shorter, so the cut cannot turn it into one of them.
            if (word.size() < 32)
                word.push_back(m_in[m_pos]);
            ++m_pos;
        }
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        // A "-" belongs to the number only when a digit follows; otherwise it stays in the input
        // as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() &&
            std::isdigit(static_cast<unsigned char>(m_in[m_pos + 1]))) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
            hasParam = true;
            // Further digits are consumed but no longer added, so the value stays below 10^12 and
            // cannot overflow. Anything that large is clamped to the int range below, so the lost
            // digits make no difference.
            if (param < 100000000000LL)
                param = param * 10 + (m_in[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            param = -param;
        param = std::clamp<long long>(param, INT_MIN, INT_MAX);
        // One space ends the control word and is not text; a second space would be.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        // The \* mark holds for the next control word only, so it is taken and cleared before the
        // word is handled.
        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;
        return ControlWord(word, hasParam, static_cast<int>(param), ignorable);
    }

    bool ControlSymbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}':
                return TextByte(static_cast<unsigned char>(c));
            case '*':
                m_ignorableNext = true;
                return true;
            case '\'': {
                // An escape cut off by the end of the input ends the reading without an error.
                if (m_pos + 2 > m_in.size()) {
                    m_pos = m_in.size();
                    return true;
                }
                const auto hex = [](char h) {
                    if (h >= '0' && h <= '9')
                        return h - '0';
                    if (h >= 'a' && h <= 'f')
                        return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F')
                        return h - 'A' + 10;
                    return -1;
                };
                const int hi = hex(m_in[m_pos]), lo = hex(m_in[m_pos + 1]);
                m_pos += 2;
                // Both characters are already passed over, so a malformed escape vanishes instead
                // of showing up as text.
                if (hi < 0 || lo < 0)
                    return true;
                const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
                // An escaped control character adds no text but still uses up one fallback
                // character.
                if (m_state.destination == Destination::Text && b < 0x20 && b != '\t') {
                    if (m_skipChars > 0)
                        --m_skipChars;
                    return true;
                }
                // Picture data consists of plain hex digits. Without this test \'41 would arrive
                // as the letter "A" and be taken for a digit.
                if (m_state.destination == Destination::Picture)
                    return true;
                return TextByte(b);
            }
            case '~':
                return Special(L"\u00a0");
            case '_':
                return Special(L"\u2011");
            // A backslash before a line break means \par. With "\r\n" the "\r" ends the paragraph
            // and Parse then skips the "\n".
            case '\r':
            case '\n':
                if (m_state.destination == Destination::Text)
                    EndParagraph();
                return true;
            default:
                return true;  // \- and the other symbols add nothing
        }
    }

    // Adds a character that has its own control word or symbol. The flush puts it after the text
    // already read, and it counts as one character when fallback text is being skipped.
    bool Special(const wchar_t* text) {
        if (m_state.destination != Destination::Text)
            return true;
        FlushBytes();
        if (m_skipChars > 0) {
            --m_skipChars;
            return true;
        }
        return AppendText(text);
    }

    // Switches the current group to another destination; the closing brace brings the old one
    // back. It returns true so that callers can return its result directly.
    bool Destinate(Destination d) {
        FlushBytes();
        m_state.destination = d;
        return true;
    }

    // Interprets one control word. The order of the tests matters: \bin comes first, then the
    // destinations with words of their own, then words that open a destination, and last those
    // that act on text.
    bool ControlWord(const std::string& w, bool hasParam, int p, bool ignorable) {
        const bool inText = m_state.destination == Destination::Text;
        // Binary data: its bytes follow the word; never read past the end.
        if (w == "bin") {
            if (!hasParam || p < 0 || static_cast<size_t>(p) > m_in.size() - m_pos)
                return Error(L"描述文件的二进制数据不完整");
            if (m_state.destination == Destination::Picture) {
                for (int i = 0; i < p; ++i)
                    if (!PictureByte(static_cast<std::uint8_t>(m_in[m_pos + i])))
                        return false;
            }
            m_pos += p;
            return true;
        }
        // Inside a skipped group even words that open a destination are ignored, so nothing in it
        // can reach the document.
        if (m_state.destination == Destination::Skip)
            return true;
        if (m_state.destination == Destination::Bullet) {
            if (w == "pnlvlblt")
                m_paragraph.bullet = true;
            return true;
        }
        // Known words count even after \*; other words marked so turn the group to Skip. Negative
        // sizes become 0, which WriteRtf leaves out.
        if (m_state.destination == Destination::Picture) {
            if (w == "pngblip")
                m_picture.kind = "png";
            else if (w == "jpegblip")
                m_picture.kind = "jpeg";
            else if (w == "wmetafile" || w == "emfblip" || w == "macpict" || w == "dibitmap" ||
                     w == "wbitmap" || w == "pmmetafile")
                m_picture.kind = "other";
            else if (w == "picwgoal")
                m_picture.widthTwips = std::clamp(p, 0, 1 << 24);
            else if (w == "pichgoal")
                m_picture.heightTwips = std::clamp(p, 0, 1 << 24);
            else if (ignorable)
                return Destinate(Destination::Skip);
            return true;
        }
        if (m_state.destination == Destination::FontTable) {
            // \f opens an entry and first stores the previous one if that is still pending. The
            // character set starts as unknown, so it is not inherited from the font before.
            if (w == "f") {
                FinishFontName();
                m_fontPending = true;
                m_fontNumber = p;
                m_fontCodePage = -1;
            } else if (w == "fcharset") {
                m_fontCodePage = CodePageOfCharset(p);
            } else if (w == "cpg" && p > 0) {
                m_fontCodePage = p;
            } else if (ignorable || w == "panose" || w == "falt") {
                return Destinate(Destination::Skip);
            }
            return true;
        }
        // Each component replaces its own eight bits and leaves the rest: \red255 gives 0xFF0000,
        // and \green128 after it 0xFF8000.
        if (m_state.destination == Destination::ColourTable) {
            const int v = std::clamp(p, 0, 255);
            if (w == "red")
                m_colour = (m_colour & 0x00FFFF) | (v << 16), m_colourSet = true;
            else if (w == "green")
                m_colour = (m_colour & 0xFF00FF) | (v << 8), m_colourSet = true;
            else if (w == "blue")
                m_colour = (m_colour & 0xFFFF00) | v, m_colourSet = true;
            return true;
        }

        // Destinations.
        if (w == "fonttbl")
            return Destinate(Destination::FontTable);
        if (w == "colortbl")
            return Destinate(Destination::ColourTable);
        if (w == "pict") {
            m_picture = RtfPicture();
            m_nibble = -1;
            return Destinate(Destination::Picture);
        }
        // This test stands before the one for ignorable words, since the group is usually written
        // as {\*\pn and would otherwise be skipped along with its bullet mark.
        if (w == "pn")
            return Destinate(Destination::Bullet);
        // \shppict comes with \* as well, so it must be let through before the test below. Its
        // counterpart \nonshppict is skipped there, which keeps the same picture from being read
        // twice.
        if (w == "shppict" || w == "fldrslt")
            return true;  // their content is the document's
        // \pntext and \listtext hold a literal bullet or number for older readers. They are
        // skipped because the paragraph's bullet flag stands for it.
        if (ignorable || w == "object" || w == "nonshppict" || w == "info" || w == "stylesheet" ||
            w == "header" || w == "footer" || w == "headerl" || w == "headerr" || w == "headerf" ||
            w == "footerl" || w == "footerr" || w == "footerf" || w == "footnote" || w == "pntext" ||
            w == "listtext" || w == "fldinst" || w == "listtable" || w == "listoverridetable" ||
            w == "rsidtbl" || w == "xe" || w == "tc" || w == "txe") {
            return Destinate(Destination::Skip);
        }
        if (!inText)
            return true;

        if (w == "ansicpg") {
            if (p > 0)
                m_documentCodePage = p;
            return true;
        }
        if (w == "deff")
            return true;
        if (w == "uc") {
            m_state.unicodeSkip = std::clamp(p, 0, 8);
            return true;
        }
        if (w == "u") {
            FlushBytes();
            int code = p < 0 ? p + 65536 : p;
            m_skipChars = m_state.unicodeSkip;
            if (code < 0 || code > 0xFFFF)
                return true;
            if (code >= 0xD800 && code <= 0xDBFF) {
                m_highSurrogate = code;
                return true;
            }
            if (code >= 0xDC00 && code <= 0xDFFF) {
                if (m_highSurrogate) {
                    const int full = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (code - 0xDC00);
                    m_highSurrogate = 0;
                    return AppendText(std::wstring(1, static_cast<wchar_t>(full)));
                }
                return true;
            }
            m_highSurrogate = 0;
            return AppendText(std::wstring(1, static_cast<wchar_t>(code)));
        }

        // The words below change the format or the paragraph, so the waiting text is decoded
        // first.
        FlushBytes();
        RtfCharFormat& f = m_state.format;
        // A switch without a number, or with one other than 0, turns the property on: \b and \b1
        // are bold, \b0 ends it.
        const bool on = !hasParam || p != 0;
        // Line and section breaks are treated as paragraph ends too; the document model has just
        // the one kind of break.
        if (w == "par" || w == "line" || w == "sect") {
            EndParagraph();
        } else if (w == "pard") {
            m_paragraph.alignment = RtfAlignment::Left;
            m_paragraph.bullet = false;
        } else if (w == "ql") {
            m_paragraph.alignment = RtfAlignment::Left;
        } else if (w == "qc") {
            m_paragraph.alignment = RtfAlignment::Centre;
        } else if (w == "qr") {
            m_paragraph.alignment = RtfAlignment::Right;
        } else if (w == "qj") {
            m_paragraph.alignment = RtfAlignment::Justify;
        } else if (w == "ls") {
            // Any reference to a list marks the paragraph as a bullet, since the list tables are
            // skipped and its kind is not known.
            m_paragraph.bullet = true;
        } else if (w == "plain") {
            f = RtfCharFormat();
            // The font name is cleared with the format, so its code page has to go with it.
            m_state.codePage = -1;
        } else if (w == "b") {
            f.bold = on;
        } else if (w == "i") {
            f.italic = on;
        } else if (w == "ul") {
            f.underline = on;
        } else if (w == "ulnone") {
            f.underline = false;
        } else if (w == "fs") {
            if (hasParam)
                f.halfPoints = std::clamp(p, 1, 3276);
        } else if (w == "cf") {
            // Number 0 and numbers beyond the table give the automatic colour.
            f.colour = (p > 0 && static_cast<size_t>(p) < m_colours.size()) ? m_colours[p] : kRtfAutoColour;
        } else if (w == "f") {
            auto it = m_fonts.find(p);
            // An unknown font number leaves both font and code page unchanged.
            if (it != m_fonts.end()) {
                f.font = it->second.name;
                m_state.codePage = it->second.codePage;
            }
        } else if (w == "tab") {
            return Special(L"\t");
        } else if (w == "emdash") {
            return Special(L"\u2014");
        } else if (w == "endash") {
            return Special(L"\u2013");
        } else if (w == "bullet") {
            return Special(L"\u2022");
        } else if (w == "lquote") {
            return Special(L"\u2018");
        } else if (w == "rquote") {
            return Special(L"\u2019");
        } else if (w == "ldblquote") {
            return Special(L"\u201c");
        } else if (w == "rdblquote") {
            return Special(L"\u201d");
        }
        return true;
    }

    std::string_view m_in;
    const RtfLimits& m_limits;
    size_t m_pos = 0;
    std::wstring m_error;

    std::vector<GroupState> m_stack;
    GroupState m_state;
    size_t m_groups = 0;
    bool m_ignorableNext = false;
    int m_skipChars = 0;
    // The first half of a surrogate pair, or 0 when none is waiting.
    int m_highSurrogate = 0;
    int m_documentCodePage = -1;
    size_t m_textChars = 0;

    std::string m_bytes;  // text bytes not yet decoded
    RtfDocument m_document;
    // The paragraph being built; EndParagraph moves it into m_document.
    RtfParagraph m_paragraph;

    std::map<int, FontEntry> m_fonts;
    std::string m_fontName;
    // Set from \f until the entry is stored, so that stray text in the table does not create a
    // font.
    bool m_fontPending = false;
    int m_fontNumber = 0;
    int m_fontCodePage = -1;

    std::vector<std::uint32_t> m_colours;
    std::uint32_t m_colour = 0;
    // Tells an entry without components, meaning the automatic colour, from black written as three
    // zeros.
    bool m_colourSet = false;

    RtfPicture m_picture;
    int m_nibble = -1;
};

// Text for the writer: ASCII as it stands (RTF's own characters escaped), the rest as the code
// page's bytes in \' escapes, or \u where the code page lacks the character.
class TextEncoder {
  public:
    explicit TextEncoder(int codePage) : m_codePage(codePage) {}

    void Append(std::string& out, std::wstring_view text) {
        for (wchar_t c : text) {
            if (c == L'\\' || c == L'{' || c == L'}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == L'\t') {
                out += "\\tab ";
            } else if (c < 0x20) {
                // Control characters are left out, a line feed among them, so a line break has to
                // be a paragraph of its own.
                continue;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                AppendWide(out, c);
            }
        }
    }

  private:
    // Each distinct character is converted once and its escape reused. The cache may do so because
    // the encoder's code page never changes.
    void AppendWide(std::string& out, wchar_t c) {
        auto it = m_cache.find(c);
        if (it == m_cache.end()) {
            bool ok = false;
            std::string bytes = WideToCodePage(std::wstring_view(&c, 1), m_codePage, &ok);
            std::string escaped;
            if (ok && !bytes.empty()) {
                static const char* digits = "0123456789abcdef";
                for (unsigned char b : bytes) {
                    escaped += "\\'";
                    escaped += digits[b >> 4];
                    escaped += digits[b & 15];
                }
            } else {
                const auto unit = [&](int u) {
                    escaped += "\\u" + std::to_string(u >= 0x8000 ? u - 65536 : u) + "?";
                };
                const auto code = static_cast<std::uint32_t>(c);
                if (code > 0xFFFF) {
                    const std::uint32_t v = code - 0x10000;
                    unit(static_cast<int>(0xD800 + (v >> 10)));
                    unit(static_cast<int>(0xDC00 + (v & 0x3FF)));
                } else {
                    unit(static_cast<int>(code));
                }
            }
            it = m_cache.emplace(c, std::move(escaped)).first;
        }
        out += it->second;
    }

    int m_codePage;
    std::map<wchar_t, std::string> m_cache;
};

}  // namespace

// On failure out is left empty and the reason goes to error, which may be null; on success error
// is not touched.
bool ReadRtf(std::string_view bytes, RtfDocument& out, std::wstring* error, const RtfLimits& limits) {
    std::wstring why;
    RtfReader reader(bytes, limits);
    RtfDocument document;
    if (!reader.Run(document, why)) {
        if (error)
            *error = why;
        out = RtfDocument();
        return false;
    }
    out = std::move(document);
    return true;
}

std::string WriteRtf(const RtfDocument& document, int codePage) {
    // The header needs an actual number after \ansicpg, so the system default is resolved first.
    const int cp = codePage == CP_ACP ? GetSystemCodePage() : codePage;
    TextEncoder encoder(cp);

    // First pass: each font and colour is listed once, in order of appearance. Its position gives
    // the number the runs use, so neither list may be reordered after this.
    std::vector<std::wstring> fonts;
    std::vector<std::uint32_t> colours;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        for (const RtfRun& run : paragraph.runs) {
            if (!run.format.font.empty() &&
                std::find(fonts.begin(), fonts.end(), run.format.font) == fonts.end())
                fonts.push_back(run.format.font);
            if (run.format.colour != kRtfAutoColour &&
                std::find(colours.begin(), colours.end(), run.format.colour) == colours.end())
                colours.push_back(run.format.colour);
        }
    }
    const int charset = CharsetOfCodePage(cp);
    std::string out = "{\\rtf1\\ansi\\ansicpg" + std::to_string(cp) + "\\deff0\\deflang1033\\deflangfe2052";
    out += "{\\fonttbl";
    if (fonts.empty()) {
        // Readers need a default font; ours keeps runs without a font name as they are.
        out += "{\\f0\\fnil\\fcharset" + std::to_string(charset) + " ";
        encoder.Append(out, L"宋体");
        out += ";}";
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(charset) + " ";
        encoder.Append(out, fonts[i]);
        out += ";}";
    }
    out += "}";
    if (!colours.empty()) {
        // The ";" right after \colortbl is entry 0, the automatic colour, so the colour at index 0
        // is written as \cf1.
        out += "{\\colortbl ;";
        for (std::uint32_t c : colours)
            out += "\\red" + std::to_string((c >> 16) & 255) + "\\green" + std::to_string((c >> 8) & 255) +
                   "\\blue" + std::to_string(c & 255) + ";";
        out += "}";
    }
    out += "\\viewkind4\\uc1\n";
    for (const RtfParagraph& paragraph : document.paragraphs) {
        // \pard starts each paragraph afresh; otherwise it would take over the alignment and
        // bullet of the one before.
        out += "\\pard";
        switch (paragraph.alignment) {
            case RtfAlignment::Left:
                break;
            case RtfAlignment::Centre:
                out += "\\qc";
                break;
            case RtfAlignment::Right:
                out += "\\qr";
                break;
            case RtfAlignment::Justify:
                out += "\\qj";
                break;
        }
        // The \pntext part shows a bullet in readers that do not know \pn. ReadRtf skips it and
        // takes the flag from \pnlvlblt.
        if (paragraph.bullet)
            out += "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li360";
        out += " ";
        for (const RtfRun& run : paragraph.runs) {
            if (run.IsPicture()) {
                // A kind other than "png" is labelled JPEG; ReadRtf produces no third kind.
                out += "{\\pict\\" + std::string(run.picture.kind == "png" ? "pngblip" : "jpegblip");
                if (run.picture.widthTwips)
                    out += "\\picwgoal" + std::to_string(run.picture.widthTwips);
                if (run.picture.heightTwips)
                    out += "\\pichgoal" + std::to_string(run.picture.heightTwips);
                out += "\n";
                static const char* digits = "0123456789abcdef";
                size_t column = 0;
                for (std::uint8_t b : run.picture.data) {
                    out += digits[b >> 4];
                    out += digits[b & 15];
                    // Breaks the line after 64 bytes, which is 128 digits; PictureHex passes over
                    // the breaks.
                    if (++column % 64 == 0)
                        out += "\n";
                }
                out += "}";
                continue;
            }
            if (run.text.empty())
                continue;
            const RtfCharFormat& f = run.format;
            // Each run has its own group, so its format ends at the brace and no word is needed to
            // switch anything off.
            out += "{";
            if (!f.font.empty())
                out += "\\f" + std::to_string(std::find(fonts.begin(), fonts.end(), f.font) - fonts.begin());
            out += "\\fs" + std::to_string(f.halfPoints);
            if (f.bold)
                out += "\\b";
            if (f.italic)
                out += "\\i";
            if (f.underline)
                out += "\\ul";
            // The first pass has listed this colour, so the search always finds it; the 1 makes up
            // for the automatic entry.
            if (f.colour != kRtfAutoColour)
                out += "\\cf" + std::to_string(std::find(colours.begin(), colours.end(), f.colour) -
                                               colours.begin() + 1);
            // Ends the last control word. Without the space a text beginning with a digit would be
            // read as part of that word's number.
            out += " ";
            encoder.Append(out, run.text);
            out += "}";
        }
        // Written after the last paragraph too; Run adds no empty paragraph for it when the text
        // is read back.
        out += "\\par\n";
    }
    out += "}";
    return out;
}
