#pragma once

// The tree that comparing is tested on, before and after a round of changes.
#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace tarnwick::test {

// Before: R/!bang 1, R/-dash 2, R/a/{grow.bin 100, shrink.bin 3000, keep.txt 7}, R/a-x 5,
// R/gone/{x 50, sub/y 20}, R/del.txt 400, R/k 10 (a file), R/tab2 3. Total 3598 bytes.
inline void makeOldTree(const std::string& r) {
    makeFolder(r + "/a");
    makeFolder(r + "/gone/sub");
    writeFile(r + "/!bang", std::string(1, 'b'));
    writeFile(r + "/-dash", std::string(2, 'd'));
    writeFile(r + "/a/grow.bin", std::string(100, 'g'));
    writeFile(r + "/a/shrink.bin", std::string(3000, 's'));
    writeFile(r + "/a/keep.txt", std::string(7, 'k'));
    writeFile(r + "/a-x", std::string(5, 'x'));
    writeFile(r + "/gone/x", std::string(50, 'x'));
    writeFile(r + "/gone/sub/y", std::string(20, 'y'));
    writeFile(r + "/del.txt", std::string(400, 'd'));
    writeFile(r + "/k", std::string(10, 'k'));
    writeFile(r + "/tab2", std::string(3, 't'));
}

// After: a/grow.bin grown by 1000, a/shrink.bin shrunk by 2000, a-x grown by 1000,
// del.txt and the folder gone/ removed, the folder new/{n1 30, deep/n2 60} and add.txt 250
// added, k a folder now holding inner 10, and two names added: "tab<TAB>name" 4 and
// "\xffbad" 8 (not UTF-8). Total 3480 bytes.
inline void changeTree(const std::string& r) {
    writeFile(r + "/a/grow.bin", std::string(1100, 'g'));
    writeFile(r + "/a/shrink.bin", std::string(1000, 's'));
    writeFile(r + "/a-x", std::string(1005, 'x'));
    std::filesystem::remove(r + "/del.txt");
    std::filesystem::remove_all(r + "/gone");
    makeFolder(r + "/new/deep");
    writeFile(r + "/new/n1", std::string(30, 'n'));
    writeFile(r + "/new/deep/n2", std::string(60, 'n'));
    writeFile(r + "/add.txt", std::string(250, 'a'));
    std::filesystem::remove(r + "/k");
    makeFolder(r + "/k");
    writeFile(r + "/k/inner", std::string(10, 'i'));
    writeFile(r + "/tab\tname", std::string(4, 't'));
    writeFile(r + "/\xff"
                  "bad",
              std::string(8, 'f'));
}

} // namespace tarnwick::test
