#include "tests/common/WindowsPath.h"

std::string WindowsPath(const char* hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/')
        return path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}
