// The engine shows what it does only through string-table ids: every id its sources post must have a
// text in the table, or the user sees an empty status bar or an empty error box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/core/ResourceStrings.h"

namespace {

std::string SourceDir() {
    const char* dir = std::getenv("VK_SOURCE_DIR");
    return dir ? dir : ".";
}

// Ids the engine's sources name as status texts: enum entries and constants called IDS_... or
// kIds..., and literal ids handed to a show-status call.
std::set<UINT> EngineStatusIdsInSources() {
    const std::regex named(R"((?:IDS_\w+|kIds\w*)\s*=\s*(5\d{3})\b)");
    const std::regex literal(R"([sS]howStatus\(\s*(5\d{3})\b)");
    std::set<UINT> ids;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(SourceDir() + "/transfer/engine")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (const std::regex* re : {&named, &literal})
            for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it)
                ids.insert(static_cast<UINT>(std::stoul((*it)[1])));
    }
    return ids;
}

TEST(EngineStatusText, EveryIdTheEnginePostsHasItsText) {
    const std::set<UINT> ids = EngineStatusIdsInSources();
    // The scan finds the ids the FTP connection is known to post; an empty scan would prove nothing.
    for (UINT known : {5000u, 5006u, 5100u, 5105u, 5121u, 5142u, 5153u, 5162u})
        EXPECT_TRUE(ids.count(known)) << "source scan missed " << known;
    for (UINT id : ids) EXPECT_FALSE(LoadResourceString(id).empty()) << "no text for engine status " << id;
}

TEST(EngineStatusText, TextsStandAsTheEngineShowsThem) {
    const struct {
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {5000, L"连接后台知识文件服务器成功"},
        {5006, L"已经从当前知识文件服务器断开"},
        {5100, L"连接知识文件服务器失败，请联系管理员!"},
        {5109,
         L"无法载入 SSL 程序库。请检查 \"ssleay32.dll\" 和 \"libeay32.dll\" 这两个文件是否在安装目录。"},
        {5142, L"错误，无法解析 'VelkorKmFtp.xml'，该文件可能已经损坏。\n目前的设置将保存在注册表中。"},
        {5161, L"Unknown error in SSL layer"},
        {6071, L"正在连接 %s"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadResourceString(c.id), c.text) << c.id;
    EXPECT_EQ(LoadResourceString(5101), L"") << "an id without a text loads as the empty text";
    EXPECT_FALSE(HasResourceString(5101));
}

TEST(EngineStatusText, TableWalkFindsNoEmptyText) {
    const std::vector<UINT> ids = ResourceStringIds();
    ASSERT_FALSE(ids.empty());
    for (UINT id : ids) EXPECT_FALSE(LoadResourceString(id).empty()) << id;
}

}  // namespace
