// The digit form in which the transfer options could keep a server password: three decimal digits
// per byte of the password in the system code page, each byte XORed with a rolling key. It hides a
// password from a glance only; the client no longer stores passwords this way, but still reads the
// form so that old options files keep loading.
#pragma once
#include <string>

// The key: the registry value "Scramble Key" under Software\VelkorKm when it holds 45 upper-case
// letters and digits, else the built-in default.
std::string PasswordScrambleKey();
constexpr const char* kDefaultPasswordScrambleKey = "KL66LNHGO15ATJ7UFE2W0OU1980HCZJLR54YGBNVHK1TO";

// The digit form of a password; empty for an empty password.
std::wstring ScramblePassword(const std::wstring& password);
// The password of a digit form; empty when the form is malformed (a non-digit, or a triple above
// 255, which the scrambler never writes). Characters after the last full triple are ignored.
std::wstring UnscramblePassword(const std::wstring& digits);
