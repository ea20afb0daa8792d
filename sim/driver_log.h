// SPDX-License-Identifier: MIT
// Reading the simulated driver's record: one line per call,
// "pid=12 pass=3 t=1000000 ioctl fd=3 req=0x80046B03 button=power result=0 state=2".
#pragma once

#include <string>

// The value of key=value in line, or "" when the line has no such field.
inline std::string log_field(const std::string &line, const char *key)
{
    std::string k = std::string(" ") + key + "=";
    size_t at = (" " + line).find(k);
    if (at == std::string::npos)
        return "";
    size_t from = at + k.size() - 1;
    size_t to = line.find(' ', from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}
