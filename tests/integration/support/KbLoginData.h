// The data file of the login tests, as kbserver reads it.
#pragma once
#include <sstream>
#include <string>

namespace vk_test {

// A data file: the login user "zhang" (password "pw", id 1001) in department 2, and `users` more
// users in department 1, the only department whose users the login user sees.
struct Data {
    int users = 3;
    int departments = 11;
    int libraries = 4;
    int online = 0;         // ids reported online besides the logged-in users
    std::string extraUser;  // more lines of [user 1001]
    std::string more;       // more sections

    std::string Text() const {
        std::ostringstream s;
        s << "[server]\nunit = 奥凡特测试单位\n";
        if (online) {
            s << "online =";
            for (int i = 0; i < online; ++i) s << ' ' << 5000 + i;
            s << "\n";
        }
        for (int d = 1; d <= departments; ++d) s << "[department " << d << "]\nname = 部门" << d << "\n";
        s << "[user 1001]\nlogin = zhang\npassword = pw\nname = 张三\ndepartment = 2\nvisibleDepartments = "
             "1\n"
          << extraUser;
        for (int u = 0; u < users; ++u)
            s << "[user " << 2000 + u << "]\nlogin = u" << u << "\npassword = x\nname = 用户" << u
              << "\ndepartment = 1\n";
        for (int l = 1; l <= libraries; ++l)
            s << "[library " << l << "]\nname = 资料库" << l << "\naccess = lib-" << l << "\nright = 15\n";
        s << more;
        return s.str();
    }
};

}  // namespace vk_test
